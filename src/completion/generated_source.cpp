#include "completion/generated_source.h"

#include <vector>

#include "completion/completion_mutation.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

std::string BraceBalancedFunction(std::string_view text, std::string_view upper, size_t at) {
  if (at == std::string::npos) return {};
  const size_t lineStart = upper.rfind('\n', at);
  const size_t start = lineStart == std::string::npos ? 0 : lineStart + 1;
  const size_t open = upper.find('{', at);
  if (open == std::string::npos) return {};
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return std::string(text.substr(start, i - start + 1));
  }
  return {};
}

std::string LineScannedFunction(std::string_view text, std::string_view name) {
  std::vector<std::string> collected;
  int depth = 0;
  for (const std::string& line : SplitLines(text)) {
    const std::string upper = UpperText(line);
    if (collected.empty()) {
      const bool header = upper.find(std::string(name) + "(") != std::string::npos && line.find('{') != std::string::npos &&
                          line.find(';') == std::string::npos;
      if (!header) continue;
    }
    collected.push_back(line);
    for (char ch : line) depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
    if (depth <= 0) break;
  }
  return StripTrailingNewlines(JoinCrLf(collected));
}

std::string PbProcedureIn(std::string_view text, const std::string& name) {
  const std::string upper = UpperText(text);
  const std::pair<std::string, std::string_view> headers[] = {
      {"SUB " + name + "(", "END SUB"},
      {"SUB " + name + "()", "END SUB"},
      {"FUNCTION " + name + "(", "END FUNCTION"},
      {"FUNCTION " + name + "()", "END FUNCTION"},
  };
  for (const auto& [header, end] : headers) {
    const size_t at = upper.find(header);
    if (at == std::string::npos) continue;
    const size_t stop = upper.find(end, at);
    return std::string(text.substr(at, stop == std::string::npos ? std::string::npos : stop + end.size() - at));
  }
  return {};
}

}  // namespace

std::string ExtractCFunctionText(std::string_view text, std::string_view name) {
  return ExtractCFunction(text, UpperText(text), name);
}

std::string ExtractCFunction(std::string_view text, std::string_view upper, std::string_view name) {
  const std::string upperName = UpperTrim(name);
  if (upperName.empty()) return {};
  return ExtractCFunctionAt(text, upper, upperName, CFunctionDefinitionAt(upper, upperName));
}

bool OpensCFunctionDefinition(std::string_view text, size_t paren) {
  const size_t end = text.find_first_of("{;", paren);
  return end != std::string_view::npos && text[end] == '{';
}

size_t CFunctionDefinitionAt(std::string_view upper, std::string_view upperName) {
  const std::string needle = std::string(upperName) + "(";
  const size_t first = upper.find(needle);
  for (size_t at = first; at != std::string_view::npos; at = upper.find(needle, at + 1)) {
    if (OpensCFunctionDefinition(upper, at + upperName.size())) return at;
  }
  return first;
}

std::string ExtractCFunctionAt(std::string_view text, std::string_view upper, std::string_view upperName,
                               size_t at) {
  // Without any NAME( in the text no line can start the function either.
  if (upperName.empty() || at == std::string::npos) return {};
  std::string found = BraceBalancedFunction(text, upper, at);
  if (found.empty()) found = LineScannedFunction(text, upperName);
  return found;
}

std::string ReadGeneratedProcedureText(std::string_view procedureName) {
  const std::string file = ResolveStubSourceFile("", procedureName);
  if (ActiveSourceFamily() == "C") return file.empty() ? std::string() : ExtractCFunctionText(ReadTextFile(file), procedureName);
  const std::string name = UpperTrim(procedureName);
  std::string text = file.empty() ? std::string() : ReadTextFile(file);
  std::string found = PbProcedureIn(text, name);
  if (!found.empty()) return found;
  for (std::string_view pattern : {"*.inc", "*.bas"}) {
    for (const std::string& entry : SplitLines(ListSourceFiles(pattern))) {
      if (!Trim(entry).empty()) text += "\r\n" + ReadTextFile(JoinPath(SourceFolder(), entry));
    }
  }
  return PbProcedureIn(text, name);
}

}  // namespace velmaris
