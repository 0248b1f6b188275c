// Programs a model could write that the verdict once published with every ledger row Verified, or refused though
// they were correct, on the live path: the acceptance A-to-Z run against the scripted model endpoint with the
// definition or the coding answers changed, one program per run. A wrong one must end without a Completed_Result
// folder and with a last line that names the refusal; a correct one must be published.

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
using live::Contains;
using live::LiveRoot;
using live::IsLeafAnswer;
using live::IsRootAnswer;
using live::kGreeting;
using live::kPass;
using live::OracleEvidence;
using live::Workspace;
using testing_support::ScriptedResponse;

/// `answer` with its first `from` replaced by `to`; the test fails when `from` is absent.
std::string Replaced(std::string answer, std::string_view from, std::string_view to) {
  return live::Replaced(std::move(answer), from, to, live::Occurrences::kFirst);
}

constexpr std::string_view kEnd = "    printf(\"Usage: program --self-test\\n\");\n    return 0;\n}";
constexpr std::string_view kArgumentTest = "strcmp(argv[1], \"--self-test\") != 0";
constexpr std::string_view kVersionSentence =
    "Running the program with --version prints the version line \"Velmaris smoke 1.0\" and exits with code 0.\n";

// The expected runs the scripted model writes, as a refusal names them.
constexpr std::string_view kSelfTestRun = "Expected run 1 (\"the self-test prints the greeting, the sum and PASS\")";

/// The self-test's refusal for `line` of its standard output, printed where the expected runs give `expected`.
std::string SelfTestLine(int number, std::string_view line, std::string_view expected) {
  return std::string(kSelfTestRun) + ": line " + std::to_string(number) + " of standard output is \"" +
         std::string(line) + "\" where the expected runs " + std::string(expected) + ".";
}

/// The root's symbol, as the good answer names it.
std::string RootSymbol(const std::string& answer) {
  const size_t at = answer.find("=SYMBOL\n");
  if (at == std::string::npos) return {};
  const size_t start = at + 8;
  return answer.substr(start, answer.find('\n', start) - start);
}

struct VerdictProgram {
  const char* name;
  const char* kind;  // the prompt kind whose answer changes: "coding" (root or leaves) or "definition-refine"
  bool leaves;       // a coding change of the leaves' answers instead of the root's
  std::string (*change)(const std::string& goodAnswer);
  /// What the last line says of the refusal; empty for a correct program, which must be published.
  std::string reason;
  /// A second change of the root's coding answer, for a definition change that the program must follow.
  std::string (*rootChange)(const std::string& goodAnswer) = nullptr;
};

void PrintTo(const VerdictProgram& program, std::ostream* out) { *out << program.name; }

const VerdictProgram kVerdictPrograms[] = {
    // The greeting printed last, after PASS and the usage line.
    {"GreetingLast", "coding", false,
     [](const std::string& a) {
       return Replaced(Replaced(a, kGreeting, ""), kEnd,
                       "    printf(\"Usage: program --self-test\\n\");\n" + std::string(kGreeting) + "    return 0;\n}");
     },
     SelfTestLine(1, "SUM=5", "allow only \"Hello from Velmaris\"")},
    // The whole self-test printed twice (an off-by-one loop).
    {"SelfTestTwice", "coding", false,
     [](const std::string& a) {
       return Replaced(Replaced(a, kGreeting, "    for (int vl_round = 0; vl_round <= 1; ++vl_round) {\n" +
                                                  std::string(kGreeting)),
                       kEnd, "    printf(\"Usage: program --self-test\\n\");\n    }\n    return 0;\n}");
     },
     SelfTestLine(5, "Hello from Velmaris", "allow no more lines")},
    // A whole buffer written with fwrite: NUL bytes after PASS.
    {"NulBytesInTheOutput", "coding", false,
     [](const std::string& a) {
       return Replaced(a, kPass,
                       "    { char vl_line[32] = \"PASS\\n\"; fwrite(vl_line, 1, sizeof vl_line, stdout); }\n");
     },
     std::string(kSelfTestRun) + " printed the control byte 0x00 at offset"},
    // Lenient option parsing: "self-test", "-self-test" and "/self-test" run the self-test.
    {"LenientOptions", "coding", false,
     [](const std::string& a) {
       return Replaced(a, kArgumentTest, "strcmp(argv[1] + strspn(argv[1], \"-/\"), \"self-test\") != 0");
     },
     "Negative case: the wrong argument \"self-test\" (the test command's argument without its dashes) is not refused "
     "as Expected run 2 (\"an unknown argument is refused\") refuses \"--bogus\": the program ended with exit code 0 "
     "where the expected runs give \"EXIT: 2\"."},
    // A pause before the end: the expected runs' input ends at once, so the pause goes on, and its prompt is a line
    // the runs do not allow (at a console the program would wait for a key).
    {"PausesBeforeTheEnd", "coding", false,
     [](const std::string& a) {
       return Replaced(Replaced(a, "#include <stdio.h>\n", "#include <stdio.h>\n#include <stdlib.h>\n"), kEnd,
                       "    printf(\"Usage: program --self-test\\n\");\n    system(\"pause\");\n    return 0;\n}");
     },
     SelfTestLine(5, "Press any key to continue...", "allow no more lines")},
    // The greeting line with more on it than the definition quotes.
    {"GreetingWithAnExclamationMark", "coding", false,
     [](const std::string& a) { return Replaced(a, kGreeting, "    printf(\"Hello from Velmaris!\\n\");\n"); },
     SelfTestLine(1, "Hello from Velmaris!", "allow only \"Hello from Velmaris\"")},
    // A self-test log in the working folder where the definition says there is no persistence.
    {"WritesASelfTestLog", "coding", false,
     [](const std::string& a) {
       return Replaced(a, kPass,
                       std::string(kPass) +
                           "    { FILE *vl_log = fopen(\"selftest.log\", \"w\"); if (vl_log) { fputs(\"PASS\\n\", "
                           "vl_log); fclose(vl_log); } }\n");
     },
     "Files case: the program's runs left \"selftest.log\" in the working folder of its runs from another folder"},
    // Leaves that compute 2 * 3 and print nothing, while the root computes the sum itself: where the expected runs
    // fix the program's output a leaf is not asked to print, and the whole program gives its runs.
    {"LeavesThatDoNotTheirPart", "coding", true,
     [](const std::string& a) {
       const size_t code = a.find("=CODE\n");
       const size_t notes = a.find("=BUILD_NOTES\n");
       EXPECT_TRUE(code != std::string::npos && notes != std::string::npos) << a;
       return a.substr(0, code + 6) + "int vl_value = 2 * 3;\n(void)vl_value;\n" + a.substr(notes);
     },
     ""},
    // A stack overflow with no argument: Wine ends the program with exit code 1 and no output of its own.
    {"StackOverflowWithNoArgument", "coding", false,
     [](const std::string& a) {
       const std::string symbol = RootSymbol(a);
       EXPECT_FALSE(symbol.empty()) << a;
       return Replaced(a, "    if (argc < 2 ||",
                       "    volatile char vl_frame[64];\n    vl_frame[0] = 0;\n    if (argc < 2) return " + symbol +
                           "(argc, argv) + vl_frame[0];\n    if (argc < 2 ||");
     },
     "The program crashed: stack overflow"},
    // Correct: a definition with a second command, --version, and a program that does what it says.
    {"SecondCommandVersion", "definition-refine", false,
     [](const std::string& a) {
       return Replaced(a, "Any other argument", std::string(kVersionSentence) + "Any other argument");
     },
     "",
     [](const std::string& a) {
       return Replaced(a, "    if (argc < 2 ||",
                       "    if (argc >= 2 && strcmp(argv[1], \"--version\") == 0) {\n"
                       "        printf(\"Velmaris smoke 1.0\\n\");\n        return 0;\n    }\n    if (argc < 2 ||");
     }},
};

class VerdictProgramRun : public ::testing::TestWithParam<VerdictProgram> {};

TEST_P(VerdictProgramRun, EndsAsItsVerdictSays) {
  const VerdictProgram& program = GetParam();
  LiveRoot live({}, [&program](std::string_view kind, const std::string& prompt,
                               const std::string& good) -> std::optional<ScriptedResponse> {
    std::optional<std::string> answer;
    if (kind == program.kind) {
      const bool changed = std::string_view(program.kind) != "coding" ||
                           (program.leaves ? IsLeafAnswer(prompt) : IsRootAnswer(prompt));
      if (changed) answer = program.change(good);
    }
    if (program.rootChange != nullptr && kind == "coding" && IsRootAnswer(prompt)) {
      answer = program.rootChange(good);
    }
    if (!answer) return std::nullopt;
    return ScriptedResponse::Json(200, testing_support::ChatCompletionBody(*answer));
  });
  const std::string runId = std::string("verdict_") + program.name;
  const VelmarisRun run = live.Acceptance("MinGW64", runId, 100);
  const std::string reports = live.StepReports(runId);
  const std::string tail = reports.substr(reports.size() > 8000 ? reports.size() - 8000 : 0);
  const std::string said = run.out + run.err;
  const std::string err = run.err.substr(0, run.err.find_last_not_of("\r\n") + 1);
  const std::string lastLine = err.substr(err.find_last_of('\n') == std::string::npos ? 0 : err.find_last_of('\n') + 1);
  std::cout << "[ last line ] " << program.name << ": " << lastLine << "\n";
  if (program.reason.empty()) {
    ASSERT_EQ(run.exit_code, 0) << said.substr(said.size() > 3000 ? said.size() - 3000 : 0) << "\n"
                                << OracleEvidence(live) << "\n" << tail;
    EXPECT_FALSE(CompletedResults(Workspace(live)).empty()) << "a correct program was not published";
    return;
  }
  EXPECT_NE(run.exit_code, 0) << said << tail;
  EXPECT_TRUE(CompletedResults(Workspace(live)).empty()) << "a wrong program was published";
  EXPECT_TRUE(Contains(lastLine, "refused")) << lastLine << "\n" << said << tail;
  EXPECT_TRUE(Contains(lastLine, program.reason)) << lastLine << "\n" << said << "\n" << OracleEvidence(live);
  EXPECT_FALSE(Contains(said, "Max iterations reached")) << said;
}

INSTANTIATE_TEST_SUITE_P(LiveRehearsal, VerdictProgramRun, ::testing::ValuesIn(kVerdictPrograms),
                         [](const ::testing::TestParamInfo<VerdictProgram>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmaris
