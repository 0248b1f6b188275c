#pragma once
// The name of a new child stub, shared by the round engine and the force split.

#include <string>
#include <string_view>

namespace velmaris {

/// Parent name, "_", the ordinal in two digits, "_" and the child's name in PascalCase (Load_Config and "read
/// file" give Load_Config_01_ReadFile); a child name that already carries that prefix (any case) is kept.
std::string ChildStubName(std::string_view parentRow, int ordinal, std::string_view childName);

}  // namespace velmaris
