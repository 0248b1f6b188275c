#include "definition/expected_runs_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "definition/definition_stage.h"
#include "definition/expected_runs.h"
#include "definition/structure_brief.h"
#include "definition/structure_stage.h"
#include "providers/provider_dispatch.h"
#include "providers/test_provider.h"
#include "stubs/acceptance_ledger.h"
#include "foundation/text_helpers.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kApproved = "10_Definition/12_Approved_Description.txt";
constexpr const char* kRuns = "20_Structure/26_Expected_Runs.txt";
constexpr const char* kHeldBack = "20_Structure/26_Held_Back_Runs.txt";
constexpr const char* kKept = "20_Structure/expected_runs_answer.refused.txt";

bool IsExpectedRunsPrompt(std::string_view prompt) {
  return prompt.find("Write the expected runs of the program") != std::string_view::npos;
}

/// The structure answered by the test provider; each expected-runs request by the next of `answers` (the last
/// again once they run out), its prompt kept.
struct ScriptedRuns {
  std::vector<std::string> answers;
  std::vector<std::string> prompts;
  ScriptedRuns() {
    detail::SetScriptedProvider(
        [this](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
          if (!IsExpectedRunsPrompt(prompt)) {
            result = FixtureProviderAnswer(prompt);
            return 0;
          }
          prompts.emplace_back(prompt);
          result = answers[std::min(prompts.size(), answers.size()) - 1];
          return 0;
        });
  }
  ~ScriptedRuns() { detail::SetScriptedProvider({}); }
};

/// A MinGW64 project whose approved definition and test-provider structure give the rows REQ-000001 (the
/// definition's line) to REQ-000009 (the structure items).
void MakeProject(const StageProject& project) {
  InstallRequirementRows();
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write(kApproved, "A tool that adds numbers; --self-test prints \"SUM=5\".");
}

/// The runs of an answer as they are stored: parsed against the open project, written back in the file's form.
std::string Canonical(const std::string& answer) {
  return FormatExpectedRuns(ParseExpectedRuns(answer, ProjectExpectedRunsContext()));
}

const std::string kAllRows =
    "REQ-000001 REQ-000002 REQ-000003 REQ-000004 REQ-000005 REQ-000006 REQ-000007 REQ-000008 REQ-000009";

std::string SelfTestRun(const std::string& shows, const std::string& line) {
  return "RUN 1: the self-test passes\nSHOWS: " + shows +
         "\nARGS: --self-test\nINPUT: none\nEXIT: 0\n"
         "STDOUT EXACTLY:\n| " +
         line + "\nEND RUN\n";
}

TEST(ObtainExpectedRuns, TheTestProviderAnswerIsStoredAfterTheStructure) {
  StageProject project;
  MakeProject(project);
  std::vector<std::string> prompts;
  detail::SetScriptedProvider([&](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
    prompts.emplace_back(prompt);
    result = FixtureProviderAnswer(prompt);
    return 0;
  });
  std::string message;
  const bool generated = GenerateStructure(message, "");
  detail::SetScriptedProvider({});
  ASSERT_TRUE(generated) << message;
  EXPECT_EQ(message, "Structure files generated with Test Provider. Expected runs written with Test Provider.");
  ASSERT_EQ(prompts.size(), 2u) << "one request more than the structure's";
  const std::string& prompt = prompts[1];
  for (const char* part :
       {"Commands the definition names", "--self-test\r\n--help\r\n",
        "REQ-000001: A tool that adds numbers; --self-test prints \"SUM=5\".", "REQ-000008: --self-test",
        "REQ-000009: --help", "Approved definition:\r\nA tool that adds numbers", "no placeholder such as <n>",
        "FILES: none first",
        // The held-back runs in the same answer, and what a run may say besides its lines.
        "write a line \"HELD-BACK RUNS:\" and then the held-back runs",
        "at least one held-back run that gives it values none of the runs above uses",
        "\r\nHELD-BACK RUNS:\r\n\r\nRUN 3: ", "ENV: NAME=value", "{{DATE}} (a date", "{{TIME}}", "{{DATETIME}}", "{{NUMBER}}",
        "{{HEX}}", "{{UUID}}", "INPUT: none (standard input is empty and ends at once",
        "The run of the test argument gives STDOUT EXACTLY:", "where it leaves them free",
        // Held-back runs that catch a program right only for the shown values.
        "at least ten times the largest shown value", "more input lines than any run above"}) {
    EXPECT_NE(prompt.find(part), std::string::npos) << part;
  }
  ExpectedRunsParse parsed;
  ASSERT_TRUE(LoadProjectExpectedRuns(parsed)) << parsed.error;
  ASSERT_EQ(parsed.runs.size(), 1u);
  EXPECT_EQ(parsed.runs[0].requirementIds.size(), 9u);
  EXPECT_EQ(project.Read(kRuns).substr(0, 29), "RUN 1: the self-test passes\r\n");
}

