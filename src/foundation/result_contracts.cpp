#include "foundation/result_contracts.h"

#include <array>

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

struct ResultContract {
  std::string_view marker;
  std::string_view lines;  // joined by CR LF
};

// The MiniBasic contract is tested first.
constexpr std::array<ResultContract, 2> kContracts{{
    {"VELMARIS_MINIBASIC_OK", "VELMARIS_MINIBASIC_OK\r\nSUM=15\r\nMIN=2\r\nMAX=8"},
    {"VELMARIS_TABLE_OK", "VELMARIS_TABLE_OK\r\nROWS=4\r\nTOTAL=42\r\nMAX=17"},
}};

bool IsBoundary(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// True when `value` occurs in `text` with a boundary (start or end of the text, a line break or a blank) on both
/// sides, so that SUM=15 is found in "SUM=15 MIN=2" but not in "SUM=150".
bool ContainsBoundedValue(std::string_view text, std::string_view value) {
  for (size_t at = text.find(value); at != std::string_view::npos; at = text.find(value, at + 1)) {
    const size_t end = at + value.size();
    if ((at == 0 || IsBoundary(text[at - 1])) && (end == text.size() || IsBoundary(text[end]))) return true;
  }
  return false;
}

}  // namespace

std::string ExpectedResultContract() {
  const std::string path = ApprovedDescriptionPath();
  if (path.empty()) return {};
  const std::string description = UpperText(ReadTextFile(path));
  for (const ResultContract& c : kContracts) {
    if (description.find(c.marker) != std::string::npos) return std::string(c.lines);
  }
  return {};
}

bool CheckResultContract(std::string_view resultText, std::string& message) {
  message.clear();
  const std::string contract = ExpectedResultContract();
  if (contract.empty()) return true;
  const std::string result = UpperText(WithoutByteOrderMark(resultText));
  for (const std::string& raw : SplitLines(contract)) {
    const std::string line = TrimLine(raw);
    if (line.empty()) continue;
    if (!ContainsBoundedValue(result, UpperText(line))) {
      message = "Missing required result contract line: " + line;
      return false;
    }
  }
  return true;
}

bool ResultContractSatisfied(std::string_view resultText, std::string_view contractText) {
  if (TrimView(contractText).empty()) return true;
  std::string message;
  return CheckResultContract(resultText, message);
}

std::string ResultContractPromptBlock() {
  const std::string contract = ExpectedResultContract();
  if (contract.empty()) return {};
  return "Exact result contract lines:\r\n" + contract + "\r\n";
}

}  // namespace velmaris
