/*
 * Checks the question and answer exchange with a provider, and the records it leaves under
 * ForceDialogs. ScriptedProvider replaces the global request and sleep hooks, so the exchange
 * tests see each prompt and wait without starting a process. An answer must hold its required
 * tags; otherwise the question is sent again with a repair text until the tries run out. The other
 * tests write dialog files directly and check the transcript, index and runtime file made from
 * them, then the checks on child packages and the approval summary.
 */
#include "rounds/force_dialog_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/text_helpers.h"
#include "rounds/force_fixture.h"
#include "support/fixed_clock.h"

namespace velmaris {
namespace {

constexpr const char* kDialogs = "32_StubDossiers/ForceDialogs/";


/// A provider that answers from a script, one entry per request, and a sleeper that only records its waits.
class ScriptedProvider {
 public:
  // What one request gives back: the exit code, the answer text and the error text.
  struct Reply {
    int code;
    std::string answer;
    std::string error;
  };
  // The hooks are global and hold a pointer to this object, so it has to stay in place while an
  // exchange runs, and only one should be alive at a time.
  explicit ScriptedProvider(std::vector<Reply> replies) : replies_(std::move(replies)) {
    ForceExchangeSeams().request = [this](int, std::string_view, std::string_view prompt, std::string_view,
                                          std::string& answer, std::string& error) {
      // The prompt arrives as a view, so a copy is kept for the checks made after the call.
      prompts.emplace_back(prompt);
      // The prompt was just added, so the first request reads entry 0. Once the script is used up
      // its last entry repeats, which lets a single reply serve all five tries. The script needs
      // at least one entry.
      const Reply& r = replies_.at(std::min(prompts.size(), replies_.size()) - 1);
      answer = r.answer;
      error = r.error;
      return r.code;
    };
    ForceExchangeSeams().sleep = [this](int seconds) { sleeps.push_back(seconds); };
  }
  // Restores the real hooks, which would otherwise point at a destroyed object in the next test.
  ~ScriptedProvider() { ResetForceExchangeSeams(); }

  std::vector<std::string> prompts;
  std::vector<int> sleeps;

 private:
  std::vector<Reply> replies_;
};

// The false after the tags means that every listed tag is required. The file names and the "Split
// count" phase passed here come back in the checks below.
bool Exchange(std::string& answer, std::string& message, std::string_view tags = "CHILD_COUNT") {
  return ForceDialogExchange(1, "How many?", "force-split-count", "S000004", "02_split_count_result.md",
                             "02_split_count_error.txt", tags, false, "Split count", 2, 5, 0, "CalcMain",
                             "Asking the split count.", answer, message);
}

TEST(ForceDialogExchange, StartFailuresWaitTwoFourSixEightThenAnswer) {
  ForceProject project;
  // Code 97 with no answer is a provider that did not start, which is worth another try.
  const ScriptedProvider::Reply notStarted{97, "", "Could not start Codex CLI."};
  ScriptedProvider provider({notStarted, notStarted, notStarted, notStarted, {0, "===CHILD_COUNT===\r\n3", ""}});
  std::string answer, message = "kept";
  // Four failures and four waits come before the fifth request, the last one allowed, gives a
  // usable answer.
  ASSERT_TRUE(Exchange(answer, message));
  EXPECT_EQ(answer, "===CHILD_COUNT===\r\n3");
  // Success leaves the caller's message as it was.
  EXPECT_EQ(message, "kept");
  EXPECT_EQ(provider.sleeps, (std::vector<int>{2, 4, 6, 8}));
  EXPECT_EQ(provider.prompts.size(), 5u);
  // The writer ends the file with a line break that the returned answer doesn't have.
  EXPECT_EQ(project.Read(std::string(kDialogs) + "S000004/02_split_count_result.md"), "===CHILD_COUNT===\r\n3\r\n");
  // The error texts of the failed starts leave no error file behind once an answer is accepted.
  EXPECT_FALSE(project.Exists(std::string(kDialogs) + "S000004/02_split_count_error.txt"));
  // Only provider failures so far: the repair text says the attempt could not be used.
  EXPECT_NE(provider.prompts[1].find("The previous provider attempt could not be used."), std::string::npos);
}

TEST(ForceDialogExchange, TimeoutEndsAtOnce) {
  ForceProject project;
  // Code 124 is a timeout. Unlike a failed start it isn't tried again, so there is one prompt and
  // no wait.
  ScriptedProvider provider({{124, "", "Agent timed out after 30 min\r\n"}});
  std::string answer, message;
  EXPECT_FALSE(Exchange(answer, message));
  EXPECT_EQ(message, "Provider timeout. Agent timed out after 30 min");
  EXPECT_TRUE(provider.sleeps.empty());
  EXPECT_EQ(provider.prompts.size(), 1u);
  const std::string runtime = project.Read(std::string(kDialogs) + "32_90_Force_Dialog_Runtime.cfg");
  EXPECT_NE(runtime.find("DialogPhase=Provider timeout\r\n"), std::string::npos);
  EXPECT_NE(runtime.find("LastQaSummary=Split count\r\n"), std::string::npos);
  // The file keeps the error's own line break and gains another, while the message above has it
  // trimmed.
  EXPECT_EQ(project.Read(std::string(kDialogs) + "S000004/02_split_count_error.txt"),
            "Agent timed out after 30 min\r\n\r\n");
}

TEST(ForceDialogExchange, MissingTagIsAskedAgainWithTheRepairText) {
  ForceProject project;
  ScriptedProvider provider({{0, "Three children.", ""}, {0, "===CHILD_COUNT===\r\n", ""}});
  std::string answer, message;
  ASSERT_TRUE(Exchange(answer, message));  // a marker followed by nothing is present
  EXPECT_EQ(provider.sleeps, (std::vector<int>{2}));
  ASSERT_EQ(provider.prompts.size(), 2u);
  // The repair text follows the original question, so the provider sees both. Its last sentence
  // gives the reason for the retry: here an answer came back without its tags, so it differs from
  // the sentence used after a failed start.
  const std::string repair =
      "How many?\r\n\r\nThe previous response was rejected as empty or malformed. Repair it now.\r\n"
      "Reply with the required tagged sections below, in this exact order, with no prose before or after them:\r\n"
      "CHILD_COUNT\r\n"
      "Do not emit code, markdown fences, analysis, or an untagged instruction. Preserve the requested child contract "
      "and fill every required section.\r\n"
      "The previous attempt did not contain the required tags. Return the complete tagged contract again.";
  EXPECT_EQ(provider.prompts[1], repair);
  EXPECT_EQ(project.Read(std::string(kDialogs) + "S000004/02_split_count_result.md"), "===CHILD_COUNT===\r\n\r\n");
}

TEST(ForceDialogExchange, FiveUnusableAnswersFail) {
  struct Case {
    ScriptedProvider::Reply reply;
    std::string_view message, phase;
  };
  // A blank answer, an answer without tags and a provider that never starts. The first and the
  // last are both reported as empty output, with the error text added to explain which it was.
  const Case cases[] = {
      {{0, " \r\n", "stderr noise"}, "Empty provider output. stderr noise", "Empty provider output"},
      {{0, "no tags", ""},
       "Malformed provider output. The Split count answer lacks one of the required sections CHILD_COUNT; raw "
       "answer: ",
       "Malformed provider output"},
      {{97, "", "Could not start Kimi CLI."}, "Empty provider output. Could not start Kimi CLI.",
       "Empty provider output"},
  };
  for (const Case& c : cases) {
    ForceProject project;
    CurrentCliRun().RunId = "run-1";
    // The single entry repeats, so all five tries fail in the same way.
    ScriptedProvider provider({c.reply});
    std::string answer, message;
    EXPECT_FALSE(Exchange(answer, message));
    // The trailing blank marks the one row whose message goes on with a path, which differs from
    // project to project.
    if (c.message.back() == ' ') {  // the answer file's path follows
      EXPECT_EQ(message, std::string(c.message) + project.Workspace() + "/" + kDialogs +
                             "S000004/02_split_count_result.md.");
    } else {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(provider.prompts.size(), 5u);
    EXPECT_EQ(provider.sleeps, (std::vector<int>{2, 4, 6, 8}));
    const std::string runtime = project.Read(std::string(kDialogs) + "32_90_Force_Dialog_Runtime.cfg");
    EXPECT_NE(runtime.find("DialogPhase=" + std::string(c.phase) + "\r\n"), std::string::npos) << c.message;
    // The run manifest gets the same phase as the runtime file, and every kind of failure ends the
    // step with code 4.
    EXPECT_EQ(RunManifestValue("LastStatus", ""), c.phase);
    EXPECT_EQ(RunManifestValue("LastItem", ""), "stubs:force-round");
    EXPECT_EQ(RunManifestValue("StepExitCode", ""), "4");
  }
}

TEST(ForceDialogExchange, AnyTagFlagNeedsOnlyOneTag) {
  ForceProject project;
  // Only the first of the two tags is in the reply. That is enough with the flag set to true, and
  // the exchange ends after one request.
  ScriptedProvider provider({{0, "===MAXREFINED===\r\nYes", ""}});
  std::string answer, message;
  EXPECT_TRUE(ForceDialogExchange(1, "q", "t", "S000004", "max_refined_result.md", "max_refined_error.txt",
                                  "MAXREFINED\r\nPURPOSE", true, "MaxRefined", 1, 1, 0, "CalcMain", "",
                                  answer, message));
  EXPECT_TRUE(ReplyHasAnyTag(answer, "PURPOSE\r\nMAXREFINED"));
  EXPECT_FALSE(ReplyHasAllTags(answer, "PURPOSE\r\nMAXREFINED"));
  // An empty list asks for nothing and is met, while a blank single tag is never found. Tag names
  // match in any case and with blanks around them.
  EXPECT_TRUE(ReplyHasAllTags(answer, ""));
  EXPECT_FALSE(ReplyHasTag(answer, "  "));
  EXPECT_TRUE(ReplyHasTag("===children===\r\nA", " CHILDREN "));
}

// A stub id becomes a folder name, so one that is empty or holds a slash, a backslash or ".."
// gives an empty path, and the write reports failure instead of landing elsewhere. File names are
// held to the same rule.
TEST(ForceDialogFiles, StubIdsNeverLeaveTheDialogFolder) {
  ForceProject project;
  for (std::string_view id : {"", "../S000004", "S0/04", "S0\\04", ".."}) {
    EXPECT_EQ(ForceDialogFolder(id), "") << id;
    EXPECT_FALSE(WriteForceDialogFile(id, "x.md", "text")) << id;
  }
  EXPECT_EQ(ForceDialogFilePath("S000004", "../x.md"), "");
  EXPECT_EQ(ForceDialogFilePath("S000004", ""), "");
  EXPECT_EQ(ForceDialogFilePath("S000004", "01_split_count_prompt.md"),
            project.Workspace() + "/32_StubDossiers/ForceDialogs/S000004/01_split_count_prompt.md");
  // Without an open project there is no base folder, so even a valid id gives an empty path.
  CurrentProject().ProjectFolder = "";
  EXPECT_EQ(ForceDialogsFolder(), "");
  EXPECT_EQ(ForceDialogFolder("S000004"), "");
}

TEST(ForceDialogFiles, TranscriptTitlesSpeakersAndOrder) {
  ForceProject project;
  FixedClock clock(2026, 3, 4, 5, 6, 7);
  // The answer is written before its question to show that the transcript follows file names, not
  // the order of writing. Names sort by character code: digits, then upper case, then lower case,
  // so A_note.md comes before parent_policy_brief.md.
  ASSERT_TRUE(WriteForceDialogFile("S000004", "02_split_count_result.md", "===CHILD_COUNT===\r\n2"));
  ASSERT_TRUE(WriteForceDialogFile("S000004", "01_split_count_prompt.md", "How many?"));
  ASSERT_TRUE(WriteForceDialogFile("S000004", "parent_policy_brief.md", "Brief"));
  ASSERT_TRUE(WriteForceDialogFile("S000004", "02_split_count_error.txt", "oops"));
  ASSERT_TRUE(WriteForceDialogFile("S000004", "A_note.md", "Upper case first"));
  // No call asks for the transcript, because each dialog file written brings it up to date. It
  // leaves out itself and the .txt error file.
  EXPECT_EQ(project.Read(std::string(kDialogs) + "S000004/dialog_readable_transcript.md"),
            "# Force Dialog Transcript\r\n\r\n- Stub ID: S000004\r\n- Generated: 03-04-2026 05:06:07\r\n\r\n"
            "## Split Count Question\r\n**Speaker:** Velmaris\r\n**File:** 01_split_count_prompt.md\r\n\r\n"
            "How many?\r\n\r\n"
            "## Split Count Answer\r\n**Speaker:** LLM\r\n**File:** 02_split_count_result.md\r\n\r\n"
            "===CHILD_COUNT===\r\n2\r\n\r\n"
            "## A_note.md\r\n**Speaker:** Artifact\r\n**File:** A_note.md\r\n\r\nUpper case first\r\n\r\n"
            "## parent_policy_brief.md\r\n**Speaker:** Artifact\r\n**File:** parent_policy_brief.md\r\n\r\nBrief\r\n");

  // The prior dialog uses the plain file name as heading, with no title or speaker. The view
  // points into a temporary string and is valid only within this statement.
  EXPECT_TRUE(std::string_view(PriorDialogTranscript("S000004")).starts_with("## 01_split_count_prompt.md\r\nHow many?\r\n\r\n## 02_sp"));
  EXPECT_EQ(PriorDialogTranscript("S000099"), "");

  ASSERT_TRUE(WriteForceDialogFile("S000009", "03_child_list_prompt.md", "Which?"));
  // Puts a runtime file into the folder that the index is built from. The ActiveStubId check below
  // shows that its text stays out of the index.
  ASSERT_TRUE(WriteForceDialogRuntime("S000009", "Child list", 2, 3, 0, "- a\r\n- b", "QA\r\nok"));
  ASSERT_TRUE(WriteAllForceDialogIndex());
  const std::string index = project.Read(std::string(kDialogs) + "32_00_All_Force_Dialogs.md");
  EXPECT_TRUE(index.starts_with("# All Force Dialogs\r\n\r\n- Generated: 03-04-2026 05:06:07\r\n\r\n# Force"));
  EXPECT_LT(index.find("- Stub ID: S000004"), index.find("- Stub ID: S000009"));
  EXPECT_EQ(index.find("ActiveStubId"), std::string::npos);
  // The size is tested first because size() - 12 would wrap around on a shorter text. The 12
  // characters are two line breaks, "Which?" and one more line break.
  EXPECT_TRUE(index.size() > 12 && index.substr(index.size() - 12) == "\r\n\r\nWhich?\r\n");
}

TEST(ForceDialogFiles, SecretsNeverReachTheDialogFiles) {
  ForceProject project;
  // The source of secrets is global. The results are kept in variables and the source is cleared
  // before any assertion, since a failing ASSERT leaves the test at once and would pass the list
  // on to later tests.
  SetSecretListSource([] { return std::vector<std::string>{"sk-live-42"}; });
  const bool written = WriteForceDialogFile("S000004", "02_split_count_result.md", "key sk-live-42 leaked");
  const bool runtime = WriteForceDialogRuntime("S000004", "Split count", 1, 0, 0, "sk-live-42", "");
  SetSecretListSource(nullptr);
  // The searches below would also find nothing in a file that was never written, so both writes
  // have to succeed first.
  ASSERT_TRUE(written && runtime);
  EXPECT_EQ(project.Read(std::string(kDialogs) + "S000004/02_split_count_result.md"),
            "key [REDACTED_SECRET] leaked\r\n");
  EXPECT_EQ(project.Read(std::string(kDialogs) + "S000004/dialog_readable_transcript.md").find("sk-live"),
            std::string::npos);
  EXPECT_EQ(project.Read(std::string(kDialogs) + "32_90_Force_Dialog_Runtime.cfg").find("sk-live"),
            std::string::npos);
}

TEST(ForceDialogFiles, TitleAndSpeakerTable) {
  struct Case {
    std::string_view file, title, speaker;
  };
  // Title and speaker are found separately: the retry result has no title of its own and shows its
  // file name, yet is still credited to the LLM. Upper case in a name makes no difference. The
  // reconstructed snapshot also counts as LLM although its name has no "result" in it.
  const Case cases[] = {
      {"03_child_list_prompt.md", "Child List Question", "Velmaris"},
      {"04c_child_list_retry_result.md", "04c_child_list_retry_result.md", "LLM"},
      {"04_child_list_result.md", "Child List Answer", "LLM"},
      {"child_02_contract_prompt_01.md", "Child Contract Question", "Velmaris"},
      {"child_02_contract_result_01.md", "Child Contract Answer", "LLM"},
      {"parent_contract_prompt_01.md", "Parent Coordinator Question", "Velmaris"},
      {"Parent_Contract_Result_01.md", "Parent Coordinator Answer", "LLM"},
      {"package_qa_prompt.md", "Package QA Question", "Velmaris"},
      {"package_qa_result.md", "Package QA Answer", "LLM"},
      {"followup_child_02_result_03.md", "Follow-up Answer", "LLM"},
      {"max_refined_result.md", "Max-Refined Decision", "LLM"},
      {"dialog_reconstructed_oneshot.md", "Reconstructed Context Snapshot", "LLM"},
      {"deterministic_qa_result_01.md", "deterministic_qa_result_01.md", "LLM"},
      {"deterministic_apply_reject.md", "deterministic_apply_reject.md", "Artifact"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranscriptEntryTitle(c.file), c.title) << c.file;
    EXPECT_EQ(TranscriptEntrySpeaker(c.file), c.speaker) << c.file;
  }
}

TEST(ForceDialogRuntime, GapsAndSummaryOnOneLine) {
  ForceProject project;
  FixedClock clock(2026, 1, 2, 3, 4, 5);
  // Each line break, whether CR LF or a lone LF, becomes " || ", so a value can't spill into a
  // second line of the settings file. A break at the end leaves a trailing separator, as in
  // LastQaSummary.
  ASSERT_TRUE(WriteForceDialogRuntime("S000004", "Package QA", 7, 3, 2, "- a\r\n- b\nc", "Gaps: 2\r\n"));
  EXPECT_EQ(project.Read(std::string(kDialogs) + "32_90_Force_Dialog_Runtime.cfg"),
            "[ForceDialog]\r\nActiveStubId=S000004\r\nDialogPhase=Package QA\r\nQuestionCount=7\r\n"
            "ExpectedChildCount=3\r\nCompletedChildren=2\r\nOpenGaps=- a || - b || c\r\nLastQaSummary=Gaps: 2 || \r\n"
            "LastUpdated=01-02-2026 03:04:05\r\n");
}

// Gaps come in a fixed order: the children, then their count, then the parent. A size of 0 isn't
// usable, and a child without a name is called by its position, "Child #2". Split notes made only
// of blanks count as missing. An expected count of 0 is itself the gap, so no comparison with the
// children found is added.
TEST(ChildPackage, StructuralGaps) {
  EXPECT_EQ(ChildPackageGaps(2, "A|100|p|i|d|c|g\r\n\r\nB|100|p|i|d|c|g", "p", "i", "s", "g"), "");
  EXPECT_EQ(ChildPackageGaps(3, "A|0|p||d|c|g\r\n|12|p|i|d||", "", "i", " ", "g"),
            "- Child A is missing a usable EstimatedSize.\r\n- Child A is missing Interface.\r\n"
            "- Child #2 is missing Callers.\r\n- Child #2 is missing Guidance.\r\n"
            "- Expected 3 children but currently have 2.\r\n- Parent coordinator purpose is missing.\r\n"
            "- Parent split notes are missing.");
  EXPECT_EQ(ChildPackageGaps(0, "", "p", "", "s", ""),
            "- Child count is missing or invalid.\r\n- Parent coordinator interface is missing.\r\n"
            "- Parent guidance is missing.");
  // Lines are trimmed, empty ones dropped and the rest joined with CR LF, whichever line ending
  // they came with.
  EXPECT_EQ(NonEmptyLines(" a \r\n\r\n  \nb"), "a\r\nb");
}

TEST(ForceApproval, SummaryCountsMaxRefinedAndBlockedStubs) {
  ForceProject project;
  // The last column is compared trimmed and in any case, so " maxrefined " and "MaxRefined" give
  // 2. The blocked count comes from the seventh column, and the blank line at the end adds
  // nothing.
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv",
                "header\r\nS000002,A,F,S000001,a.inc,Leaf,Frozen,Complete, maxrefined \r\n"
                "S000003,B,F,S000001,b.inc,Leaf,Frozen,Complete,MaxRefined\r\n"
                "S000004,C,F,S000001,c.inc,Leaf,Blocked,Incomplete,Pending\r\n\r\n");
  EXPECT_EQ(ForceApprovalSummary(), "- StubForceApproved: no\r\n- MaxRefined stubs: 2\r\n- Blocked stubs: 1");
  CurrentProject().StubForceApproved = 1;
  // The 25 characters include the CR after "yes", so the comparison covers the whole value and not
  // just its start.
  EXPECT_EQ(ForceApprovalSummary().substr(0, 25), "- StubForceApproved: yes\r");
}

}  // namespace
}  // namespace velmaris
