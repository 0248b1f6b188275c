#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Lines that are not empty after trimming and do not begin with "#" or ";"; 0 for a blank path or a
/// missing file.
int32_t CountContentLines(std::string_view path);
/// True when 24_Languages.txt of the open project names the language.
bool LanguagesListHas(std::string_view language);
/// Non-empty lines after the header of the open project's stub registry.
int32_t CountStubRegistryDataLines();
/// Registry data rows whose StubID is not the root "S000001".
int32_t CountNonRootStubs();
/// True when every registry row's OwnerFile fits the project's source family.
bool CheckOwnerFileFamily(std::string& message);
/// True when the source family's root source files exist in 40_Source.
bool CheckRootSourceFiles(std::string& message);
/// True when the five structure lists pass every rule; else the first failure's sentence.
bool CheckStructureFiles(std::string& message);

}  // namespace velmaris
