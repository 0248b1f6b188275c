// Worded definitions on the live path, a few rows of the table (support/worded_definitions.h) that the oracle-level
// test judges whole: the acceptance A-to-Z run against the scripted model endpoint with the definition, structure,
// expected-runs and coding answers of one row. A correct program must be published without a repeated coding
// attempt; a wrong one must end without a Completed_Result folder, its last line naming the expected run or the check
// that failed, without reaching the iteration limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/live_root.h"
#include "support/endpoint_replies.h"
#include "support/scripted_model.h"
#include "support/worded_definitions.h"

namespace velmaris {
namespace {

using live::CompletedResults;
using live::Contains;
using live::IsRootAnswer;
using live::kGreeting;
using live::LiveRoot;
using live::OracleEvidence;
using live::Workspace;
using testing_support::ChatCompletionBody;
using testing_support::ScriptedResponse;
using worded::FittedExpectedRuns;
using worded::kTallyDefinition;
using worded::kTallyRuns;
using worded::kWindowsIncludes;
using worded::Substituted;
using worded::WordedDefinition;
using worded::WrongBody;
using worded::WrongProgram;

/// The rows of `table` named in `names`, in the table's order: the whole runs that stand for the table.
template <typename Row, size_t N>
std::vector<Row> RowsNamed(const Row (&table)[N], std::initializer_list<std::string_view> names) {
  std::vector<Row> rows;
  for (const Row& row : table) {
    if (std::find(names.begin(), names.end(), row.name) != names.end()) rows.push_back(row);
  }
  EXPECT_EQ(rows.size(), names.size());
  return rows;
}

// ---------------------------------------------------------------------------------------------------------------
// Building a row's answers
// ---------------------------------------------------------------------------------------------------------------

/// The text after `label` up to the line end, in the good answer.
std::string LineAfter(const std::string& answer, std::string_view label) {
  const size_t at = answer.find(label);
  if (at == std::string::npos) return {};
  const size_t start = at + label.size();
  return answer.substr(start, answer.find('\n', start) - start);
}

/// The calls of the good root to its callees: the lines between its greeting and its sum.
std::string CalleeCalls(const std::string& good) {
  const size_t greeting = good.find(kGreeting);
  const size_t sum = good.find("    sum = 2 + 3;\n");
  EXPECT_TRUE(greeting != std::string::npos && sum != std::string::npos && greeting < sum) << good;
  if (greeting == std::string::npos || sum == std::string::npos) return {};
  const size_t from = greeting + kGreeting.size();
  std::string calls = good.substr(from, sum - from);
  EXPECT_NE(calls.find("VL_"), std::string::npos) << good;
  return calls;
}

/// The good root answer with its code replaced by the row's program: `body` is the coordinator's body, where
/// "@CALLS@" stands for the calls of its callees, and `includes` the lines a program needs beyond the C library's.
std::string RootAnswer(const std::string& good, std::string_view body, std::string_view includes = {}) {
  const size_t code = good.find("=CODE\n");
  const size_t notes = good.find("=BUILD_NOTES\n");
  EXPECT_TRUE(code != std::string::npos && notes != std::string::npos) << good;
  const std::string program = "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n" +
                              std::string(includes) + "#include \"project_stubs.h\"\n\nint " +
                              LineAfter(good, "=SYMBOL\n") + "(int argc, char **argv) {\n" +
                              Substituted(std::string(body), "@CALLS@\n", CalleeCalls(good)) + "}\n";
  return good.substr(0, code + 6) + program + good.substr(notes);
}

/// The structure a careful model gives a one-feature definition: one item per list and the row's commands.
std::string StructureAnswer(std::string_view feature, std::string_view commands) {
  return "===FEATURES===\n" + std::string(feature) + "\n===FLOW===\nRun the self-test checks\n===SUBSYSTEMS===\n"
         "Core checks\n===COMMANDS===\n" + std::string(commands) + "\n===LANGUAGES===\nMinGW64\n";
}

// ---------------------------------------------------------------------------------------------------------------
// Running a row
// ---------------------------------------------------------------------------------------------------------------

/// The prompt kind of the expected-runs request in the scripted endpoint.
constexpr std::string_view kExpectedRunsKind = "expected-runs";

/// What one row's model answers: its definition, structure and expected runs, its root program, and leaves that
/// print on standard error; every other answer is the good one.
struct RowModel {
  std::string definition;
  std::string structure;
  std::string expectedRuns;
  std::string body;
  std::string includes;
};

/// What a row's run left: how it ended, its last line, and how many coding prompts carried a refused attempt.
struct RowRun {
  VelmarisRun run;
  std::string lastLine;
  std::string reports;
  int retries = 0;
};

RowRun RunRow(LiveRoot& live, const std::string& runId) {
  RowRun row;
  row.run = live.Acceptance("MinGW64", runId, 100);
  const std::string err = row.run.err.substr(0, row.run.err.find_last_not_of("\r\n") + 1);
  row.lastLine = err.substr(err.find_last_of('\n') == std::string::npos ? 0 : err.find_last_of('\n') + 1);
  const std::string reports = live.StepReports(runId);
  row.reports = reports.substr(reports.size() > 8000 ? reports.size() - 8000 : 0);
  return row;
}

/// The scripted model's change for a row; `retries` counts the coding prompts that carry an earlier refusal.
live::ScriptedAnswerChange RowChange(const RowModel& model, std::atomic<int>& retries) {
  return [&model, &retries](std::string_view kind, const std::string& prompt,
                            const std::string& good) -> std::optional<ScriptedResponse> {
    std::optional<std::string> answer;
    if (kind == "definition-refine") {
      answer = model.definition;
    } else if (kind == "structure") {
      answer = model.structure;
    } else if (kind == kExpectedRunsKind) {
      answer = FittedExpectedRuns(model.expectedRuns, prompt);
    } else if (kind == "coding") {
      if (Contains(prompt, "Previous attempt failed")) ++retries;
      if (IsRootAnswer(prompt)) answer = RootAnswer(good, model.body, model.includes);
    }
    if (!answer) return std::nullopt;
    return ScriptedResponse::Json(200, ChatCompletionBody(*answer));
  };
}

class WordedDefinitionRun : public ::testing::TestWithParam<WordedDefinition> {};

TEST_P(WordedDefinitionRun, IsPublishedWithoutARepeatedCodingAttempt) {
  const WordedDefinition& row = GetParam();
  const RowModel model{row.definition, StructureAnswer(row.name, row.commands), row.expectedRuns, row.body, ""};
  std::atomic<int> retries{0};
  LiveRoot live({}, RowChange(model, retries));
  const RowRun ran = RunRow(live, std::string("worded_") + row.name);
  std::cout << "[ last line ] " << row.name << ": " << ran.lastLine << "\n";
  const std::string said = ran.run.out + ran.run.err;
  ASSERT_EQ(ran.run.exit_code, 0) << row.wording << "\n" << said.substr(said.size() > 3000 ? said.size() - 3000 : 0)
                                  << "\n" << OracleEvidence(live) << "\n" << ran.reports;
  EXPECT_FALSE(CompletedResults(Workspace(live)).empty()) << "a correct program was not published";
  EXPECT_EQ(retries.load(), 0) << "a correct program needed another coding attempt\n" << ran.reports;
  EXPECT_EQ(live.endpoint.KindCounts()[std::string(kExpectedRunsKind)], 1);
}

// A definition whose condition of a failure was once read as a requirement, and one whose options are written in
// backticks: the whole path from the definition's answer to the published result.
INSTANTIATE_TEST_SUITE_P(LiveRehearsal, WordedDefinitionRun,
                         ::testing::ValuesIn(RowsNamed(worded::kWordedDefinitions,
                                                       {"ConditionOfAFailure", "OptionInBackticks"})),
                         [](const ::testing::TestParamInfo<WordedDefinition>& info) {
                           return std::string(info.param.name);
                         });

class WrongProgramRun : public ::testing::TestWithParam<WrongProgram> {};

TEST_P(WrongProgramRun, EndsWithoutAResultNamingTheFailedRunOrCheck) {
  const WrongProgram& row = GetParam();
  const RowModel model{kTallyDefinition, StructureAnswer("Addition self-test", "--self-test\n--about\n-a"),
                       kTallyRuns, WrongBody(row), std::string(kWindowsIncludes)};
  std::atomic<int> retries{0};
  LiveRoot live({}, RowChange(model, retries));
  const RowRun ran = RunRow(live, std::string("wrong_") + row.name);
  std::cout << "[ last line ] " << row.name << ": " << ran.lastLine << "\n";
  const std::string said = ran.run.out + ran.run.err;
  EXPECT_NE(ran.run.exit_code, 0) << row.fault << "\n" << said << ran.reports;
  EXPECT_TRUE(CompletedResults(Workspace(live)).empty()) << "a wrong program was published: " << row.fault;
  EXPECT_TRUE(Contains(ran.lastLine, row.reason)) << ran.lastLine << "\n" << said << "\n" << OracleEvidence(live);
  EXPECT_FALSE(Contains(said, "Max iterations reached")) << said;
}

// A failure report in another language: the refusals repeat until the run stops by itself, naming the run.
INSTANTIATE_TEST_SUITE_P(LiveRehearsal, WrongProgramRun,
                         ::testing::ValuesIn(RowsNamed(worded::kWrongPrograms, {"ItalianFailureReport"})),
                         [](const ::testing::TestParamInfo<WrongProgram>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmaris
