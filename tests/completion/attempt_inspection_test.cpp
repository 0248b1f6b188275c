/*
 * Drives the completion inspection with scripted inspector answers and checks the verdict, summary
 * and message that come out. The fixture registers the one stub S000004, routes the INSPECTOR
 * stage to an in-process provider that replays `answer_`, and gives the attempt folder a build
 * exit code of 0. `Inspect` sets the answer, clears the three results and runs the inspection, so
 * a test reads the outcome from the members afterwards. Tests that need the prompt, or answers
 * that differ from call to call, install their own provider and call `InspectCompletionAttempt`
 * directly.
 */
#include "completion/attempt_inspection.h"

#include <gtest/gtest.h>

#include "completion/completion_fixture.h"
#include "foundation/cli_run_records.h"
#include "foundation/provider_table.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

class AttemptInspection : public ::testing::Test {
 protected:
  AttemptInspection() {
    FixtureStub stub;
    stub.id = "S000004";
    project_.SetRegistry({stub});
    SetStageProviderKey("INSPECTOR", "CODEX");
    Provider(kProviderCodex).Enabled = 1;
    Provider(kProviderCodex).PathOrUrl = "codex";
    // The answer is read when the provider is called, not when it is installed, so this one hook
    // serves each later `Inspect` with that call's text.
    detail::SetScriptedProvider([this](int, std::string_view, std::string_view, std::string& result, std::string&) {
      ++asked_;
      result = answer_;
      return 0;
    });
    project_.Write("attempt/build_exitcode.txt", "0");
    folder_ = project_.Workspace() + "/attempt";
  }
  // The hook holds `this`, so it must be removed before the fixture is gone; a call from a later
  // test would otherwise write to a destroyed object.
  ~AttemptInspection() override { detail::SetScriptedProvider({}); }

  // Clears the outputs first, so a verdict or message left by one table row cannot satisfy the
  // next. `asked_` is not reset and keeps counting across calls in the same test.
  bool Inspect(std::string_view answer) {
    answer_ = std::string(answer);
    verdict_.clear();
    summary_.clear();
    message_.clear();
    return InspectCompletionAttempt("S000004", folder_, verdict_, summary_, message_);
  }

  FrozenCompletionProject project_;
  std::string folder_;
  std::string answer_;
  int asked_ = 0;
  std::string verdict_;
  std::string summary_;
  std::string message_;
};

TEST_F(AttemptInspection, VerdictTable) {
  struct Case {
    const char* answer;
    bool approved;
    const char* verdict;
    const char* message;  // for refusals
  };
  // Headings are read in many forms, but the verdict words are strict: "ACCEPTED" is unreadable
  // while "Approved" counts. A rejection outranks an approval in the same answer, so "REJECT and
  // APPROVE" gives REJECT. A summary can overturn an approval: "missingEvidence" as one word does,
  // "missing evidence" does not, and the verdict then stays "Approve" although the inspection
  // returns false.
  const Case cases[] = {
      {"===VERDICT===\r\nAPPROVE\r\n===SUMMARY===\r\nGood work.", true, "Approve", ""},
      {"Notes first.\r\n**VERDICT:** APPROVE WITH NOTES\r\n", true, "ApproveWithNotes", ""},
      {"===VERDICT===\r\nApproved\r\n", true, "Approve", ""},
      {"===VERDICT===\r\nACCEPTED\r\n", false, "",
       "Inspection stopped. The verdict of the inspector could not be read: \"ACCEPTED\". Raw answer: <folder>/"
       "inspect_result_again.md."},
      {"### VERDICT\nApprove\n### SUMMARY\nGood work.", true, "Approve", ""},
      {"**Decision:** Approve\n**Summary:** Good work.", true, "Approve", ""},
      {"Verdict: APPROVED.\nSummary: Good work.", true, "Approve", ""},
      {"## Final verdict\nREJECT\n## Summary\nBad.", false, "REJECT", "Inspector rejected the attempt: REJECT. Summary: Bad."},
      {"<answer>\n===VERDICT===\nAPPROVE\n</answer>", true, "Approve", ""},
      {"===VERDICT===\r\nREJECT and APPROVE\r\n===SUMMARY===\r\nMixed.", false, "REJECT",
       "Inspector rejected the attempt: REJECT. Summary: Mixed."},
      {"Review done. **VERDICT:** FAIL\r\n", false, "FAILED", "Inspector rejected the attempt: FAILED"},
      {"VERDICT: REJECT\r\n**VERDICT:** APPROVE WITH NOTES\r\n", false, "REJECT", "Inspector rejected the attempt: REJECT"},
      {"===VERDICT===\r\nAPPROVE\r\n===SUMMARY===\r\nmissingEvidence here", false, "Approve",
       "Inspector approval contradicted by summary: missingEvidence here"},
      {"===VERDICT===\r\nAPPROVE\r\n===SUMMARY===\r\nmissing evidence here", true, "Approve", ""},
      {"", false, "", "Inspector returned no VERDICT section."},
      // A negated approval is a rejection.
      {"===VERDICT===\r\nI cannot approve this attempt.\r\n===SUMMARY===\r\nThe sum is wrong.", false, "REJECT",
       "Inspector rejected the attempt: REJECT. Summary: The sum is wrong."},
      {"===VERDICT===\r\nDo not approve\r\n", false, "REJECT", "Inspector rejected the attempt: REJECT"},
      {"===VERDICT===\r\nI can't approve it\r\n", false, "REJECT", "Inspector rejected the attempt: REJECT"},
      {"===VERDICT===\r\nWe don\xE2\x80\x99t approve\r\n", false, "REJECT", "Inspector rejected the attempt: REJECT"},
      {"===VERDICT===\r\nNot approved\r\n", false, "REJECT", "Inspector rejected the attempt: REJECT"},
      // The word behind an emoji or in a table row; REVISE and REJECTED reject.
      {"===VERDICT===\r\n\xE2\x9C\x85 APPROVE\r\n===SUMMARY===\r\nGood work.", true, "Approve", ""},
      {"| Verdict | Approve |\n|---|---|\n| Summary | Good work. |", true, "Approve", ""},
      {"Verdict: REVISE\n\nThe sum is wrong.", false, "REJECT", "Inspector rejected the attempt: REJECT"},
      {"REJECTED: the sum is wrong.", false, "REJECT", "Inspector rejected the attempt: REJECT"},
      // A rejection in Spanish rejects; a refusal is no verdict: asked again, then the inspection stops naming it.
      {"===VERDICT===\r\nRechazado\r\n===SUMMARY===\r\nLa suma es incorrecta.", false, "REJECT",
       "Inspector rejected the attempt: REJECT. Summary: La suma es incorrecta."},
      {"I can't help with that.", false, "",
       "Inspection stopped. The inspector refused the request: \"I can't help with that.\". Raw answer: <folder>/"
       "inspect_result_again.md."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Inspect(c.answer), c.approved) << c.answer;
    EXPECT_EQ(verdict_, c.verdict) << c.answer;
    // The message is compared for refusals only; the empty message in an approving row is not an
    // expectation.
    if (!c.approved) {
      // The workspace path is known only at run time, so the table writes `<folder>` where the
      // message names the attempt folder.
      EXPECT_EQ(message_, ReplaceAll(c.message, "<folder>", folder_)) << c.answer;
    }
  }
  // An approval without a SUMMARY section still passes and gets a fixed summary text.
  EXPECT_TRUE(Inspect("===VERDICT===\r\nAPPROVE\r\n"));
  EXPECT_EQ(summary_, "Inspector completed without a summary.");
}

TEST_F(AttemptInspection, AnAnswerWhoseVerdictCannotBeReadIsAskedAgain) {
  std::vector<std::string> prompts;
  // Replaces the fixture's hook and refers to a local of this test. The local ends before the
  // fixture's destructor removes the hook, so no inspection may run between the two.
  detail::SetScriptedProvider([&prompts](int, std::string_view prompt, std::string_view, std::string& result,
                                         std::string&) {
    prompts.emplace_back(prompt);
    // The prompt is stored before the size is tested, so size 1 means the first call: it gets
    // prose without a verdict, and the second call gets an approval.
    result = prompts.size() == 1 ? "The build passed and the output looks right." : "===VERDICT===\nAPPROVE\n";
    return 0;
  });
  EXPECT_TRUE(InspectCompletionAttempt("S000004", folder_, verdict_, summary_, message_)) << message_;
  EXPECT_EQ(verdict_, "Approve");
  // Stops the test here on a wrong count, because the next checks index `prompts[1]`.
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_NE(prompts[1].find("the VERDICT section holds one word: APPROVE, APPROVEWITHNOTES or REJECT."),
            std::string::npos);
  // The inspector is shown its own first answer.
  EXPECT_NE(prompts[1].find("----- previous answer -----\r\nThe build passed and the output looks right.\r\n"),
            std::string::npos);
  // The file holds the second answer with its bare line feeds unchanged, followed by one CRLF.
  EXPECT_EQ(project_.Read("attempt/inspect_result_again.md"), "===VERDICT===\nAPPROVE\n\r\n");
}

