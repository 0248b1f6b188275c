#include "foundation/result_contracts.h"

#include <array>
#include <unordered_set>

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
  // Whole lines, so that SUM=150 does not pass for SUM=15.
  std::unordered_set<std::string> resultLines;
  for (const std::string& line : SplitLines(resultText)) resultLines.insert(UpperText(TrimLine(line)));
  for (const std::string& raw : SplitLines(contract)) {
    const std::string line = TrimLine(raw);
    if (line.empty()) continue;
    if (resultLines.count(UpperText(line)) == 0) {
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
