#pragma once
// The check that an owner file a provider proposes names a plain file directly inside 40_Source.

#include <string_view>

namespace velmaris {

/// True for a bare file name: ASCII letters, digits, "_", "-" and "." only (so no separator, ":" or blank), no
/// ".." and no leading ".".
bool IsBareOwnerFileName(std::string_view name);

}  // namespace velmaris
