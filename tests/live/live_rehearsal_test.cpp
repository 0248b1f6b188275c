// The acceptance A-to-Z run with every stage routed to a live provider: LM Studio's route, pointed at the scripted
// model endpoint on a loopback port. No test providers: the program alone must take the brief from definition to
// a published, readiness-checked result whose executable runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "live_root.h"
#include "platform/confinement/exe_runner.h"
#include "support/endpoint_replies.h"

namespace velmaris {
namespace {

using namespace live;

struct LiveCase {
  const char* language;
  const char* runId;
  ScriptedModelMistakes mistakes;
  const char* exeName;
  unsigned machine;  // of the published executable's PE header
};

/// One acceptance run against the scripted endpoint, and everything a published, ready result must show.
void ExpectPublishedReadyResult(const LiveCase& c, LiveRoot& live, std::string& reports) {
  const VelmarisRun run = live.Acceptance(c.language, c.runId, 100);
  reports = live.StepReports(c.runId);
  std::string kinds;
  for (const auto& [kind, count] : live.endpoint.KindCounts()) kinds += kind + "=" + std::to_string(count) + " ";
  const std::string tail = reports.substr(reports.size() > 12000 ? reports.size() - 12000 : 0);
  // The run's time, reported whatever the outcome: orchestration, tool chain and the endpoint (which answers at once).
  const std::string timing = live.sandbox.Read("timing.txt");
  std::cout << "[ timing ] " << c.language << " TotalSeconds=" << ConfigValue(timing, "TotalSeconds")
            << " ToolchainSeconds=" << ConfigValue(timing, "ToolchainSeconds")
            << " EndpointSeconds=" << live.endpoint.AnsweringSeconds() << " Prompts: " << kinds << "\n";
  // The run's own last words and the oracle's evidence first: a log that keeps only the head still shows why.
  const std::string said = run.out + run.err;
  ASSERT_EQ(run.exit_code, 0) << said.substr(said.size() > 3000 ? said.size() - 3000 : 0) << "\n"
                              << OracleEvidence(live) << "\n" << kinds << "\n" << tail;
  EXPECT_TRUE(live.endpoint.UnknownPrompts().empty()) << live.endpoint.UnknownPrompts().front();
  EXPECT_TRUE(Contains(reports, "Acceptance A-to-Z workflow completed with readiness Ready=Yes.")) << tail;

  // A step report for every supervised action, numbered without gaps, through every stage of the workflow.
  std::vector<std::string> steps;
  for (const auto& entry : fs::directory_iterator(live.RunFolder(c.runId))) {
    if (entry.path().filename().string().rfind("step_", 0) == 0) steps.push_back(entry.path().filename().string());
  }
  std::sort(steps.begin(), steps.end());
  for (size_t i = 0; i < steps.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "step_%03zu_", i + 1);
    EXPECT_EQ(steps[i].rfind(number, 0), 0u) << steps[i];
  }
  for (const char* action : {"definition_refine", "definition_approve", "structure_generate", "structure_approve",
                             "graph_init", "stubs_force-round", "graph_verify-level", "graph_freeze", "todos_prepare",
                             "todos_implement", "todos_approve", "todos_mark-complete", "readiness_check",
                             "acceptance_a2z"}) {
    EXPECT_TRUE(Contains(reports, std::string("_") + action + ".md")) << "no step report of " << action;
  }

  // Readiness with provider-origin evidence, every registry row completed.
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  // The expected runs cost one request, made once the structure was accepted, and are kept with the structure.
  EXPECT_EQ(live.endpoint.KindCounts()["expected-runs"], 1) << kinds;
  EXPECT_TRUE(Contains(Slurp(workspace / "20_Structure" / "26_Expected_Runs.txt"), "RUN 1: the self-test prints"));
  const std::string readiness = Slurp(workspace / "37_Readiness" / "37_90_Readiness_Runtime.cfg");
  EXPECT_EQ(ConfigValue(readiness, "Ready"), "Yes") << readiness;
  const std::string oracle = Slurp(workspace / "70_Readiness" / "IndependentBehavior" / "IndependentOracle.cfg");
  EXPECT_EQ(ConfigValue(oracle, "OracleStatus"), "Passed") << oracle;
  EXPECT_TRUE(Contains(oracle, "CandidateOrigin=Provider")) << oracle;
  EXPECT_EQ(ConfigValue(Slurp(workspace / "70_Readiness" / "QualityReceipt.cfg"), "Ready"), "Yes");
  std::istringstream registry(Slurp(workspace / "31_StubRegistry" / "31_00_Stub_Registry.csv"));
  std::string row;
  std::getline(registry, row);
  int rows = 0;
  for (; std::getline(registry, row); ++rows) {
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    ASSERT_GT(fields.size(), 23u) << row;
    EXPECT_EQ(fields[23], "Completed") << row;
  }
  EXPECT_GT(rows, 1);

