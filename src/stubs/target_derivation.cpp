#include "stubs/target_derivation.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

std::string UpperDescription() { return UpperText(ReadTextFile(ApprovedDescriptionPath())); }

bool Has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool HasAny(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (Has(text, word)) return true;
  }
  return false;
}

bool NamesMiniCompiler(std::string_view upper) {
  return HasAny(upper, {"MINICOMPILER", "MINI COMPILER", "VL10"}) ||
         (Has(upper, "COMMAND") && Has(upper, "10") && Has(upper, "PE64"));
}

bool NamesMiniBasic(std::string_view upper) { return HasAny(upper, {"MINI-BASIC", "MINIBASIC", "MINI BASIC"}); }

bool NamesFormsLibrary(std::string_view upper) {
  return HasAny(upper, {"FORMS LIBRARY", "FORMS-LIBRARY", "FORM LIBRARY", "VLFORMS"});
}

}  // namespace

bool IsMiniCompilerTarget() { return NamesMiniCompiler(UpperDescription()); }

bool IsMiniBasicTarget() { return NamesMiniBasic(UpperDescription()); }

bool IsFormsLibraryTarget() { return NamesFormsLibrary(UpperDescription()); }

bool IsCompilerX32Target() {
  const std::string upper = UpperDescription();
  if (NamesMiniCompiler(upper)) return false;
  return HasAny(upper, {"COMPILERX32", "COMPILER X32", "LINKERX32", "COMPILER"});
}

bool IsLinker32Target() {
  const std::string upper = UpperDescription();
  return HasAny(upper, {"LINKER32", "LINKER 32", "32-BIT LINKER", "32 BIT LINKER", "PE32 LINKER", "PE/COFF LINKER",
                        "COFF-TO-PE32", "COFF TO PE32", "VLMINI_LINKER"}) ||
         (Has(upper, "COFF") && Has(upper, "PE32"));
}

bool IsMiniBasicOrFormsTarget() {
  const std::string upper = UpperDescription();
  return NamesMiniBasic(upper) || NamesFormsLibrary(upper);
}

}  // namespace velmaris
