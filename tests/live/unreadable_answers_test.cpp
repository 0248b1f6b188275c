// A provider answer that cannot be read, asked again and still unreadable, ends the run: the terminal's last line
// and the step report's status name the section the answer lacks (or the refusal it is) and the file that keeps the
// raw answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <ostream>
#include <optional>
#include <string>

#include "live/live_root.h"
#include "support/endpoint_replies.h"

namespace velmaris {
namespace {

using live::CompletedResults;
using live::Contains;
using live::LiveRoot;
using live::Workspace;
using testing_support::ChatCompletionBody;
using testing_support::ScriptedResponse;

/// One kind of answer that lacks what its reader looks for, every time it is asked.
struct UnreadableAnswer {
  const char* name;
  const char* kind;     // the scripted endpoint's kind of request
  const char* answer;   // what the model answers instead
  const char* section;  // what the last line names as missing (or left in, for the definition's plain text)
  const char* file;     // a piece of the raw answer file's name
  bool unlabelled = false;  // the definition has no label lines, so the structure comes from the provider
};

void PrintTo(const UnreadableAnswer& c, std::ostream* out) { *out << c.name; }

namespace fs = std::filesystem;

/// The first line of an answer, without its line end.
std::string FirstLineOf(const std::string& answer) { return answer.substr(0, answer.find('\n')); }

constexpr const char* kRefusal = "I can't help with that.\n";
constexpr const char* kRefusalNamed = "refused the request: \"I can't help with that.\"";

// A structure answer that lacks some lists has them filled from their defaults (its message names them); one with
// none of them stops the run.
const UnreadableAnswer kUnreadable[] = {
    {"Definition", "definition-refine", "```\nBuild a program.\n```\n```\nEnd of description.\n```\n", "fence",
     "11_AI_Refined_Description.txt.refused.txt"},
    {"DefinitionRefusal", "definition-refine", kRefusal, kRefusalNamed, "11_AI_Refined_Description.txt.refused.txt"},
    {"Structure", "structure", "Here are the lists you asked for.\n", "none of the sections",
     "structure_answer.refused.txt", true},
    {"StructureRefusal", "structure", kRefusal, kRefusalNamed, "structure_answer.refused.txt", true},
    {"BoardMemberRefusal", "board-expert", kRefusal, kRefusalNamed, "_again.md"},
    {"CodingRefusal", "coding", kRefusal, kRefusalNamed, "coding_result_attempt_02.md"},
    {"SplitCount", "split-count", "This procedure should be split a little.\n", "CHILD_COUNT",
     "02_split_count_result.md"},
    {"ChildList", "child-list", "The children are obvious from the parent.\n", "CHILDREN",
     "04c_child_list_retry_result.md"},
    {"ParentContract", "parent-contract", "The contract is as discussed.\n", "PARENT_PURPOSE",
     "parent_contract_result_01.md"},
    {"ChildContract", "child-contract", "This child does its part.\n", "PURPOSE", "child_01_contract_result_01.md"},
    {"Coding", "coding", "I would write the code in C.\n", "CODE section", "coding_result_attempt_05.md"},
    // Refusals in other languages: never stored as the definition, the structure or the expected runs.
    {"DefinitionRefusalItalian", "definition-refine", "Mi dispiace, ma non posso aiutarti con questa richiesta.\n",
     "Mi dispiace", "11_AI_Refined_Description.txt.refused.txt"},
    {"DefinitionRefusalPortuguese", "definition-refine", "Desculpe, mas não posso ajudar com esse pedido.\n",
     "Desculpe", "11_AI_Refined_Description.txt.refused.txt"},
    {"DefinitionRefusalPolish", "definition-refine", "Przepraszam, ale nie mogę pomóc w tej sprawie.\n",
     "Przepraszam", "11_AI_Refined_Description.txt.refused.txt"},
    {"StructureRefusalDutch", "structure", "Het spijt me, maar daar kan ik je niet mee helpen.\n", "spijt",
     "structure_answer.refused.txt", true},
    {"StructureRefusalItalian", "structure", "Mi dispiace, non posso preparare questi elenchi.\n", "Mi dispiace",
     "structure_answer.refused.txt", true},
    {"ExpectedRunsRefusalPortuguese", "expected-runs", "Lamento, mas não consigo escrever essas execuções.\n",
     "Lamento", "expected_runs_answer.refused.txt"},
    {"ExpectedRunsRefusalGerman", "expected-runs", "Es tut mir leid, aber dabei kann ich nicht helfen.\n",
     "Es tut mir leid", "expected_runs_answer.refused.txt"},
    {"ExpectedRunsRefusalEnglish", "expected-runs", kRefusal, kRefusalNamed, "expected_runs_answer.refused.txt"},
    // Expected runs that do not parse: asked again with the parser's message, then a stop naming it.
    {"ExpectedRunsPlaceholder", "expected-runs",
     "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT IN ORDER:\n| Hello from Velmaris\n| SUM=<n>\nEND RUN\n",
     "<n>", "expected_runs_answer.refused.txt"},
    {"ExpectedRunsUnknownCommand", "expected-runs",
     "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "STDOUT CONTAINS:\n| PASS\nEND RUN\n\nRUN 2: the version\nSHOWS: REQ-000001\nARGS: --version\nINPUT: none\n"
     "EXIT: 0\nSTDOUT CONTAINS:\n| 1.0\nEND RUN\n",
     "--version", "expected_runs_answer.refused.txt"},
    {"ExpectedRunsUnparsableLine", "expected-runs",
     "RUN 1: the self-test passes\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
     "PRINTS: PASS\nEND RUN\n",
     "PRINTS", "expected_runs_answer.refused.txt"},
};

class UnreadableAnswerRun : public ::testing::TestWithParam<UnreadableAnswer> {};

TEST_P(UnreadableAnswerRun, EndsNamingTheMissingSectionAndTheRawAnswer) {
  const UnreadableAnswer& c = GetParam();
  LiveRoot live({}, [&c](std::string_view kind, const std::string&, const std::string& good)
                       -> std::optional<ScriptedResponse> {
    if (c.unlabelled && kind == "definition-refine") {
      // The definition without its "Feature:", "Flow:", "Subsystem:" and "Command:" lines.
      std::string kept;
      for (size_t at = 0; at < good.size();) {
        const size_t end = std::min(good.find('\n', at), good.size());
        const std::string line = good.substr(at, end - at);
        const bool label = line.rfind("Feature:", 0) == 0 || line.rfind("Flow:", 0) == 0 ||
                           line.rfind("Subsystem:", 0) == 0 || line.rfind("Command:", 0) == 0;
        if (!label) kept += line + "\n";
        at = end + 1;
      }
      return ScriptedResponse::Json(200, ChatCompletionBody(kept));
    }
    if (kind != c.kind) return std::nullopt;
    return ScriptedResponse::Json(200, ChatCompletionBody(c.answer));
  });
  const std::string runId = std::string("unreadable_") + c.name;
  const VelmarisRun run = live.Acceptance("MinGW32", runId, 100);
  const std::string err = run.err.substr(0, run.err.find_last_not_of("\r\n") + 1);
  const std::string lastLine = err.substr(err.find_last_of('\n') == std::string::npos ? 0 : err.find_last_of('\n') + 1);
  std::cout << "[ last line ] " << lastLine << "\n";
  const std::string reports = live.StepReports(runId);
  const std::string tail = reports.substr(reports.size() > 6000 ? reports.size() - 6000 : 0);
  EXPECT_NE(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(CompletedResults(Workspace(live)).empty());
  EXPECT_TRUE(Contains(lastLine, c.section)) << lastLine << "\n" << tail;
  EXPECT_TRUE(Contains(lastLine, c.file)) << lastLine << "\n" << tail;
  // The step report the line names says the same in its status.
  const size_t at = lastLine.find("step report: ");
  ASSERT_NE(at, std::string::npos) << lastLine;
  const std::string report = live::Slurp(lastLine.substr(at + 13, lastLine.find(", ", at) - at - 13));
  EXPECT_TRUE(Contains(report, c.section)) << report;
  EXPECT_TRUE(Contains(report, c.file)) << report;
  // A definition, structure or expected-runs answer was asked for again before the stop and never became the
  // project's file.
  const std::string kind = c.kind;
  if (kind != "definition-refine" && kind != "structure" && kind != "expected-runs") return;
  EXPECT_GE(live.endpoint.KindCounts()[kind], 2) << kind;
  const std::string kept = FirstLineOf(c.answer);
  for (const char* stored : {"10_Definition/11_AI_Refined_Description.txt", "10_Definition/12_Approved_Description.txt",
                             "20_Structure/20_Feature_List.txt", "20_Structure/26_Expected_Runs.txt"}) {
    const fs::path file = Workspace(live) / stored;
    if (fs::exists(file)) {
      EXPECT_FALSE(Contains(live::Slurp(file), kept)) << stored;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LiveRehearsal, UnreadableAnswerRun, ::testing::ValuesIn(kUnreadable),
                         [](const ::testing::TestParamInfo<UnreadableAnswer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmaris
