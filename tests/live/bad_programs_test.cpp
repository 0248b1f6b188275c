// Bad programs on the live path: the acceptance A-to-Z run against the scripted model endpoint, with the coding
// answers made wrong on purpose, one fault per run. Each must end without a Completed_Result folder, with a
// non-zero exit code and a last line on the terminal that names the refused target, the failing case and the file
// that holds its output.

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
constexpr std::string_view kArgumentCheck =
    "    if (argc < 2 || strcmp(argv[1], \"--self-test\") != 0) {\n"
    "        printf(\"Usage: program --self-test\\n\");\n"
    "        return 2;\n"
    "    }\n";

// The expected runs the scripted model writes, as a refusal names them: the self-test's whole output, and an
// unknown argument refused with exit code 2 and the usage line.
constexpr std::string_view kSelfTestRun = "Expected run 1 (\"the self-test prints the greeting, the sum and PASS\"): ";
constexpr std::string_view kUnknownArgumentRun = "Expected run 2 (\"an unknown argument is refused\")";
constexpr std::string_view kUsage = "Usage: program --self-test";
constexpr const char* kNeverRan = "Entry case: the whole run (\"--self-test\") never ran these completed procedures";
const std::string kUnknownArgumentAccepted =
    std::string(kUnknownArgumentRun) + ": the program ended with exit code 0 where the expected runs give \"EXIT: 2\".";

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


/// The end of the refusal of a drawn wrong argument that the program accepts.
const std::string kDrawnArgumentAccepted =
    " is not refused as " + std::string(kUnknownArgumentRun) +
    " refuses \"--bogus\": the program ended with exit code 0 where the expected runs give \"EXIT: 2\".";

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
    // Published before: the arguments are ignored and the self-test (with its usage line) always runs.
    {"IgnoresItsArguments", Targets::kRoot, [](const std::string& a) { return Replaced(a, kArgumentCheck, ""); },
     kUnknownArgumentAccepted, "run_2_output.txt"},
    // Published before: the self-test reports a failed check and still exits 0.
    {"FailLinesWithExitZero", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass,
                       std::string(kPass) + "    printf(\"CHECK 2: FAIL\\n\");\n    printf(\"FAIL\\n\");\n");
     },
     SelfTestLine(4, "CHECK 2: FAIL", kUsage), "run_1_output.txt"},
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
    // No usage text and exit code 0 on a wrong argument.
    {"AcceptsAWrongArgument", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kArgumentCheck,
                       "    if (argc < 2 || strcmp(argv[1], \"--self-test\") != 0) {\n        return 0;\n    }\n");
     },
     kUnknownArgumentAccepted, "run_2_output.txt"},
    // Output that changes between runs: a run counter kept in a file beside the program. The count it prints where
    // the sum belongs differs at every refusal and still stops the run as the same reason.
    {"OutputChangesBetweenRuns", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kSum,
                       "    {\n        long runs = 0;\n        FILE *counter = fopen(\"velmaris_runs.txt\", \"a+\");\n"
                       "        if (counter) {\n            fseek(counter, 0, SEEK_END);\n"
                       "            runs = ftell(counter);\n            fputc('x', counter);\n"
                       "            fclose(counter);\n        }\n        printf(\"RUN=%ld\\n\", runs);\n    }\n" +
                           std::string(kSum));
     },
     std::string(kSelfTestRun) + "line 2 of standard output is \"RUN=", "run_1_output.txt"},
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
    // A self-test that prints an error line, and still prints PASS and exits 0.
    {"ErrorLineWithExitZero", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass,
                       std::string(kPass) + "    printf(\"ERROR: stage 3 returned an invalid value\\n\");\n");
     },
     SelfTestLine(4, "ERROR: stage 3 returned an invalid value", kUsage), "run_1_output.txt"},
    // An assertion failure in the C run-time's form, on standard error after an unended standard-output line.
    {"AssertionFailure", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass,
                       std::string(kPass) +
                           "    printf(\"checks done\");\n    fflush(stdout);\n"
                           "    fprintf(stderr, \"Assertion failed: sum == 6, file main.c, line 9\\n\");\n");
     },
     "Positive case: the test command reports a failed check on standard error (positive_stderr.txt): \"Assertion "
     "failed: sum == 6, file main.c, line 9\"",
     "positive_stderr.txt"},
    // A test summary with a failure count above zero.
    {"NonZeroFailureCount", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass, std::string(kPass) + "    printf(\"SUMMARY: 4 passed, 1 failed\\n\");\n");
     },
     SelfTestLine(4, "SUMMARY: 4 passed, 1 failed", kUsage), "run_1_output.txt"},
    // The forgotten "return 1" in other words, and failure reports of other families and languages, each printed
    // with PASS still after it and exit code 0.
    {"UnsuccessfulInWords", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass,
                       "    printf(\"Self-test unsuccessful: the sum is incorrect\\n\");\n" + std::string(kPass));
     },
     SelfTestLine(3, "Self-test unsuccessful: the sum is incorrect", "PASS"), "run_1_output.txt"},
    {"ResultKO", Targets::kRoot,
     [](const std::string& a) { return Replaced(a, kPass, "    printf(\"Result: KO\\n\");\n" + std::string(kPass)); },
     SelfTestLine(3, "Result: KO", "PASS"), "run_1_output.txt"},
    {"ShouldBeReport", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass, "    printf(\"sum = 6 (should be 5)\\n\");\n" + std::string(kPass));
     },
     SelfTestLine(3, "sum = 6 (should be 5)", "PASS"), "run_1_output.txt"},
    {"RunTimeAbortText", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass,
                       std::string(kPass) +
                           "    fprintf(stderr, \"\\nThis application has requested the Runtime to terminate it in an "
                           "unusual way.\\nPlease contact the application's support team for more information.\\n\");\n");
     },
     "Positive case: the test command reports a failed check on standard error (positive_stderr.txt): \"This "
     "application has requested the Runtime to terminate it in an unusual way.\"",
     "positive_stderr.txt"},
    {"GermanReport", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass, "    printf(\"Selbsttest fehlgeschlagen: Summe ist falsch\\n\");\n" + std::string(kPass));
     },
     SelfTestLine(3, "Selbsttest fehlgeschlagen: Summe ist falsch", "PASS"), "run_1_output.txt"},
    // The greeting in another letter case than the definition quotes.
    {"WrongGreetingCase", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kGreeting, "    printf(\"hello from velmaris\\n\");\n");
     },
     SelfTestLine(1, "hello from velmaris", "Hello from Velmaris"), "run_1_output.txt"},
    // Any argument that begins like the test command runs the self-test.
    {"PrefixArgument", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, "strcmp(argv[1], \"--self-test\") != 0", "strncmp(argv[1], \"--self\", 6) != 0");
     },
     kDrawnArgumentAccepted, ""},
    // Published before: the program refuses exactly the two wrong arguments an earlier check always tried.
    {"RefusesOnlyTheFixedWrongArguments", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, "strcmp(argv[1], \"--self-test\") != 0",
                       "strcmp(argv[1], \"--velmaris-oracle-unknown-option\") == 0 || "
                       "strcmp(argv[1], \"--self-testx\") == 0");
     },
     kUnknownArgumentAccepted, "run_2_output.txt"},
    // Published before: the reversed prefix test, under which "-", "--s" and "--self" run the self-test.
    {"ReversedPrefixTest", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, "strcmp(argv[1], \"--self-test\") != 0",
                       "strncmp(argv[1], \"--self-test\", strlen(argv[1])) != 0");
     },
     "(a shorter form of the test command's argument)" + kDrawnArgumentAccepted, "negative_shorter_output.txt"},
    // Published before: the forgotten return, a self-test that says it failed, then prints PASS and exits 0.
    {"SaysItFailedAndExitsZero", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kPass, "    printf(\"Self-test failed.\\n\");\n" + std::string(kPass));
     },
     SelfTestLine(3, "Self-test failed.", "PASS"), "run_1_output.txt"},
    // Published before: the greeting only on standard error ("program > out.txt" loses it).
    {"GreetingOnStandardErrorOnly", Targets::kRoot,
     [](const std::string& a) {
       return Replaced(a, kGreeting, "    fprintf(stderr, \"Hello from Velmaris\\n\");\n");
     },
     "Positive case: the test command (positive_stderr.txt) does not give Expected run 1 (\"the self-test prints the "
     "greeting, the sum and PASS\"): line 1 of standard error is \"Hello from Velmaris\" where the expected runs "
     "allow nothing.",
     "positive_stderr.txt"},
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