// An answer that does not parse, refuses (in any language) or leaves rows unshown is asked again with what is
// wrong, at most twice more; it is never stored unless it parses (the runs on disk stay as they were), and the stop
// names the fault and the kept answer.
TEST(ObtainExpectedRuns, AnAnswerThatCannotBeUsedIsAskedAgainThenStopsByName) {
  const std::string good = SelfTestRun(kAllRows, "SUM=5");
  const struct {
    const char* name;
    std::vector<std::string> answers;
    size_t requests;
    bool stored;
    std::vector<std::string> againHolds;  // in the second prompt
    std::string message;                  // the runs' part of the stage message; "<kept>" for the kept file
  } cases[] = {
      {"placeholder, then good",
       {SelfTestRun(kAllRows, "SUM=<n>"), good},
       2,
       true,
       {"Your previous answer could not be read as expected runs:\r\nLine 7: the line \"SUM=<n>\" holds the "
        "placeholder \"<n>\"; write the exact text the program prints"},
       "Expected runs written with Test Provider."},
      {"two faulty lines, then good",
       {SelfTestRun(kAllRows, "SUM=<n>") + "\nRUN 2: the total\nSHOWS: REQ-000001\nARGS: --self-test\nINPUT:\n| 1\n"
        "EXIT: 0\nSTDOUT EXACTLY:\n| Total: ...\nEND RUN\n",
        good},
       2,
       true,
       {"Your previous answer could not be read as expected runs:\r\nLine 7: the line \"SUM=<n>\"",
        "varies.\r\nLine 17: the line \"Total: ...\" holds an ellipsis; write every line as the program prints it.\r\n"
        "Answer again with all the expected runs in the form above, every line named here "
        "corrected."},
       "Expected runs written with Test Provider."},
      {"unknown command, then good",
       {good + "RUN 2: lists\nSHOWS: REQ-000001\nARGS: --list\nEXIT: 0\nEND RUN\n", good},
       2,
       true,
       {"names a command the definition does not name: \"--list\""},
       "Expected runs written with Test Provider."},
      {"prose three times",
       {"Here are the runs: the tool prints SUM=5."},
       3,
       false,
       {"Line 1: \"Here are the runs: the tool prints SUM=5.\" stands outside a run"},
       "Expected runs failed, so no expected runs were stored. The answer does not read as expected runs: Line 1: "
       "\"Here are the runs: the tool prints SUM=5.\" stands outside a run; a run starts with \"RUN <number>: "
       "<title>\". Raw answer: <kept>. <left>"},
      {"English refusal",
       {"I can't help with that."},
       3,
       false,
       {"Your previous answer declined the request."},
       "Expected runs failed, so no expected runs were stored. The expected-runs provider refused the request: \"I "
       "can't help with that.\". Raw answer: <kept>. <left>"},
      {"rows left out",
       {SelfTestRun("REQ-000001 REQ-000002", "SUM=5")},
       3,
       true,
       {"no run shows the requirement rows REQ-000003 (\"Parse input\"), REQ-000004"},
       "Expected runs are incomplete: no expected run shows the requirement rows REQ-000003 (\"Parse input\"), "
       "REQ-000004 (\"Validate state\"), REQ-000005 (\"Execute operation\"), REQ-000006 (\"Core engine\"), "
       "REQ-000007 (\"Diagnostics\"), REQ-000008 (\"--self-test\") and REQ-000009 (\"--help\"). The runs were stored "
       "in <runs>; add a run that "
       "shows each of them there, or run the structure stage again."},
  };
  for (const auto& c : cases) {
    StageProject project;
    MakeProject(project);
    project.Write(kRuns, "stale runs of an earlier structure\r\n");
    ScriptedRuns scripted;
    scripted.answers = c.answers;
    std::string message;
    const bool generated = GenerateStructure(message, "");
    EXPECT_EQ(generated, c.stored && c.requests < 3) << c.name;
    ASSERT_EQ(scripted.prompts.size(), c.requests) << c.name;
    for (const std::string& part : c.againHolds) {
      EXPECT_NE(scripted.prompts[1].find(part), std::string::npos) << c.name << ": " << scripted.prompts[1];
    }
    // A stop starts with the runs' failure and ends with the way on; the lists' own sentence comes last.
    std::string expected =
        generated ? "Structure files generated with Test Provider. " + c.message
                  : "The structure stage stopped at its expected runs. " + c.message + " " + ExpectedRunsWayOn() +
                        " Structure files generated with Test Provider.";
    expected = ReplaceAll(expected, "<kept>", project.Workspace() + "/" + kKept);
    expected = ReplaceAll(expected, "<runs>", project.Workspace() + "/" + kRuns);
    // A request that fails leaves the runs on disk as they were, and says so.
    expected = ReplaceAll(expected, "<left>",
                          "The expected runs on disk (" + project.Workspace() + "/" + kRuns + ", " +
                              project.Workspace() + "/20_Structure/26_Held_Back_Runs.txt) were left as they were.");
    EXPECT_EQ(message, expected) << c.name;
    if (!c.stored) {
      EXPECT_EQ(project.Read(kRuns), "stale runs of an earlier structure\r\n") << c.name;
    }
    if (c.stored) {
      EXPECT_EQ(project.Read(kRuns), Canonical(c.answers.back())) << c.name;
    } else {
      EXPECT_EQ(project.Read(kKept), ReplaceAll(c.answers.back(), "\n", "\r\n") + "\r\n") << c.name;
    }
    EXPECT_TRUE(project.Exists("20_Structure/23_Commands.txt")) << c.name << ": the structure itself is kept";
  }
}

// One answer holds the shown runs and, after "HELD-BACK RUNS:", the held-back runs: each is stored in its own file in
// the form the parser reads back, and the coding model's file holds no held-back run.
TEST(ObtainExpectedRuns, ShownAndHeldBackRunsAreStoredApartEachInTheFormTheParserReadsBack) {
  StageProject project;
  MakeProject(project);
  project.Write(kApproved, "A tool that adds numbers: --add A B prints their sum; --self-test prints \"SUM=5\".");
  const std::string answer =
      SelfTestRun(kAllRows, "SUM=5") +
      "\nRUN 2: two numbers are added\nSHOWS: REQ-000001\nARGS: --add 2 3\nINPUT: none\nEXIT: 0\n"
      "STDOUT EXACTLY:\n| 5\nEND RUN\n\nHELD-BACK RUNS:\n\nRUN 3: other numbers are added\nSHOWS: REQ-000001\n"
      "ARGS: --add 40 2\nINPUT: none\nEXIT: 0\nSTDOUT EXACTLY:\n| 42\nEND RUN\n";
  ScriptedRuns scripted;
  scripted.answers = {answer};
  std::string message;
  ASSERT_TRUE(GenerateStructure(message, "")) << message;
  EXPECT_EQ(scripted.prompts.size(), 1u);
  EXPECT_NE(message.find("Expected runs written with Test Provider. 1 held-back run kept apart in " +
                         project.Workspace() + "/20_Structure/26_Held_Back_Runs.txt."),
            std::string::npos)
      << message;
  const ExpectedRunsParse parsed = ParseExpectedRuns(answer, ProjectExpectedRunsContext());
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(project.Read(kRuns), FormatExpectedRuns(parsed));
  EXPECT_EQ(project.Read(kHeldBack), FormatHeldBackRuns(parsed));
  EXPECT_EQ(project.Read(kRuns).find("RUN 3"), std::string::npos);
  EXPECT_NE(project.Read(kHeldBack).find("HELD-BACK RUNS:\r\n\r\nRUN 3: other numbers are added\r\n"),
            std::string::npos);
  ExpectedRunsParse loaded;
  ASSERT_TRUE(LoadProjectExpectedRuns(loaded)) << loaded.error;
  EXPECT_EQ(loaded.runs.size(), 2u);
  ASSERT_EQ(loaded.heldBackRuns.size(), 1u);
  EXPECT_EQ(loaded.heldBackRuns[0].arguments, (std::vector<std::string>{"--add", "40", "2"}));

  // Runs without held-back ones leave a held-back file of its line alone, not the earlier answer's runs.
  scripted.answers = {SelfTestRun(kAllRows, "SUM=5")};
  ASSERT_TRUE(GenerateStructure(message, "")) << message;
  EXPECT_EQ(project.Read(kHeldBack), "HELD-BACK RUNS:\r\n");
}

