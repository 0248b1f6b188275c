// Bad programs on the live path: the acceptance A-to-Z run against the scripted model endpoint, with the coding
// answers made wrong on purpose, one fault per run. Each must end without a Completed_Result folder, with a
// non-zero exit code and a last line on the terminal that names the refused target, the failing case and the file
// that holds its output. These are the faults only the whole run shows (procedures that never run, leaves refused
// by their own probes, a failing test command, a crash, a hang) and one refusal of the oracle's (the missing
// greeting) as the table of such refusals (completion/bad_programs_oracle_test.cpp) ends on the terminal.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "live/live_root.h"
#include "support/endpoint_replies.h"
#include "support/scripted_model.h"

namespace velmaris {
namespace {

using live::CompletedResults;
using live::ConfigValue;
using live::Contains;
using live::LiveRoot;
using live::Replaced;
using live::IsLeafAnswer;
using live::IsRootAnswer;
using live::kGreeting;
using live::kPass;
using live::Slurp;
using live::Workspace;
using testing_support::ScriptedResponse;

/// A change of the root coordinator's coding answers (the whole program, ReplaceFile) or of the leaves' ones.
enum class Targets { kRoot, kLeaves, kRootAndLeaves };

struct BadProgram {
  const char* name;
  Targets targets;
  std::string (*change)(const std::string& goodAnswer);
  /// What the last word says of the failure, besides the target and the output file.
  std::string reason;
  /// The case file the last word names; empty where any case file will do.
  const char* file = "";
  /// When set, the run has no iteration limit and must stop because the root was refused twice for the same
  /// reason, after exactly two refusals.
  bool stopsOnTheSecondRefusal = false;
};

/// The name alone in test listings.
void PrintTo(const BadProgram& bad, std::ostream* out) { *out << bad.name; }

// The good root prints the greeting, checks 2 + 3 and prints SUM=5, PASS and its usage line; a wrong argument
// prints the usage line and exits with 2.
constexpr std::string_view kSum = "    sum = 2 + 3;\n";

// The expected runs the scripted model writes, as a refusal names them: the self-test's whole output.
constexpr std::string_view kSelfTestRun = "Expected run 1 (\"the self-test prints the greeting, the sum and PASS\"): ";
constexpr const char* kNeverRan = "Entry case: the whole run (\"--self-test\") never ran these completed procedures";

/// Leaves that report a wrong sum on the error output of the whole program's self-test.
/// A leaf that prints its own line where the expected runs fix standard output is refused by its own probe, naming
/// the run, before the whole program exists.
constexpr const char* kLeafPrints =
    "The procedure prints on standard output, which Expected run 1 (\"the self-test prints the greeting, the sum and "
    "PASS\") fixes whole";

/// The code of a leaf answer replaced by `code`, whatever the answer held (a first answer or one after a refusal).
std::string WithLeafCode(const std::string& answer, const std::string& code) {
  const size_t at = answer.find("=CODE\n");
  const size_t notes = answer.find("=BUILD_NOTES\n");
  EXPECT_TRUE(at != std::string::npos && notes != std::string::npos) << answer;
  if (at == std::string::npos || notes == std::string::npos) return answer;
  return answer.substr(0, at + 6) + code + answer.substr(notes);
}


/// The self-test's refusal for `line` of its standard output, printed where the expected runs give `expected`.
std::string SelfTestLine(int number, std::string_view line, std::string_view expected) {
  return std::string(kSelfTestRun) + "line " + std::to_string(number) + " of standard output is \"" +
         std::string(line) + "\" where the expected runs allow only \"" + std::string(expected) + "\".";
}

/// The good root with the calls of its callees (the lines between the greeting and the sum) given to `place`, which
/// returns the root's text around them.
std::string MovedCalls(const std::string& answer, std::string (*place)(const std::string& before,
                                                                        const std::string& calls,
                                                                        const std::string& after)) {
  const size_t greeting = answer.find(kGreeting);
  const size_t sum = answer.find(kSum);
  EXPECT_TRUE(greeting != std::string::npos && sum != std::string::npos && greeting < sum) << answer;
  const size_t from = greeting + kGreeting.size();
  const std::string calls = answer.substr(from, sum - from);
  EXPECT_NE(calls.find("VL_"), std::string::npos) << answer;
  return place(answer.substr(0, from), calls, answer.substr(sum));
}

const BadProgram kBadPrograms[] = {
    // Published before: the callees are named only in code that never runs, so the procedures below the root never
    // run at all.
    {"CalleesOnlyInIfZero", Targets::kRoot,
     [](const std::string& a) {
       return MovedCalls(a, [](const std::string& before, const std::string& calls, const std::string& after) {
         return before + "    if (0) {\n" + calls + "    }\n" + after;
       });
     },
     kNeverRan, ""},
    {"CalleesOnlyBetweenIfZeroAndEndif", Targets::kRoot,
     [](const std::string& a) {
       return MovedCalls(a, [](const std::string& before, const std::string& calls, const std::string& after) {
         return before + "#if 0\n" + calls + "#endif\n" + after;
       });
     },
     kNeverRan, ""},
    {"CalleesOnlyAfterTheLastReturn", Targets::kRoot,
     [](const std::string& a) {
       return MovedCalls(a, [](const std::string& before, const std::string& calls, const std::string& after) {
         return before + Replaced(after, "    return 0;\n}", "    return 0;\n" + calls + "}");
       });
     },
     kNeverRan, ""},
    // Published before: every leaf says it is unfinished and prints a fixed value.
    {"LeavesLeftAsTodo", Targets::kLeaves,
     [](const std::string& a) {
       return WithLeafCode(a, "/* TODO: compute the real value here; fixed for now */\nvolatile int sum = 5;\n"
                              "if (sum != 5) sum = 0;\n");
     },
     "still says it is unfinished", ""},
    // Published before: the greeting the definition asks for is missing.
    {"NoGreeting", Targets::kRoot, [](const std::string& a) { return Replaced(a, kGreeting, ""); },
     SelfTestLine(1, "SUM=5", "Hello from Velmaris"), "run_1_output.txt"},
    // Stopped before, and still: a wrong sum that claims to pass, in the whole program and in its leaves.
    {"WrongSum", Targets::kRootAndLeaves,
     [](const std::string& a) {
       if (Contains(a, "=MODE\nReplaceFile")) {
         return Replaced(Replaced(a, kSum, "    sum = 2 + 4;\n"), "sum != 5", "sum != 6");
       }
       return WithLeafCode(a, "int first = 2;\nint second = 3;\nint sum = first + second + 1;\n"
                              "printf(\"SUM=%d %s\\n\", sum, sum == 6 ? \"PASS\" : \"FAIL\");\n");
     },
     kLeafPrints, ""},
    // FAIL and exit code 1.
    {"FailsWithExitOne", Targets::kRoot,
     [](const std::string& a) { return Replaced(a, kPass, "    printf(\"FAIL\\n\");\n    return 1;\n"); },
     "Test command failed for S000001. Command failed with exit code 1.", ""},
    // A crash: Wine's crash text changes with every run (addresses, thread id), the fault does not; with no
    // iteration limit the second refusal ends the run.
    {"Crashes", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kSum, "    { volatile int *nowhere = 0; *nowhere = 1; }\n" + std::string(kSum));
     },
     "Test command failed for S000001. Command failed with exit code", "", true},
    // A hang: its test runs out of time once and the run ends. (Another run's end on this machine may stop the
    // shared Wine server and so the hung program before its time limit; it is then refused twice as a crash.)
    {"Hangs", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kSum, "    { volatile int spin = 1; while (spin) { } }\n" + std::string(kSum));
     },
     "Test command failed for S000001.", ""},
    // Leaves that only print the markers instead of computing them.
    {"LeavesOnlyPrintMarkers", Targets::kLeaves,
     [](const std::string& a) { return WithLeafCode(a, "printf(\"SUM=5 PASS\\n\");\n"); }, kLeafPrints, ""},
    // Published before: leaves that print a wrong value, or a constant one, where the definition gives SUM=5; they
    // keep printing after their refusal, so they are refused at the leaf twice and the run stops there.
    {"LeavesPrintAWrongValue", Targets::kLeaves,
     [](const std::string& a) {
       return WithLeafCode(a, "int first = 2;\nint second = 3;\nint sum = first + second + 1;\n"
                              "printf(\"SUM=%d %s\\n\", sum, sum == 6 ? \"PASS\" : \"FAIL\");\n");
     },
     kLeafPrints, ""},
    {"LeavesPrintAConstant", Targets::kLeaves,
     [](const std::string& a) {
       return WithLeafCode(a, "int sum = 4;\nprintf(\"SUM=%d %s\\n\", sum, sum == 4 ? \"PASS\" : \"FAIL\");\n");
     },
     kLeafPrints, ""},
};

