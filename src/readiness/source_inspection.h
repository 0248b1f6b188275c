#pragma once
// Text-level inspection of the generated source in 40_Source: placeholder and template remnants, hollow bodies,
// the coverage of every registry procedure, and the locators of one generated C function's text. Reading one
// procedure back (ReadGeneratedProcedureText, ExtractCFunctionText) is the completion stage's.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmaris {

/// The readiness source implementation check: every *.bas, then *.inc file, then the registry coverage.
bool CheckSourceImplementation(std::string& message);
/// The remnant, placeholder and body rules over one source file; the message names the rule and the path.
bool InspectGeneratedSourceFile(std::string_view path, std::string& message);
/// Every registry procedure exists in the generated source with real work; a completed stub that fails is
/// reopened for repair. A missing registry passes.
bool CheckRegistryProcedureCoverage(std::string& message);

/// Every 40_Source *.c file, then every *.h file (sorted by name), each as CR LF and its text.
std::string CollectCSourceText();
/// The C family files in their fixed order, then every *.c file; the first non-blank function text wins.
std::string FindCFunctionText(std::string_view functionName);

/// Drops block and line comments of one line; `inComment` carries an open block comment to the next line.
std::string StripCComments(std::string_view line, bool& inComment);
int32_t CountMeaningfulCStatements(std::string_view text);
/// PowerBASIC executable lines, or CountMeaningfulCStatements for the C family.
int32_t CountMeaningfulLines(std::string_view text);
/// A "READY" literal printed or stored as a status, or one of the known skeleton phrases.
bool IsGenericStatusImplementation(std::string_view text);

/// One source text, its upper-case copy and the first "name(" of every identifier, built in one pass, so that
/// many functions can be taken out of it without rescanning the text for each. A name is found as a whole
/// identifier followed by "(".
class CSourceIndex {
 public:
  explicit CSourceIndex(std::string text);
  CSourceIndex(const CSourceIndex&) = delete;
  CSourceIndex& operator=(const CSourceIndex&) = delete;
  /// The function's text as ExtractCFunctionText gives it; empty when the name is never followed by "(".
  std::string FunctionText(std::string_view name) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string upper_;
  std::unordered_map<std::string_view, size_t> firstCall_;
};

/// Source files read once each and indexed, for checks that look up the procedure of every registry row.
class CSourceFiles {
 public:
  /// The index of a file's text (a missing file indexes as empty).
  const CSourceIndex& Of(const std::string& path);
  /// FindCFunctionText over the cached files.
  std::string Find(std::string_view functionName);

 private:
  std::unordered_map<std::string, std::unique_ptr<CSourceIndex>> files_;
};

}  // namespace velmaris