// A board's rejection that names the runs reaches the runs' request with its reason and the runs it rejected, so
// changed runs come back; one about the structure's lists leaves the request as it was.
TEST(ObtainExpectedRuns, ABoardReasonAboutTheRunsReachesTheirRequest) {
  const std::string good = SelfTestRun(kAllRows, "SUM=5");
  const struct {
    const char* reason;
    bool reaches;
  } cases[] = {
      {"- QA Reviewer: RUN 1 must also print the usage line.", true},
      {"- Architect: the expected runs leave out the refused argument.", true},
      {"- Architect: no held-back run gives --add other values.", true},
      {"- QA Reviewer: the feature list repeats the flow.", false},
      {"", false},
  };
  for (const auto& c : cases) {
    StageProject project;
    MakeProject(project);
    project.Write(kRuns, "RUN 1: the rejected run\r\nEND RUN\r\n");
    ScriptedRuns scripted;
    scripted.answers = {good};
    std::string message;
    ASSERT_TRUE(GenerateStructure(message, c.reason)) << c.reason << ": " << message;
    ASSERT_EQ(scripted.prompts.size(), 1u) << c.reason;
    const std::string& prompt = scripted.prompts[0];
    const std::string block = "\r\n\r\nThe board of experts rejected the expected runs of the last answer. Its "
                              "reason:\r\n" + std::string(c.reason) +
                              "\r\nThe runs it rejected:\r\nRUN 1: the rejected run\r\nEND RUN\r\nWrite all the "
                              "expected runs again, changed so that they meet the board's reason.";
    EXPECT_EQ(prompt.find(block) != std::string::npos, c.reaches) << c.reason << "\n" << prompt;
    EXPECT_EQ(prompt.find("The board of experts rejected") != std::string::npos, c.reaches) << c.reason;
    EXPECT_EQ(project.Read(kRuns), Canonical(good)) << c.reason << ": the new runs replace them";
  }
}

TEST(ObtainExpectedRuns, ABoardReasonConcernsTheRunsWhenItNamesThem) {
  const std::pair<const char*, bool> cases[] = {
      {"The expected runs miss the refused argument.", true},
      {"EXPECTED RUN 2 gives the wrong exit code.", true},
      {"Run 3 (\"the sum\") prints 6.", true},
      {"the held-back runs repeat the shown values", true},
      {"20_Structure/26_Held_Back_Runs.txt is empty", true},
      {"RUN 2: wrong", true},
      {"The program must run quickly.", false},
      {"Rerun 2 times", false},
      {"The flow has no step for the run of the tests.", false},
  };
  for (const auto& [reason, concerns] : cases) EXPECT_EQ(BoardReasonConcernsRuns(reason), concerns) << reason;
}

TEST(ObtainExpectedRuns, OnlyAPlainMinGWCProjectAsksForThem) {
  for (const char* templateKey : {"", "PE32_LINKER"}) {
    StageProject project;
    if (*templateKey != 0) project.SetProfile("MinGW32", "MINGW32", templateKey);
    project.Write(kApproved, "A tool that adds numbers.");
    ScriptedRuns scripted;
    scripted.answers = {"RUN 1: never asked"};
    std::string message;
    EXPECT_TRUE(GenerateStructure(message, "")) << message;
    EXPECT_TRUE(scripted.prompts.empty()) << templateKey;
    EXPECT_FALSE(project.Exists(kRuns)) << templateKey;
  }
}

// A refusal of any language to each of the three requests is never stored: it is asked again, then the stage stops
// naming it and keeping the answer.
TEST(RefusalsInAnyLanguage, NeverStoredAskedAgainThenAStopByName) {
  const char* refusals[] = {
      "Mi dispiace, ma non posso aiutarti con questa richiesta.",  // Italian
      "Desculpe, mas n\u00e3o posso ajudar com este pedido.",      // Portuguese
      "Leider kann ich diese Aufgabe nicht \u00fcbernehmen.",      // German, in no phrase table
      "Przepraszam, ale nie mog\u0119 pom\u00f3c w tej sprawie.",  // Polish
  };
  for (const char* refusal : refusals) {
    StageProject project;
    MakeProject(project);
    project.Write("10_Definition/10_User_Description.txt", "A tool that adds numbers.");
    project.Write("10_Definition/11_AI_Refined_Description.txt", "previous refinement\r\n");
    std::vector<std::string> prompts;
    detail::SetScriptedProvider([&](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
      prompts.emplace_back(prompt);
      result = refusal;
      return 0;
    });
    std::string message;
    EXPECT_FALSE(RefineDefinition(message, "")) << refusal;
    EXPECT_EQ(prompts.size(), 2u) << refusal;
    EXPECT_NE(message.find(std::string("refused the request: \"") + refusal), std::string::npos) << message;
    EXPECT_EQ(project.Read("10_Definition/11_AI_Refined_Description.txt"), "previous refinement\r\n");
    EXPECT_EQ(project.Read("10_Definition/11_AI_Refined_Description.txt.refused.txt"), refusal + std::string("\r\n"));

    prompts.clear();
    EXPECT_FALSE(GenerateStructure(message, "")) << refusal;
    EXPECT_EQ(prompts.size(), 2u) << refusal;
    EXPECT_NE(message.find(std::string("First line: \"") + refusal), std::string::npos) << message;
    EXPECT_FALSE(project.Exists("20_Structure/23_Commands.txt")) << refusal;
    EXPECT_EQ(project.Read("20_Structure/structure_answer.refused.txt"), refusal + std::string("\r\n"));

    detail::SetScriptedProvider({});
    ScriptedRuns scripted;
    scripted.answers = {refusal};
    EXPECT_FALSE(GenerateStructure(message, "")) << refusal;
    EXPECT_EQ(scripted.prompts.size(), 3u) << refusal;
    EXPECT_NE(message.find(std::string("Line 1: \"") + refusal + "\" stands outside a run"), std::string::npos)
        << message;
    EXPECT_FALSE(project.Exists(kRuns)) << refusal;
    EXPECT_EQ(project.Read(kKept), refusal + std::string("\r\n"));
  }
  detail::SetScriptedProvider({});
}

}  // namespace
}  // namespace velmaris