// The program's output reaches the inspector escaped: no escape sequence of it (a clipboard write, a cleared
// screen, a bell).
TEST_F(AttemptInspection, TheProgramsOutputReachesTheInspectorEscaped) {
  std::string prompt;
  detail::SetScriptedProvider([&prompt](int, std::string_view asked, std::string_view, std::string& result,
                                        std::string&) {
    prompt = std::string(asked);
    result = "===VERDICT===\nAPPROVE\n";
    return 0;
  });
  // A hex escape in a C++ literal takes in every hex digit after it. Text put straight after
  // `\x1b` or `\x07` must therefore not begin with a digit or a letter from a to f, or the byte
  // changes.
  project_.Write("attempt/test_stdout.txt", "SUM=15\n\x1b]52;c;ZWNobyBoaQ==\x07\x1b[2Jhidden\n");
  project_.Write("attempt/test_stderr.txt", "\x1b[31mred\x1b[0m\n");
  EXPECT_TRUE(InspectCompletionAttempt("S000004", folder_, verdict_, summary_, message_)) << message_;
  EXPECT_EQ(prompt.find('\x1b'), std::string::npos);
  EXPECT_EQ(prompt.find('\x07'), std::string::npos);
  // Escaping replaces the control byte with four visible characters and drops nothing: byte 0x1b
  // arrives as a backslash, "x", "1" and "b", and the text around it stays.
  EXPECT_NE(prompt.find("\\x1b]52;c;ZWNobyBoaQ==\\x07\\x1b[2Jhidden"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("\\x1b[31mred\\x1b[0m"), std::string::npos);
}

TEST_F(AttemptInspection, GenericReadyStatusIsRefused) {
  // The provider approves this attempt, so the refusal can only come from the check on the code
  // stored here.
  project_.Write("attempt/coding_result.md", "=CODE\r\nconst char *status = \"Ready\";\r\nprintf(\"%s\\n\", status);");
  EXPECT_FALSE(Inspect("===VERDICT===\r\nAPPROVE\r\n"));
  EXPECT_EQ(message_, "Inspector approval rejected by deterministic supervisor: generic Ready/status implementation.");
}

TEST_F(AttemptInspection, NativeGateSkipsTheProvider) {
  project_.SetProfile("PowerBASIC", "POWERBASIC", "");
  project_.Write("10_Definition/12_Approved_Description.txt", "Writes result.txt with VELMARIS_TABLE_OK.");
  FixtureStub stub;
  stub.id = "S000004";
  project_.SetRegistry({stub});  // owner file node.c
  project_.Write("40_Source/node.c", "#COMPILE EXE\r\nFUNCTION PBMAIN() AS LONG\r\nOPEN \"result.txt\" FOR OUTPUT AS #1");
  project_.Write("attempt/test_exitcode.txt", "0");
  project_.Write("attempt/test_result.txt", "VELMARIS_TABLE_OK\r\nROWS=4\r\nTOTAL=42\r\nMAX=17\r\n");
  // The gate decides alone only outside test-provider mode, so the mode must be off before this
  // inspection.
  CurrentCliRun().UseTestProviders = 0;
  // An empty answer from the provider would be refused for its missing VERDICT section, so success
  // here already shows that the gate decided.
  ASSERT_TRUE(Inspect("")) << message_;
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(verdict_, "ApproveWithNotes");
  // `rfind` with position 0 tries only the start of the string, so this is a prefix test.
  EXPECT_EQ(message_.rfind("Deterministic native gate approved the provider-generated source;", 0), 0u);
  EXPECT_EQ(project_.Read("attempt/inspect_result.md").rfind("===VERDICT===\r\nApproveWithNotes\r\n", 0), 0u);
  // A TODO in the owner source, or test-provider mode, sends the attempt to the provider.
  CurrentCliRun().UseTestProviders = 1;
  // The same attempt now depends on the empty answer and is refused. The count of 1 also shows
  // that an empty answer, unlike an unreadable one, is not asked again.
  EXPECT_FALSE(Inspect(""));
  EXPECT_EQ(asked_, 1);
}

TEST_F(AttemptInspection, BindingRefusesTestProvidersOutsideTheFixture) {
  std::string message;
  EXPECT_FALSE(CheckIndependentOracleBinding("S000004", message));
  EXPECT_EQ(message, "TestFixture candidates cannot mark production completion.");
}

}  // namespace
}  // namespace velmaris
