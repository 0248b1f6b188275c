#pragma once
// Text-level inspection of the generated source in 40_Source: placeholder and template remnants, hollow bodies,
// the coverage of every registry procedure, and the locators of one generated procedure's text.

#include <string>
#include <string_view>

namespace velmaris {

/// Every 40_Source *.c file, then every *.h file (sorted by name), each as CR LF and its text.
std::string CollectCSourceText();

}  // namespace velmaris
