/*
 * Derives the names of generated procedures from stub ids and names. The source family is looked
 * at first, then whether the stub is the root and whether the target is Linker32. Since the result
 * depends only on the stub and the project settings, separate callers arrive at the same name
 * without storing it.
 */
#include "stubs/stub_procedure_names.h"

#include "foundation/project_profile.h"
#include "foundation/text_helpers.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

constexpr size_t kMaxCProcedureName = 48;
constexpr std::string_view kRootStubId = "S000001";

// Compares ranges directly, because the C library's character tests depend on the locale and are
// undefined for negative char values.
bool IsAsciiAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Token of a part of a child name, lower-cased; `fallback` when the part is empty.
std::string LowerPart(std::string_view part, std::string_view fallback) {
  if (part.empty()) return std::string(fallback);
  return LowerText(CIdentifierToken(part));
}

}  // namespace

std::string CIdentifierToken(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char mapped = IsAsciiAlphanumeric(c) ? c : '_';
    // Drops an underscore at the start or after another one, so "  Read--File" becomes
    // "Read_File".
    if (mapped == '_' && (out.empty() || out.back() == '_')) continue;
    out.push_back(mapped);
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "Stub" : out;
}

std::string ChildProcedureName(std::string_view stubName) {
  const std::string token = CIdentifierToken(stubName);
  // Both views may point into the token, which must stay alive and unchanged until the name is put
  // together.
  std::string_view first = token;
  std::string_view second = "Process";
  const size_t underscore = token.find('_');
  if (underscore != std::string::npos) {
    first = std::string_view(token).substr(0, underscore);
    std::string_view rest = std::string_view(token).substr(underscore + 1);
    const size_t next = rest.find('_');
    if (next == std::string_view::npos) {
      second = "Process";
    } else {
      // A number between the parts is left out, other text is kept whole: Lexer_01_Tokenize gives
      // "Tokenize", Lexer_Read_Token gives "Read_Token". With only one underscore, as in
      // Lexer_Tokenize, the second part stays "Process".
      second = AllDigits(rest.substr(0, next)) ? rest.substr(next + 1) : rest;
    }
  }
  return "vl_child_" + LowerPart(first, "stub") + "_" + LowerPart(second, "process");
}

std::string StubProcedureName(std::string_view stubId, std::string_view stubName) {
  const bool root = UpperTrim(stubId) == kRootStubId;
  if (ActiveSourceFamily() != "C") {
    if (root) return SafeIdentifier(stubName);
    return "VL_" + UpperText(SafeIdentifier(stubId));
  }
  if (!root && IsLinker32Target()) return ChildProcedureName(stubName);
  // Hyphens are replaced because C does not allow them in identifiers.
  std::string name = "VL_" + ReplaceAll(SafeIdentifier(stubId), "-", "_") + "_" +
                     ReplaceAll(SafeIdentifier(stubName), "-", "_");
  // The cut falls on the end of the name, since the id comes first. "VL_S000012_" takes 11 bytes,
  // which leaves 37 for the name.
  if (name.size() > kMaxCProcedureName) name.resize(kMaxCProcedureName);
  return name;
}

}  // namespace velmaris