  // Every stage's board approved, the Todos board once its last target was complete; coordinators below the root
  // were proved with the rest of the program before the root existed.
  for (const char* stage : {"Definition", "Structure", "Stubs", "Todos"}) {
    bool approved = false;
    const fs::path reviews = workspace / "90_Logs" / "BoardReviews" / stage;
    if (fs::exists(reviews)) {
      for (const auto& entry : fs::recursive_directory_iterator(reviews)) {
        approved = approved || (entry.path().filename().string().find("_aggregate.md") != std::string::npos &&
                                Contains(Slurp(entry.path()), "Verdict: Approve"));
      }
    }
    EXPECT_TRUE(approved) << "no approving " << stage << " board review";
  }
  bool coordinatorProved = false;
  for (const auto& entry : fs::recursive_directory_iterator(workspace / "35_Completion" / "Attempts")) {
    coordinatorProved = coordinatorProved || (entry.path().filename() == "test_stdout.txt" &&
                                              Contains(Slurp(entry.path()), "VELMARIS_COORDINATOR_PROBE=PASS"));
  }
  EXPECT_TRUE(coordinatorProved);
  // The scripted leaves print with printf as models do, where the expected runs fix standard output: each such leaf
  // is refused by its own probe, naming the run, and never only once the whole program runs.
  bool leafRefusedAtTheLeaf = false;
  for (const auto& entry : fs::recursive_directory_iterator(workspace / "35_Completion" / "Attempts")) {
    leafRefusedAtTheLeaf = leafRefusedAtTheLeaf ||
                           (entry.path().filename() == "test_stderr.txt" &&
                            Contains(Slurp(entry.path()), "The procedure prints on standard output, which Expected run "
                                                          "1 (\"the self-test prints the greeting, the sum and PASS\") "
                                                          "fixes whole"));
  }
  EXPECT_TRUE(leafRefusedAtTheLeaf);
  EXPECT_FALSE(Contains(reports, "Expected run 1 (\"the self-test prints the greeting, the sum and PASS\"): line"))
      << tail;