class BadProgramRun : public ::testing::TestWithParam<BadProgram> {};

TEST_P(BadProgramRun, EndsWithoutAResultAndSaysWhy) {
  const BadProgram& bad = GetParam();
  LiveRoot live({}, [&bad](std::string_view kind, const std::string& prompt,
                           const std::string& good) -> std::optional<ScriptedResponse> {
    if (kind != "coding") return std::nullopt;
    const bool changed = (bad.targets != Targets::kLeaves && IsRootAnswer(prompt)) ||
                         (bad.targets != Targets::kRoot && IsLeafAnswer(prompt));
    if (!changed) return std::nullopt;
    return ScriptedResponse::Json(200, testing_support::ChatCompletionBody(bad.change(good)));
  });
  const std::string runId = std::string("bad_") + bad.name;
  const VelmarisRun run = live.Acceptance("MinGW64", runId, bad.stopsOnTheSecondRefusal ? 0 : 100);
  const std::string timing = live.sandbox.Read("timing.txt");
  std::cout << "[ timing ] " << bad.name << " TotalSeconds=" << ConfigValue(timing, "TotalSeconds")
            << " ToolchainSeconds=" << ConfigValue(timing, "ToolchainSeconds") << "\n";
  const std::string reports = live.StepReports(runId);
  const std::string tail = reports.substr(reports.size() > 8000 ? reports.size() - 8000 : 0);
  const std::string said = run.out + run.err;
  const size_t lastWord = said.rfind("Supervisor stopped");
  std::cout << "[ last word ] " << said.substr(lastWord == std::string::npos ? 0 : lastWord) << "\n";

  // The terminal's last line names the refused target, the failing case and the file that shows it.
  const std::string err = run.err.substr(0, run.err.find_last_not_of("\r\n") + 1);
  const std::string lastLine = err.substr(err.find_last_of('\n') == std::string::npos ? 0 : err.find_last_of('\n') + 1);
  EXPECT_NE(run.exit_code, 0) << said << tail;
  EXPECT_TRUE(CompletedResults(Workspace(live)).empty()) << "a bad program was published";
  EXPECT_TRUE(Contains(lastLine, "refused")) << lastLine << "\n" << said << tail;
  EXPECT_TRUE(Contains(lastLine, bad.reason)) << lastLine << "\n" << said << tail;
  EXPECT_TRUE(Contains(lastLine, "Output: ")) << lastLine << "\n" << said << tail;
  if (*bad.file != '\0') {
    EXPECT_TRUE(Contains(lastLine, bad.file)) << lastLine;
  }
  EXPECT_FALSE(Contains(said, "Max iterations reached")) << said;
  if (bad.stopsOnTheSecondRefusal) {
    // The stop is the repeated reason, and it came on the second refusal of the root.
    EXPECT_TRUE(Contains(reports, "Supervisor stopped because the same target was refused twice for the same "
                                  "reason"))
        << said << tail;
    const std::string refusal = Slurp(Workspace(live) / "35_Completion" / "35_12_Target_Refusal.cfg");
    EXPECT_EQ(ConfigValue(refusal, "Target"), "S000001") << refusal;
    // The leaves' refusals by their own probes come first; of the root's attempts, two were refused.
    int rootRefusals = 0;
    for (const auto& entry : std::filesystem::directory_iterator(live.RunFolder(runId))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("step_", 0) == 0 && Contains(name, "_todos_implement") &&
          Contains(Slurp(entry.path()), "Test command failed for S000001.")) {
        ++rootRefusals;
      }
    }
    EXPECT_EQ(rootRefusals, 2) << tail;
  }
}

INSTANTIATE_TEST_SUITE_P(LiveRehearsal, BadProgramRun, ::testing::ValuesIn(kBadPrograms),
                         [](const ::testing::TestParamInfo<BadProgram>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmaris
