/*
 * Derives the target's kind, name, root procedure and file names from the approved description.
 * The predicates upper-case that text and look for fixed substrings, so they match inside longer
 * words too. Each query reads the file again, except that the 32-bit linker test prefers the text
 * stored by SetRenderPassDescription. A target-scoped project takes its name from the manifest
 * instead.
 */
#include "stubs/target_derivation.h"

#include <initializer_list>

#include "definition/target_scope.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

constexpr std::size_t kRootProcedureLimit = 48;
constexpr std::size_t kIncludeNameLimit = 32;

std::string& RenderPassDescription() {
  static std::string text;
  return text;
}

std::string UpperDescription() { return UpperText(ReadTextFile(ApprovedDescriptionPath())); }

bool ContainsAny(const std::string& text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

bool Contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

bool MiniCompilerText(const std::string& upper) {
  // The second group needs all three substrings, in any order and at any distance from each other.
  return ContainsAny(upper, {"MINICOMPILER", "MINI COMPILER", "VL10"}) ||
         (Contains(upper, "COMMAND") && Contains(upper, "10") && Contains(upper, "PE64"));
}
bool MiniBasicText(const std::string& upper) { return ContainsAny(upper, {"MINI-BASIC", "MINIBASIC", "MINI BASIC"}); }
bool FormsText(const std::string& upper) {
  return ContainsAny(upper, {"FORMS LIBRARY", "FORMS-LIBRARY", "FORM LIBRARY", "VLFORMS"});
}
bool Linker32Text(const std::string& upper) {
  return ContainsAny(upper, {"LINKER32", "LINKER 32", "32-BIT LINKER", "32 BIT LINKER", "PE32 LINKER",
                             "PE/COFF LINKER", "COFF-TO-PE32", "COFF TO PE32", "VLMINI_LINKER"}) ||
         (Contains(upper, "COFF") && Contains(upper, "PE32"));
}

}  // namespace

bool IsMiniCompilerTarget() { return MiniCompilerText(UpperDescription()); }
bool IsMiniBasicTarget() { return MiniBasicText(UpperDescription()); }
bool IsFormsLibraryTarget() { return FormsText(UpperDescription()); }

bool IsCompilerX32Target() {
  const std::string upper = UpperDescription();
  // The mini compiler is ruled out first because "MINI COMPILER" also contains "COMPILER".
  return !MiniCompilerText(upper) && ContainsAny(upper, {"COMPILERX32", "COMPILER X32", "LINKERX32", "COMPILER"});
}

bool IsLinker32Target() {
  const std::string& cached = RenderPassDescription();
  // A blank stored text counts as unset, so storing an empty string returns this test to the file.
  return Linker32Text(TrimView(cached).empty() ? UpperDescription() : UpperText(cached));
}

bool IsMiniBasicOrFormsTarget() {
  const std::string upper = UpperDescription();
  return MiniBasicText(upper) || FormsText(upper);
}

std::string ProgramTargetName() {
  if (IsTargetScopedProject()) return SafeIdentifier(TargetManifestValue("Target", "TargetName"));
  const std::string upper = UpperDescription();
  // Order decides when several kinds match: a text with "FORMS LIBRARY" and "LINKER" gives Forms.
  // The specific names must precede the general ones, since "LINKER32" contains "LINKER" and
  // "MINICOMPILER" contains "COMPILER".
  if (FormsText(upper)) return "Forms";
  if (MiniBasicText(upper)) return "MiniBasic";
  if (IsLinker32Target()) return "Linker32";
  if (MiniCompilerText(upper)) return "MiniCompiler";
  if (Contains(upper, "COMPILER")) return "Compiler";
  if (Contains(upper, "LINKER")) return "Linker";
  if (Contains(upper, "CALCULATOR")) return "Calculator";
  if (Contains(upper, "AUDIT")) return "Audit";
  return "Program";
}

std::string RootProcedureName() {
  std::string name = "MAIN_" + SafeIdentifier(ReplaceAll(ProgramTargetName(), "-", "_"));
  // The limit covers the prefix too: "MAIN_" takes 5 of the 48 characters, which leaves 43 for the
  // target name.
  if (name.size() > kRootProcedureLimit) name.resize(kRootProcedureLimit);
  return name;
}

std::string RootOwnerFileName() { return ActiveSourceFamily() == "C" ? "main.c" : "00_PBMAIN.bas"; }

std::string NodeIncludeFileName(std::string_view name) {
  std::string identifier = SafeIdentifier(name);
  // Only the identifier is cut, so the whole file name can reach 3 + 32 + 4 = 39 characters.
  if (identifier.size() > kIncludeNameLimit) identifier.resize(kIncludeNameLimit);
  return "20_" + identifier + ".inc";
}

void SetRenderPassDescription(std::string_view text) { RenderPassDescription().assign(text); }

}  // namespace velmaris