  // The published result: a real PE program of the chosen width that greets, adds and passes under Wine.
  const fs::path result = CompletedResult(workspace);
  ASSERT_FALSE(result.empty()) << "no Completed_Result_NNN beside " << workspace;
  EXPECT_TRUE(Contains(Slurp(result / "final_verification.txt"), "Published C result verification passed."));
  const fs::path exe = result / "Build" / c.exeName;
  // A host whose kernel refuses 32-bit programs builds MINGW32 projects with the 64-bit compiler.
  std::string why32;
  const unsigned machine = c.machine == 0x14C && !ExeRunnerRuns32Bit(why32) ? 0x8664u : c.machine;
  EXPECT_EQ(PeMachine(Slurp(exe)), machine) << exe << " " << why32;
  const VelmarisRun selfTest = RunPublished(live, exe, "--self-test");
  EXPECT_EQ(selfTest.exit_code, 0) << selfTest.out << selfTest.err;
  EXPECT_TRUE(Contains(selfTest.out, "Hello from Velmaris")) << selfTest.out << selfTest.err;
  EXPECT_TRUE(Contains(selfTest.out, "PASS")) << selfTest.out << selfTest.err;

}

void PrintTo(const LiveCase& c, std::ostream* out) { *out << c.language; }

class LanguageRun : public ::testing::TestWithParam<LiveCase> {};

// Each width of the preset: the whole run publishes a ready program of that width.
TEST_P(LanguageRun, PublishesAReadyResult) {
  LiveRoot live;
  std::string reports;
  ExpectPublishedReadyResult(GetParam(), live, reports);
}

INSTANTIATE_TEST_SUITE_P(LiveRehearsal, LanguageRun,
                         ::testing::Values(LiveCase{"MinGW32", "live32", {}, "main32.exe", 0x14C},
                                           LiveCase{"MinGW64", "live64", {}, "main64.exe", 0x8664}),
                         [](const ::testing::TestParamInfo<LiveCase>& info) {
                           return std::string(info.param.language);
                         });

TEST(LiveRehearsal, ABrokenBuildAndABoardRejectionAreRepairedIntoTheSameResult) {
  ScriptedModelMistakes mistakes;
  mistakes.brokenFirstCode = true;
  mistakes.firstDefinitionBoardRejects = true;
  LiveRoot live(mistakes);
  std::string reports;
  ExpectPublishedReadyResult({"MinGW32", "live32_rework", mistakes, "main32.exe", 0x14C}, live, reports);

  // The rejection: the Definition board's aggregate says Reject, the definition is refined again with the
  // feedback and the next review approves.
  EXPECT_EQ(live.endpoint.KindCounts()["definition-refine"], 2);
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  bool rejected = false;
  for (const auto& entry : fs::recursive_directory_iterator(workspace / "90_Logs" / "BoardReviews" / "Definition")) {
    rejected = rejected || (entry.is_regular_file() && Contains(Slurp(entry.path()), "Verdict: Reject"));
  }
  EXPECT_TRUE(rejected);
  EXPECT_TRUE(Contains(reports, "Approved description saved.")) << reports.substr(0, 4000);

  // The repair: an implement step's report names the attempt folder that kept the build errors of the broken
  // first answer for the try that repaired it.
  const std::string lead = "- Attempt folder: ";
  bool repaired = false;
  for (size_t at = reports.find(lead); at != std::string::npos && !repaired; at = reports.find(lead, at + 1)) {
    const std::string folder = reports.substr(at + lead.size(), reports.find_first_of("\r\n", at) - at - lead.size());
    repaired = fs::exists(fs::path(folder) / "build_error_attempt_01.txt");
  }
  EXPECT_TRUE(repaired);
}

/// A first answer that is no answer, or a verdict in another language, and what the run must make of it: the answer
/// is asked again (or read as written), never stored, and the run publishes.
struct FirstAnswerCase {
  const char* name;
  const char* kind;     // the scripted endpoint's kind of request whose first answer this is
  const char* only;     // a text the prompt must hold for the answer to be given (empty: any prompt of the kind)
  const char* answer;   // the first answer
  int kindCount;        // how many prompts of the kind the run asks at least
};

void PrintTo(const FirstAnswerCase& c, std::ostream* out) { *out << c.name; }

const FirstAnswerCase kFirstAnswers[] = {
    // A refusal as the first definition answer: asked again, the second answer is the definition.
    {"DefinitionRefusedOnce", "definition-refine", "", "I can't help with that.\n", 2},
    // A board member rejects the first definition in Spanish: a rejection whose reason reaches the rework.
    {"SpanishRejection", "board-expert", "Review the current Definition stage result",
     "===VERDICT===\nRechazado\n===SUMMARY===\nLa definici\xC3\xB3n no dice con qu\xC3\xA9 c\xC3\xB3" "digo termina "
     "--self-test.\n===IMPROVEMENTS===\n- Indicar que --self-test termina con el c\xC3\xB3" "digo 0 despu\xC3\xA9s de "
     "imprimir PASS.\n",
     2},
};

class FirstAnswerRun : public ::testing::TestWithParam<FirstAnswerCase> {};

TEST_P(FirstAnswerRun, IsAskedAgainOrReadAsWrittenAndTheRunPublishes) {
  const FirstAnswerCase& c = GetParam();
  auto given = std::make_shared<bool>(false);
  auto reworkPrompts = std::make_shared<std::vector<std::string>>();
  LiveRoot live({}, [&c, given, reworkPrompts](std::string_view kind, const std::string& prompt,
                                               const std::string&) -> std::optional<testing_support::ScriptedResponse> {
    if (kind == "definition-refine" && Contains(prompt, "Board rework guidance:")) reworkPrompts->push_back(prompt);
    if (*given || kind != c.kind || !Contains(prompt, c.only)) return std::nullopt;
    *given = true;
    return testing_support::ScriptedResponse::Json(200, testing_support::ChatCompletionBody(c.answer));
  });
  std::string reports;
  const std::string runId = std::string("first_answer_") + c.name;
  ExpectPublishedReadyResult({"MinGW64", runId.c_str(), {}, "main64.exe", 0x8664}, live, reports);
  EXPECT_TRUE(*given);
  EXPECT_GE(live.endpoint.KindCounts()[c.kind], c.kindCount);
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  // The first answer became no definition, no ledger row and no verdict that was asked again.
  for (const fs::path& file : {workspace / "10_Definition" / "11_AI_Refined_Description.txt",
                               workspace / "10_Definition" / "12_Approved_Description.txt",
                               workspace / "30_Requirements" / "AcceptanceLedger.csv"}) {
    EXPECT_FALSE(Contains(Slurp(file), "I can't help")) << file;
  }
  if (std::string(c.name) == "SpanishRejection") {
    bool rejected = false;
    bool askedAgain = false;
    for (const auto& entry : fs::recursive_directory_iterator(workspace / "90_Logs" / "BoardReviews" / "Definition")) {
      rejected = rejected || (entry.path().filename().string().find("_aggregate.md") != std::string::npos &&
                              Contains(Slurp(entry.path()), "Verdict: Reject"));
      askedAgain = askedAgain || entry.path().filename().string().find("_again.md") != std::string::npos;
    }
    EXPECT_TRUE(rejected);
    EXPECT_FALSE(askedAgain) << "the Spanish rejection was read the first time";
    ASSERT_FALSE(reworkPrompts->empty());
    EXPECT_TRUE(Contains(reworkPrompts->front(), "Indicar que --self-test termina con el c\xC3\xB3" "digo 0"))
        << reworkPrompts->front();
  }
}

INSTANTIATE_TEST_SUITE_P(LiveRehearsal, FirstAnswerRun, ::testing::ValuesIn(kFirstAnswers),
                         [](const ::testing::TestParamInfo<FirstAnswerCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LiveRehearsal, AProgramThatPrintsFailForAnInputIsPublished) {
  // The definition quotes "PASS" or "FAIL" as the grade the program prints per score, and an error text for a score
  // out of range; the correct program prints "grade(42) = FAIL" and that error text in its self-test.
  LiveRoot live({}, [](std::string_view kind, const std::string& prompt,
                       const std::string& good) -> std::optional<testing_support::ScriptedResponse> {
    std::string answer = good;
    if (kind == "definition-refine" || (kind == "board-rework" && Contains(good, "Usage: program"))) {
      answer += "For each of the scores 42 and 75 the self-test prints its grade, \"PASS\" or \"FAIL\": it prints "
                "\"grade(42) = FAIL\" and \"grade(75) = PASS\".\n"
                "A score out of range makes the self-test print \"ERROR: score 150 out of range\".\n";
    } else if (kind == "expected-runs") {
      // The runs a careful model writes for that definition: the grades and the error text in the self-test's lines.
      const size_t at = answer.find("| PASS\n");
      if (at == std::string::npos) return std::nullopt;
      answer.insert(at + 7, "| grade(42) = FAIL\n| grade(75) = PASS\n| ERROR: score 150 out of range\n");
    } else if (kind == "coding" && Contains(prompt, "MODE must be exactly: ReplaceFile")) {
      const std::string pass = "    printf(\"PASS\\n\");\n";
      const size_t at = answer.find(pass);
      if (at == std::string::npos) return std::nullopt;
      answer.insert(at + pass.size(),
                    "    {\n        const int scores[] = {42, 75, 150};\n        int i;\n"
                    "        for (i = 0; i < 3; ++i) {\n"
                    "            if (scores[i] > 100) printf(\"ERROR: score %d out of range\\n\", scores[i]);\n"
                    "            else printf(\"grade(%d) = %s\\n\", scores[i],\n"
                    "                        scores[i] >= 50 ? \"PASS\" : \"FAIL\");\n"
                    "        }\n    }\n");
    } else {
      return std::nullopt;
    }
    return testing_support::ScriptedResponse::Json(200, testing_support::ChatCompletionBody(answer));
  });
  std::string reports;
  ExpectPublishedReadyResult({"MinGW64", "live64_grades", {}, "main64.exe", 0x8664}, live, reports);
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  const std::string ledger = Slurp(workspace / "30_Requirements" / "AcceptanceLedger.csv");
  EXPECT_TRUE(Contains(ledger, "grade(42) = FAIL")) << ledger;
  EXPECT_TRUE(Contains(ledger, "out of range")) << ledger;
  EXPECT_FALSE(Contains(ledger, "Pending")) << ledger;
  EXPECT_FALSE(Contains(ledger, "Blocked")) << ledger;
}

TEST(LiveRehearsal, AProgramWhoseSummaryCountsNoFailuresIsPublished) {
  // A self-test summary that counts its failures and errors at zero, in several word orders, or denies them, is
  // output.
  LiveRoot live({}, [](std::string_view kind, const std::string& prompt,
                       const std::string& good) -> std::optional<testing_support::ScriptedResponse> {
    std::string answer = good;
    if (kind == "expected-runs") {
      // The summary lines stand in the self-test's expected output, as the program prints them.
      const size_t at = answer.find("| PASS\n");
      if (at == std::string::npos) return std::nullopt;
      answer.insert(at + 7, "| FAILED TESTS: 0\n| FAIL count: 0\n| ERROR COUNT: 0\n| Error: none\n"
                            "| Failed attempts: 0\n| Exception: none\n| 0/3 checks failed\n| Abort: no\n");
      return testing_support::ScriptedResponse::Json(200, testing_support::ChatCompletionBody(answer));
    }
    if (kind != "coding" || !Contains(prompt, "MODE must be exactly: ReplaceFile")) return std::nullopt;
    const std::string pass = "    printf(\"PASS\\n\");\n";
    const size_t at = answer.find(pass);
    if (at == std::string::npos) return std::nullopt;
    answer.insert(at + pass.size(),
                  "    printf(\"FAILED TESTS: 0\\nFAIL count: 0\\nERROR COUNT: 0\\nError: none\\n\");\n"
                  "    printf(\"Failed attempts: 0\\nException: none\\n0/3 checks failed\\nAbort: no\\n\");\n");
    return testing_support::ScriptedResponse::Json(200, testing_support::ChatCompletionBody(answer));
  });
  std::string reports;
  ExpectPublishedReadyResult({"MinGW64", "live64_zero_counts", {}, "main64.exe", 0x8664}, live, reports);
  const std::string whole =
      Slurp(Workspace(live) / "70_Readiness" / "IndependentBehavior" / "integration_output.txt");
  EXPECT_TRUE(Contains(whole, "FAILED TESTS: 0")) << whole;
  EXPECT_TRUE(Contains(whole, "Failed attempts: 0")) << whole;
}

/// The expected runs of the program whose self-test holds every kind of correct output at once, as a model writes
/// them: a Markdown heading above each run, the varying values as patterns, held-back runs with a far value and a
/// longer input. `ids` are the requirement rows the self-test's run shows, `first` the first of them.
std::string EveryClassRuns(const std::string& ids, const std::string& first) {
  std::string selfTest = "| Hello from Velmaris\n| Today is {{DATE}}\n| Run id: {{HEX}}\n"
                         "| Contr\xC3\xB4le : 2 + 3 = 5\n| SUM=5\n";
  for (int line = 1; line <= 500; ++line) selfTest += "| Line " + std::to_string(line) + " of 500\n";
  selfTest += "| PASS\n| Usage: program --self-test\n";
  const auto run = [](int number, const std::string& title, const std::string& body) {
    return "## Run " + std::to_string(number) + "\n\nRUN " + std::to_string(number) + ": " + title + "\n" + body +
           "END RUN\n\n";
  };
  const std::string shows = "SHOWS: " + first + "\n";
  return "FILES: none\n\n" +
         run(1, "the self-test prints the greeting, the sum and PASS",
             "SHOWS: " + ids + "\nARGS: --self-test\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n" + selfTest +
                 "STDERR EXACTLY:\n| note: checking the sum\n| note: sum checked\n") +
         run(2, "an unknown argument is refused",
             shows + "ARGS: --bogus\nINPUT: none\nREFUSED ARGUMENT\nEXIT: 2\nSTDOUT EXACTLY:\n"
                     "| Usage: program --self-test\n") +
         run(3, "no argument prints the usage line",
             shows + "ARGS:\nINPUT: none\nEXIT: 2\nSTDOUT EXACTLY:\n| Usage: program --self-test\n") +
         run(4, "the square of 3",
             shows + "ARGS: --square 3\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n| 3 squared is 9\n") +
         run(5, "the square of 12",
             shows + "ARGS: --square 12\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n| 12 squared is 144\n") +
         run(6, "two lines in capitals",
             shows + "ARGS: --upper\nINPUT:\n| hello\n| Velmaris\nEXIT: 0\nSTDOUT EXACTLY:\n| HELLO\n| VELMARIS\n") +
         "### Held-back runs (never shown to the programmer)\n\n" +
         run(7, "a far value", shows + "ARGS: --square 100000\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n"
                                       "| 100000 squared is 10000000000\n") +
         run(8, "zero", shows + "ARGS: --square 0\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n| 0 squared is 0\n") +
         run(9, "five lines in capitals",
             shows + "ARGS: --upper\nINPUT:\n| one\n| two\n| three\n| four\n| five\nEXIT: 0\nSTDOUT EXACTLY:\n"
                     "| ONE\n| TWO\n| THREE\n| FOUR\n| FIVE\n");
}

TEST(LiveRehearsal, AProgramWithEveryKindOfCorrectOutputIsPublished) {
  // One definition whose program prints, at once, what correct programs print and checks once refused: a date in
  // words and a random id (patterns in the runs), notes on standard error between its lines, UTF-8 text, a console
  // title, a self-test of more than 500 lines; its runs carry a Markdown heading above each run, and held-back runs
  // give a value far from the shown ones and a filter more input lines than any shown run.
  LiveRoot live({}, [](std::string_view kind, const std::string& prompt,
                       const std::string& good) -> std::optional<testing_support::ScriptedResponse> {
    std::string answer = good;
    if (kind == "definition-refine" || (kind == "board-rework" && Contains(good, "Usage: program"))) {
      answer = Replaced(answer, "It has exactly one feature, one command, one flow, and one subsystem",
                        "It has one feature, one flow and one subsystem");
      answer = Replaced(answer, "Command: --self-test\n",
                        "Command: --self-test\nCommand: --square\nCommand: --upper\n");
      answer += "At a console the self-test sets the window title to \"Velmaris self-test\".\n"
                "After the greeting it prints today's date in words, such as \"Today is Thursday, 17 December "
                "2026\", then a random run id of eight hexadecimal digits, such as \"Run id: 0badf00d\", which "
                "differs from run to run.\n"
                "It then prints the French line \"Contr\xC3\xB4le : 2 + 3 = 5\".\n"
                "Just before SUM=5 it prints \"note: checking the sum\" on standard error, and just after it \"note: "
                "sum checked\" on standard error.\n"
                "After SUM=5 it prints 500 numbered lines, \"Line 1 of 500\" to \"Line 500 of 500\", then PASS.\n"
                "`--square N` prints \"N squared is M\", M being N times N, for a whole number N from 0 to 1000000, "
                "and exits with code 0.\n"
                "`--upper` reads lines from standard input until it ends, prints each in capitals and exits with "
                "code 0.\n";
    } else if (kind == "structure") {
      answer = Replaced(answer, "===COMMANDS===\n--self-test\n", "===COMMANDS===\n--self-test\n--square\n--upper\n");
    } else if (kind == "expected-runs") {
      const size_t shows = good.find("SHOWS: ");
      if (shows == std::string::npos) return std::nullopt;
      const std::string ids = good.substr(shows + 7, good.find('\n', shows) - shows - 7);
      answer = EveryClassRuns(ids, ids.substr(0, 10));
    } else if (kind == "coding" && IsRootAnswer(prompt)) {
      answer = Replaced(answer, "#include <string.h>\n",
                        "#include <string.h>\n#include <stdlib.h>\n#include <ctype.h>\n#include <time.h>\n"
                        "#include <windows.h>\n");
      answer = Replaced(answer, "    int sum;\n",
                        "    int sum;\n"
                        "    if (argc == 3 && strcmp(argv[1], \"--square\") == 0) {\n"
                        "        long long n = atoll(argv[2]);\n"
                        "        printf(\"%lld squared is %lld\\n\", n, n * n);\n        return 0;\n    }\n"
                        "    if (argc == 2 && strcmp(argv[1], \"--upper\") == 0) {\n        char line[4096];\n"
                        "        while (fgets(line, sizeof line, stdin) != NULL) {\n            char *c;\n"
                        "            for (c = line; *c != '\\0'; ++c) *c = (char)toupper((unsigned char)*c);\n"
                        "            fputs(line, stdout);\n        }\n        return 0;\n    }\n");
      answer = Replaced(answer, kGreeting,
                        std::string(kGreeting) +
                            "    SetConsoleTitleA(\"Velmaris self-test\");\n    {\n"
                            "        static const char *days[] = {\"Sunday\", \"Monday\", \"Tuesday\", \"Wednesday\", "
                            "\"Thursday\", \"Friday\", \"Saturday\"};\n"
                            "        static const char *months[] = {\"January\", \"February\", \"March\", \"April\", "
                            "\"May\", \"June\", \"July\", \"August\", \"September\", \"October\", \"November\", "
                            "\"December\"};\n"
                            "        time_t now = time(NULL);\n        struct tm *today = localtime(&now);\n"
                            "        printf(\"Today is %s, %d %s %d\\n\", days[today->tm_wday], today->tm_mday, "
                            "months[today->tm_mon], today->tm_year + 1900);\n"
                            "        srand((unsigned)now ^ (unsigned)GetCurrentProcessId() ^ "
                            "(unsigned)GetTickCount());\n"
                            "        printf(\"Run id: %04x%04x\\n\", rand() & 0xFFFF, rand() & 0xFFFF);\n    }\n"
                            "    printf(\"Contr\xC3\xB4le : 2 + 3 = 5\\n\");\n");
      answer = Replaced(answer, "    printf(\"SUM=%d\\n\", sum);\n",
                        "    fflush(stdout);\n    fprintf(stderr, \"note: checking the sum\\n\");\n"
                        "    printf(\"SUM=%d\\n\", sum);\n    fflush(stdout);\n"
                        "    fprintf(stderr, \"note: sum checked\\n\");\n");
      answer = Replaced(answer, kPass,
                        "    {\n        int line;\n"
                        "        for (line = 1; line <= 500; ++line) printf(\"Line %d of 500\\n\", line);\n    }\n" +
                            std::string(kPass),
                        Occurrences::kFirst);
    } else {
      return std::nullopt;
    }
    return testing_support::ScriptedResponse::Json(200, testing_support::ChatCompletionBody(answer));
  });
  std::string reports;
  ExpectPublishedReadyResult({"MinGW64", "live64_every_class", {}, "main64.exe", 0x8664}, live, reports);
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty());
  // The headings were read as decoration and the held-back runs as held back: the far value and the longer input
  // are judged, never shown.
  const std::string shown = Slurp(workspace / "20_Structure" / "26_Expected_Runs.txt");
  const std::string heldBack = Slurp(workspace / "20_Structure" / "26_Held_Back_Runs.txt");
  EXPECT_TRUE(Contains(shown, "{{DATE}}")) << shown;
  EXPECT_FALSE(Contains(shown, "100000")) << shown;
  EXPECT_TRUE(Contains(heldBack, "100000 squared is 10000000000")) << heldBack;
  EXPECT_TRUE(Contains(heldBack, "FIVE")) << heldBack;
  const std::string whole =
      Slurp(workspace / "70_Readiness" / "IndependentBehavior" / "integration_output.txt");
  EXPECT_TRUE(Contains(whole, "Line 500 of 500")) << whole.substr(0, 2000);
}

}  // namespace
}  // namespace velmaris
