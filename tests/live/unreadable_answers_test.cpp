// A provider answer that cannot be read, asked again and still unreadable, ends the run: the terminal's last line
// and the step report's status name the section the answer lacks (or the refusal it is) and the file that keeps the
// raw answer.

#include <gtest/gtest.h>

#include <algorithm>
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
}

INSTANTIATE_TEST_SUITE_P(LiveRehearsal, UnreadableAnswerRun, ::testing::ValuesIn(kUnreadable),
                         [](const ::testing::TestParamInfo<UnreadableAnswer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmaris
