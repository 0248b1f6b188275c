/*
 * Drives board reviews against a scripted provider and checks what they leave behind: the returned
 * message, the stage's runtime record, board.log and the numbered attempt files. A review packs
 * the stage, asks the members, joins their verdicts into an aggregate and, on a rejection, has the
 * stage reworked and packed again as the next attempt. The fixture's script answers both member
 * and rework prompts and is steered through the fixture's fields. Since the clock stands still,
 * later runs in one test write into the same run folder. The last tests check package texts,
 * verdict words, text cutting and review width without that fixture.
 */
#include "boards/board_review.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boards/board_gates.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "definition/structure_stage.h"
#include "providers/provider_dispatch.h"
#include "providers/test_provider.h"
#include "stubs/acceptance_ledger.h"
#include "support/answers_in_turn.h"
#include "support/fixed_clock.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// The run folder relative to the workspace. Its last part is the time of clock_ written month
// first: 2026, 7, 3, 14, 5, 9 becomes 07-03-2026_14-05-09, so the two must be changed together.
constexpr const char* kRun = "90_Logs/BoardReviews/Definition/07-03-2026_14-05-09/";
constexpr const char* kScratch = "TASK_SCRATCH_BOARD";

// Builds a reply in the plain three-section form. It ends in a line break, which the stored answer
// file does not keep; a test that compares the file must strip it first.
std::string MemberAnswer(const std::string& verdict, const std::string& improvements,
                         const std::string& summary = "Looked at it.") {
  return "===VERDICT===\r\n" + verdict + "\r\n===SUMMARY===\r\n" + summary + "\r\n===IMPROVEMENTS===\r\n" +
         improvements + "\r\n";
}

/// An open project in test-provider mode with the built-in experts and boards, the Scratch board routed to every
/// stage and a raw description; a fixed clock names the run folder.
class BoardReviewTest : public ::testing::Test {
 protected:
  BoardReviewTest() {
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
    WriteStageBoardRouting(kScratch, kScratch, kScratch, kScratch);
    project_.Write("10_Definition/10_User_Description.txt", "A tool that counts words.");
  }
  // The script installed by ScriptBoard holds a pointer to this fixture and lives outside it, so
  // it has to be taken out before the fixture is gone. This also drops scripts that tests install
  // themselves with references to their own locals.
  ~BoardReviewTest() override { detail::SetScriptedProvider({}); }

  /// Answers board prompts by expert name from `verdicts_` (one entry used per call, the last one repeated;
  /// Approve when the expert has none) and any other prompt with `rework_`.
  void ScriptBoard() {
    // Attempt number and third argument are ignored; the prompt text alone decides the reply. A
    // rework prompt also speaks of a Board of Experts, but says that it rejected the result, so
    // the phrase with "Review" right after the full stop picks out member prompts only.
    detail::SetScriptedProvider([this](int, std::string_view prompt, std::string_view, std::string& result,
                                       std::string& error) {
      const std::string text(prompt);
      if (text.find("Board of Experts. Review") == std::string::npos) {
        prompts_.push_back(text);
        SeeProgress();
        BoardRuntimeRecord state;
        // Read while the rework request is being answered, so the entry shows what was on record
        // at that moment and not after the run. It reads the section of stage_, which a test for
        // another stage must set first.
        ReadBoardRuntimeState(stage_, state);
        statesDuringRework_.push_back(std::to_string(state.RetryCount) + " " + state.LastVerdict + " " +
                                      state.LastStatus);
        // A non-zero code is returned with an error text and no result. With reworkVaries_ the
        // number of rework prompts so far is appended, giving "... Pass 1.", "... Pass 2." and so
        // on, so that no two reworks are equal.
        if (reworkCode_ != 0) error = "rework provider gave nothing";
        else result = reworkVaries_ ? rework_ + " Pass " + std::to_string(prompts_.size()) + "." : rework_;
        return reworkCode_;
      }
      SeeProgress();
      for (auto& [name, answers] : verdicts_) {
        // The line break closes the name, so an expert whose name merely begins with this one is
        // not matched.
        if (text.find("Expert: " + name + "\r\n") == std::string::npos) continue;
        // Copied, because the erase below moves the next entry to the front. With {"Reject",
        // "Approve"} the first call takes Reject and removes it; Approve is then the single entry
        // left and is given on every later call.
        const std::string verdict = answers.front();
        if (answers.size() > 1) answers.erase(answers.begin());
        // ERROR is a word of this script and no verdict: it makes the member's call itself fail
        // with code 5 and an error text.
        if (verdict == "ERROR") {
          error = "endpoint timed out";
          return 5;
        }
        // Only a plain Reject carries the reason and the leaked text; the other verdicts give PASS
        // as their improvements.
        result = MemberAnswer(verdict, verdict == "Reject" ? rejectImprovements_ + leak_ : "PASS");
        return 0;
      }
      result = MemberAnswer("Approve", "PASS");
      return 0;
    });
  }

  /// Notes the progress line of the run manifest each time it changed (always empty outside a command-line run).
  void SeeProgress() {
    // Repeats in a row are dropped, so a board of four members asked under the same line adds one
    // entry and a test can list the changes exactly.
    const std::string progress = RunManifestValue("HeartbeatProgress", "");
    if (progressSeen_.empty() || progressSeen_.back() != progress) progressSeen_.push_back(progress);
  }

  void AddBoard(const std::string& id, const std::string& members, bool enabled = true) {
    // Replaces the section of that id, so adding a board under a used id redefines it.
    ReplaceLibrarySection(BoardsLibraryPath(), BoardSectionName(id), BoardSectionText(id, "Custom " + id, members, enabled));
  }
  std::string RuntimeSection(const std::string& stage) const {
    BoardRuntimeRecord r;
    ReadBoardRuntimeState(stage, r);
    // Formats the record as it was read back, so a test can compare all the fields in one string,
    // including those that are blank.
    return BoardRuntimeSectionText(stage, r.RetryCount, r.PendingEscalation, r.LastBoardId, r.LastRunToken,
                                   r.LastVerdict, r.LastStatus, r.LastReviewFolder);
  }
  std::string BoardLog() const { return project_.Read("90_Logs/board.log"); }

  // Declared before project_, so the clock is already fixed when the project is built and is still
  // there when it is torn down.
  FixedClock clock_{2026, 7, 3, 14, 5, 9};
  StageProject project_;
  // The keys are display names such as "QA Reviewer", as they stand in the prompt, and not library
  // ids such as QA_REVIEWER.
  std::map<std::string, std::vector<std::string>> verdicts_;
  std::string stage_ = "Definition";
  std::string rework_ = "Refined: a tool that counts words in UTF-8 text files.";
  int reworkCode_ = 0;
  bool reworkVaries_ = false;  // each rework answers a new text
  std::string rejectImprovements_ = "- name the input format";
  std::string leak_;
  std::vector<std::string> prompts_;
  // One entry for each rework prompt: retry count, verdict and status, joined by blanks.
  std::vector<std::string> statesDuringRework_;
  std::vector<std::string> progressSeen_;
  std::string message_;
};

TEST_F(BoardReviewTest, DefinitionReviewWithTheTestProviderApproves) {
  // No script is installed here, so the built-in test provider answers; its fixed sentence turns
  // up in the aggregate below.
  ASSERT_TRUE(RunBoardReviewWithRetries("Definition", message_)) << message_;
  EXPECT_EQ(message_, "Board approved: Start New Project Board.");

  const std::string input = project_.Read(std::string(kRun) + "attempt_00_input.md");
  EXPECT_EQ(input.substr(0, input.find("## Raw")),
            "# Velmaris Stage Review\r\n\r\nProject: Stage Demo\r\nStage: Definition\r\nTimestamp: 07-03-2026 14:05:09"
            "\r\n\r\n");
  // Sections without a file keep their headings: only the raw description exists, so Refined and
  // Approved are followed by nothing.
  EXPECT_NE(input.find("## Raw\r\nA tool that counts words.\r\n\r\n## Refined\r\n\r\n\r\n## Approved\r\n"),
            std::string::npos);
  // Each member's answer is kept in a file of its own, named by attempt and expert id.
  for (const char* id : {"ARCHITECT", "IMPLEMENTATION_ENGINEER", "QA_REVIEWER", "SECURITY_REVIEWER"}) {
    EXPECT_NE(project_.Read(std::string(kRun) + "attempt_00_" + id + ".md").find("===VERDICT===\r\nApprove"),
              std::string::npos) << id;
  }
  const std::string aggregate = project_.Read(std::string(kRun) + "attempt_00_aggregate.md");
  EXPECT_EQ(aggregate.substr(0, aggregate.find("Timestamp")),
            "# Board Review Aggregate\r\n\r\nStage: Definition\r\nBoard: Start New Project Board [TASK_SCRATCH_BOARD]"
            "\r\nVerdict: Approve\r\n");
  EXPECT_NE(aggregate.find("## Expert Results\r\n### Architect [Approve]\r\nDeterministic test review passed.\r\nPASS"
                           "\r\n\r\n### Implementation Engineer [Approve]"),
            std::string::npos);
  // The rework section belongs to rejections; an approving aggregate must not carry one.
  EXPECT_EQ(aggregate.find("## Consolidated Rework"), std::string::npos);

  EXPECT_EQ(RuntimeSection("Definition"),
            "[Stage.DEFINITION]\r\nRetryCount=0\r\nPendingEscalation=0\r\nLastBoardId=TASK_SCRATCH_BOARD\r\n"
            "LastRunToken=07-03-2026_14-05-09\r\nLastVerdict=Approve\r\nLastStatus=Board approved: Start New Project "
            "Board.\r\nLastReviewFolder=" + project_.Workspace() + "/90_Logs/BoardReviews/Definition/07-03-2026_14-05-09");
  // The stage name is accepted in either case: the review was run for "Definition" and is looked
  // up as "DEFINITION".
  EXPECT_TRUE(IsStageBoardApproved("DEFINITION"));
  EXPECT_EQ(LatestBoardReviewAggregate("Definition"), project_.Workspace() + "/" + kRun + "attempt_00_aggregate.md");

  const std::string log = BoardLog();
  EXPECT_NE(log.find("Board review started | stage=Definition | board=TASK_SCRATCH_BOARD | run=07-03-2026_14-05-09 | "
                     "attempt=0 | provider=AGNES | parallel=1"),
            std::string::npos);
  EXPECT_NE(log.find("Board review approved | stage=Definition | board=TASK_SCRATCH_BOARD | run=07-03-2026_14-05-09 "
                     "| attempt=0"),
            std::string::npos);

  // In command-line mode the latest review is named, not opened.
  EXPECT_TRUE(OpenLatestBoardReview("definition", message_));
  EXPECT_EQ(message_, "Latest board review aggregate: " + LatestBoardReviewAggregate("Definition") + ".");
}

TEST_F(BoardReviewTest, ARejectionReworksTheStageAndTheNextAttemptApproves) {
  // One rejection among the four members is enough to reject the attempt; the others approve by
  // default.
  verdicts_["QA Reviewer"] = {"Reject", "Approve"};
  ScriptBoard();
  ASSERT_TRUE(RunBoardReview("Definition", 2, message_)) << message_;
  EXPECT_EQ(message_, "Board approved: Start New Project Board.");

  const std::string first = project_.Read(std::string(kRun) + "attempt_00_aggregate.md");
  EXPECT_NE(first.find("Verdict: Reject"), std::string::npos);
  EXPECT_NE(first.find("### QA Reviewer [Reject]\r\nLooked at it.\r\n- name the input format"), std::string::npos);
  // Each line of the consolidated rework is "- ", the expert's name and the improvements. As the
  // improvements begin with a dash themselves, the line holds two dashes.
  EXPECT_NE(first.find("\r\n\r\n## Consolidated Rework\r\n- QA Reviewer: - name the input format"), std::string::npos);
  EXPECT_NE(project_.Read(std::string(kRun) + "attempt_01_aggregate.md").find("Verdict: Approve"), std::string::npos);
  // The rework was written as the refined description and the stage packed anew, so the second
  // attempt judges the new text.
  EXPECT_NE(project_.Read(std::string(kRun) + "attempt_01_input.md").find("## Refined\r\n" + rework_),
            std::string::npos);

  // The stage was re-run with the board's feedback, and the rejection was on record while it ran.
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_NE(prompts_[0].find("- QA Reviewer: - name the input format"), std::string::npos);
  EXPECT_EQ(project_.Read("10_Definition/11_AI_Refined_Description.txt"), rework_ + "\r\n");
  // The count is still 0 during the rework of attempt 0 and turns 1 only for the attempt that
  // follows.
  EXPECT_EQ(statesDuringRework_, (std::vector<std::string>{"0 Reject Board rejected attempt 0. Rework in progress."}));

  BoardRuntimeRecord state;
  ReadBoardRuntimeState("Definition", state);
  EXPECT_EQ(state.RetryCount, 1);
  EXPECT_EQ(state.LastVerdict, "Approve");
  EXPECT_NE(BoardLog().find("Board resend started | stage=Definition | board=TASK_SCRATCH_BOARD | "
                            "run=07-03-2026_14-05-09 | next_attempt=1"),
            std::string::npos);
}

TEST_F(BoardReviewTest, AKeyInAnAnswerNeverReachesTheReviewFiles) {
  // The list source is set for the whole process and not by the fixture, so the test has to empty
  // it again at its end.
  SetSecretListSource([] { return std::vector<std::string>{"sk-board-secret-98765"}; });
  // The leading blank keeps the key apart from the reason, which lets the check below see the
  // reason intact with the marker in the key's place.
  leak_ = " sk-board-secret-98765";
  verdicts_["QA Reviewer"] = {"Reject", "Approve"};
  ScriptBoard();
  EXPECT_TRUE(RunBoardReview("Definition", 2, message_));
  // The answer is written twice, as the member's file and again inside the aggregate; both have to
  // be masked.
  for (const char* file : {"attempt_00_QA_REVIEWER.md", "attempt_00_aggregate.md"}) {
    const std::string text = project_.Read(std::string(kRun) + file);
    EXPECT_EQ(text.find("sk-board-secret"), std::string::npos) << file;
    EXPECT_NE(text.find("- name the input format [REDACTED_SECRET]"), std::string::npos) << file;
  }
  SetSecretListSource({});
}

TEST_F(BoardReviewTest, RetriesThenSelfCorrection) {
  // Budget 0: the first rejection is answered by a self-correction, the run goes on with attempt 1.
  verdicts_["Architect"] = {"Reject", "Approve"};
  ScriptBoard();
  // Budget 0 still allows two attempts: the first and the one after the self-correction.
  // Architect's second entry approves, so the run ends there.
  EXPECT_TRUE(RunBoardReview("Definition", 0, message_));
  EXPECT_NE(BoardLog().find("Board AI self-correction | stage=Definition"), std::string::npos);
  EXPECT_EQ(statesDuringRework_.size(), 1u);

  // Budget 2, three rejections: two retries, one self-correction, then approval at attempt 3.
  verdicts_["Architect"] = {"Reject", "Reject", "Reject", "Approve"};
  ASSERT_TRUE(RunBoardReview("Definition", 2, message_));
  BoardRuntimeRecord state;
  ReadBoardRuntimeState("Definition", state);
  // The count equals the number of the last attempt. Attempts 0, 1 and 2 are rejected: the first
  // two use up the budget of 2, the third leads to the self-correction, and attempt 3 approves.
  EXPECT_EQ(state.RetryCount, 3);
  // The aggregate is looked up through the record: folder plus the retry count in two digits.
  EXPECT_EQ(LatestBoardReviewAggregate("Definition"), state.LastReviewFolder + "/attempt_03_aggregate.md");
}

TEST_F(BoardReviewTest, TheRetryEntryPointReadsTheSettingAndANegativeValueCountsAsTwo) {
  CurrentSettings().BoardMaxRetryCycles = -1;
  verdicts_["Architect"] = {"Reject", "Reject", "Approve"};
  ScriptBoard();
  ASSERT_TRUE(RunBoardReviewWithRetries("Definition", message_)) << message_;
  EXPECT_NE(BoardLog().find("| next_attempt=2\r\n"), std::string::npos);
  // This tells the two readings of -1 apart. With a budget of 2 both rejections are plain retries;
  // had it counted as 0, the first would already have been answered by a self-correction.
  EXPECT_EQ(BoardLog().find("Board AI self-correction"), std::string::npos);
  EXPECT_EQ(statesDuringRework_[1], "1 Reject Board rejected attempt 1. Rework in progress.");
}

TEST_F(BoardReviewTest, AWatchSeesEveryAttemptAndStopsABoardThatKeepsRejecting) {
  verdicts_["Architect"] = {"Reject"};  // rejects for ever: only the watch ends the run
  ScriptBoard();
  std::vector<int32_t> seen;
  // Returning true lets the review go on. The progress counts attempts from 0, while the messages
  // count from 1, so refusing at attempt 3 is reported as a stop before attempt 4.
  const BoardReviewWatch watch = [&seen](const BoardReviewProgress& progress) {
    seen.push_back(progress.attempt);
    return progress.attempt < 3;
  };
  EXPECT_FALSE(RunBoardReviewWithRetries("Definition", message_, watch));
  // Asked before each attempt and again before each rework.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(message_, "Board review stopped by the user before attempt 4.");
  EXPECT_EQ(statesDuringRework_.size(), 3u);  // three reworks, no fourth attempt
  BoardRuntimeRecord state;
  ReadBoardRuntimeState("Definition", state);
  // Three reworks were finished, so the count stands at 3 although attempt 3 never began.
  EXPECT_EQ(state.RetryCount, 3);
  EXPECT_FALSE(state.PendingEscalation);  // the user's stop is no escalation: no Retry Once More or Approve Override
  EXPECT_EQ(state.LastVerdict, "Failed");  // a verdict every reader of the runtime section knows
  EXPECT_EQ(state.LastStatus, message_);
  EXPECT_NE(BoardLog().find("Board review stopped | stage=Definition | board=TASK_SCRATCH_BOARD | "
                            "run=07-03-2026_14-05-09 | attempt=3\r\n"),
            std::string::npos)
      << BoardLog();

  // Retry Once More takes the same watch.
  seen.clear();
  EXPECT_FALSE(RunBoardReviewOnce("Definition", message_, [&seen](const BoardReviewProgress& progress) {
    seen.push_back(progress.attempt);
    return false;
  }));
  // The stopped run left no escalation pending, and this run begins at attempt 0 instead of going
  // on from 3.
  EXPECT_EQ(seen, (std::vector<int32_t>{0}));
  EXPECT_EQ(message_, "Board review stopped by the user before attempt 1.");

  // A stop asked for during an attempt that the board rejects ends the review before that attempt's rework.
  statesDuringRework_.clear();
  // True before the first attempt, when nothing has been rejected yet, and false once the
  // rejection is known. The stop therefore falls between the verdict of attempt 1 and its rework.
  EXPECT_FALSE(RunBoardReviewWithRetries("Definition", message_, [](const BoardReviewProgress& progress) {
    return progress.lastRejection.empty();
  }));
  EXPECT_EQ(message_, "Board review stopped by the user after attempt 1; no rework was written.");
  EXPECT_TRUE(statesDuringRework_.empty());
  ReadBoardRuntimeState("Definition", state);
  EXPECT_FALSE(state.PendingEscalation);
  EXPECT_EQ(state.LastStatus, message_);
}

TEST_F(BoardReviewTest, MemberAnswerFormsOfRealModels) {
  struct Case {
    const char* form;
    std::string answer, verdict, improvements;
  };
  // Begins with a line break so that it can follow the verdict word directly. Cases without it
  // show what is made up for a missing section.
  const std::string rest = "\r\n===SUMMARY===\r\nLooked at it.\r\n===IMPROVEMENTS===\r\nPASS";
  // An approval that gives no improvements is read as having PASS: see the heading and table
  // forms. Some literals are cut after \xB3 or \xA9 because the next letter, d or c, is also a
  // hexadecimal digit and would be taken into the escape.
  const Case cases[] = {
      {"plain", "===VERDICT===\r\nApprove" + rest, "Approve", "PASS"},
      {"byte-order mark", "\xEF\xBB\xBF===VERDICT===\r\nApprove" + rest, "Approve", "PASS"},
      {"LF line ends", "===VERDICT===\nApproveWithNotes\n===SUMMARY===\nok\n===IMPROVEMENTS===\n- add an example\n",
       "ApproveWithNotes", "- add an example"},
      {"tabs, blanks and empty lines around the lines",
       "\t===VERDICT===  \r\n\r\n\tApprove \r\n\r\n  ===SUMMARY===\t\r\nok\r\n ===IMPROVEMENTS===\r\nPASS", "Approve",
       "PASS"},
      {"bold marker lines and verdict",
       "**===VERDICT===**\r\n**Approve**\r\n**===SUMMARY===**\r\nok\r\n**===IMPROVEMENTS===**\r\nPASS", "Approve",
       "PASS"},
      {"bold name inside the marker, code-marked verdict", "===**VERDICT**===\r\n`Approve`" + rest, "Approve", "PASS"},
      {"bold tag names", "**VERDICT:** Approve\r\n**SUMMARY:** Looked at it.\r\n**IMPROVEMENTS:** PASS", "Approve",
       "PASS"},
      {"italic tag names and verdict", "*VERDICT*: _APPROVE_WITH_NOTES_\r\n*SUMMARY*: ok\r\n*IMPROVEMENTS*: PASS",
       "ApproveWithNotes", "PASS"},
      {"fenced answer", "```text\r\n===VERDICT===\r\nApprove" + rest + "\r\n```\r\n", "Approve", "PASS"},
      {"a final-answer line in the summary",
       "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nFinal answer: it counts words.\r\n===IMPROVEMENTS===\r\nPASS",
       "Approve", "PASS"},
      {"heading markers", "### VERDICT\r\nApprove\r\n### SUMMARY\r\nok\r\n### IMPROVEMENTS\r\nPASS", "Approve", "PASS"},
      {"headings of another level and case, a bold word", "## Verdict\n**Approve**\n## Summary\nok\n## Improvements\n- x",
       "Approve", "- x"},
      {"a heading with the verdict after its colon", "#### Verdict: ApproveWithNotes\n#### Summary:\nok", "ApproveWithNotes",
       "PASS"},
      {"a label with a past-tense word and a full stop", "Verdict: APPROVED.\nSummary: ok\nImprovements: PASS", "Approve",
       "PASS"},
      {"a bold decision label", "**Decision:** Approve\n\n**Summary:** ok\n\n**Improvements:** PASS", "Approve", "PASS"},
      {"a final-verdict label that rejects", "**Final verdict:** Rejected\n**IMPROVEMENTS:** - add input rules", "Reject",
       "- add input rules"},
      {"a decision heading with the word below it", "### Decision\nApprove\n\nThe definition reads well.", "Approve",
       "PASS"},
      {"a verdict paragraph and prose after a blank line", "===VERDICT===\nApprove\n\nIt reads well." + rest, "Approve",
       "PASS"},
      {"a full stop after the word", "===VERDICT===\r\nApprove." + rest, "Approve", "PASS"},
      // The word behind an emoji, in a table row, REVISE and REJECTED; a rejection without an IMPROVEMENTS section
      // has the rest of the answer as its reason.
      {"an emoji before the word", "===VERDICT===\r\n\xE2\x9C\x85 APPROVE" + rest, "Approve", "PASS"},
      {"an emoji before a bold word, no markers", "\xE2\x9C\x85 **APPROVE**\n\nThe definition reads well.", "Approve",
       "PASS"},
      {"an emoji before a label", "\xE2\x9D\x8C **Verdict:** Reject\n- name the input format", "Reject",
       "- name the input format"},
      {"a two-column table", "| Verdict | Approve |\n|---|---|\n| Summary | ok |", "Approve", "PASS"},
      {"a table row in bold that rejects", "| **Verdict** | **Reject** |\n| Improvements | add input rules |", "Reject",
       "Improvements: add input rules"},
      {"REVISE after a label, prose below", "Verdict: REVISE\n\nThe definition does not say which exit code it uses.",
       "Reject", "The definition does not say which exit code it uses."},
      {"REVISE in the section, improvements given", "===VERDICT===\nREVISE\n===SUMMARY===\nok\n===IMPROVEMENTS===\n- x",
       "Reject", "- x"},
      {"REJECTED and its reason", "REJECTED: The exit code of --self-test is not stated.\nAdd it.", "Reject",
       "The exit code of --self-test is not stated.\r\nAdd it."},
      // Rejections in Spanish, German and French are rejections, with their reasons.
      {"a Spanish rejection",
       "===VERDICT===\nRechazado\n===SUMMARY===\nFalta el c\xC3\xB3" "digo de salida.\n===IMPROVEMENTS===\n- Indicar el "
       "c\xC3\xB3" "digo de salida 0.",
       "Reject", "- Indicar el c\xC3\xB3" "digo de salida 0."},
      {"a German rejection after a label", "Urteil: Abgelehnt\n\nDie Definition nennt den Exit-Code nicht.", "Reject",
       "Die Definition nennt den Exit-Code nicht."},
      {"a French rejection", "===VERDICT===\nRejet\xC3\xA9\n===IMPROVEMENTS===\n- Pr\xC3\xA9" "ciser le code de sortie.",
       "Reject", "- Pr\xC3\xA9" "ciser le code de sortie."},
      {"a withheld approval in Spanish", "===VERDICT===\nNo aprobado\n===IMPROVEMENTS===\n- Falta la salida.", "Reject",
       "- Falta la salida."},
      {"a rejecting sentence, its summary as the reason",
       "===VERDICT===\nI cannot approve this.\n===SUMMARY===\nThe usage line is missing.", "Reject",
       "I cannot approve this.\r\nThe usage line is missing."},
      {"an IMPROVEMENTS section that says PASS stays the rejection's word", "===VERDICT===\r\nReject" + rest, "Reject",
       "PASS"},
  };
  for (const Case& c : cases) {
    // Installed anew on each pass, since it refers to the c of that pass.
    detail::SetScriptedProvider([&c](int, std::string_view, std::string_view, std::string& result, std::string&) {
      result = c.answer;
      return 0;
    });
    std::string verdict, summary, improvements;
    ASSERT_TRUE(RunExpertReview("Definition", kScratch, "ARCHITECT", "PKG", project_.Workspace() + "/attempt_00",
                                verdict, summary, improvements, message_))
        << c.form << ": " << message_;
    EXPECT_EQ(verdict, c.verdict) << c.form;
    // The raw answer read on its own must give the same verdict as the full path through
    // RunExpertReview, so the two readers cannot drift apart.
    EXPECT_EQ(ReadMemberVerdict(c.answer), c.verdict) << c.form;
    EXPECT_EQ(improvements, c.improvements) << c.form;
  }
}

TEST_F(BoardReviewTest, AnAnswerWhoseVerdictCannotBeReadIsAskedAgainThenStopsTheReview) {
  // Asked again: the second answer is read, and kept in its own file.
  std::vector<std::string> answers = {"Looks fine to me.", "===VERDICT===\nApprove\n===SUMMARY===\nok"};
  std::vector<std::string> prompts;
  // The script goes on using both vectors: the loop further down puts new answers in and clears
  // the prompts without installing it again.
  testing_support::AnswerInTurn(answers, prompts);
  const std::string prefix = project_.Workspace() + "/attempt_00";
  std::string verdict, summary, improvements;
  // Succeeds although the first answer had no verdict, because the one repeat is part of a single
  // member review.
  ASSERT_TRUE(RunExpertReview("Definition", kScratch, "ARCHITECT", "PKG", prefix, verdict, summary, improvements,
                              message_)) << message_;
  EXPECT_EQ(verdict, "Approve");
  ASSERT_EQ(prompts.size(), 2u);
  // The repeat is no plain resend; the prompt tells the member what was wrong with its answer.
  EXPECT_NE(prompts[1].find("Your previous answer had no verdict that could be read."), std::string::npos);
  EXPECT_EQ(ReadTextFile(prefix + "_ARCHITECT_again.md"), answers[1]);

  // Still unreadable: the review stops at once, quoting the answer and naming its file; no rework is asked for.
  // An approval in a sentence or with a comment below it is neither an approval nor a rejection: asked again too.
  const struct {
    const char* answer;
    const char* quoted;
  } forms[] = {
      {"Looks fine to me.", ". First line of the answer: \"Looks fine to me.\""},
      {"I recommend approval.", ". First line of the answer: \"I recommend approval.\""},
      {"===VERDICT===\nLGTM\n===SUMMARY===\nok", ": \"LGTM\""},
      {"===VERDICT===\r\nI approve this with minor notes\r\n===IMPROVEMENTS===\r\nPASS",
       ": \"I approve this with minor notes\""},
      {"===VERDICT===\r\nApprove with notes", ": \"Approve with notes\""},
      {"===VERDICT===\r\n**Approve** with notes", ": \"**Approve** with notes\""},
      {"Decision: Approve, but add the input format.\nSummary: ok", ": \"Approve, but add the input format.\""},
      {"===VERDICT===\r\nApprove\r\nLooks fine", ": \"Approve\""},
  };
  for (const auto& form : forms) {
    // A single entry serves both askings, so the second answer is as unreadable as the first.
    answers = {form.answer};
    prompts.clear();
    // The budget of 2 does not help: retries answer rejections, and an unreadable verdict is not
    // one.
    EXPECT_FALSE(RunBoardReview("Definition", 2, message_));
    EXPECT_EQ(message_, "Board review stopped. The verdict of Architect could not be read" + std::string(form.quoted) +
                            ". Raw answer: " + project_.Workspace() + "/" + kRun + "attempt_00_ARCHITECT_again.md.");
    EXPECT_EQ(prompts.size(), 2u) << "the first member is asked twice, nobody after it";
    BoardRuntimeRecord state;
    ReadBoardRuntimeState("Definition", state);
    EXPECT_EQ(state.LastVerdict, "Failed");
    // Unlike a stop by the user, this end leaves an escalation for someone to decide on.
    EXPECT_TRUE(state.PendingEscalation);
    // An aggregate is written only when the members' verdicts are in, so a broken attempt must not
    // leave one.
    EXPECT_FALSE(project_.Exists(std::string(kRun) + "attempt_00_aggregate.md"));
  }
}

TEST_F(BoardReviewTest, AMemberAskedAgainIsShownItsFirstAnswerAndItsReasonReachesTheRework) {
  // Gives a summary and a reason but no verdict. The second answer has the verdict alone, so the
  // result must be put together from both.
  const std::string first =
      "The definition is unclear about the exit code.\n===SUMMARY===\nThe exit code is missing.\n"
      "===IMPROVEMENTS===\n- State that --self-test exits with code 0.";
  std::vector<std::string> answers = {first, "===VERDICT===\nReject"};
  std::vector<std::string> prompts;
  testing_support::AnswerInTurn(answers, prompts);
  const std::string prefix = project_.Workspace() + "/attempt_00";
  std::string verdict, summary, improvements;
  ASSERT_TRUE(RunExpertReview("Definition", kScratch, "ARCHITECT", "PKG", prefix, verdict, summary, improvements,
                              message_)) << message_;
  ASSERT_EQ(prompts.size(), 2u);
  // The first answer is quoted in the second prompt, so the member can settle on a verdict for
  // what it already said.
  EXPECT_NE(prompts[1].find("This was your previous answer:\r\n----- previous answer -----\r\n" + first),
            std::string::npos);
  EXPECT_EQ(verdict, "Reject");
  // Taken from the first answer, because the second gave none. Without this the rework would be
  // asked for with no reason at all.
  EXPECT_EQ(improvements, "- State that --self-test exits with code 0.");
  // The summary names both files, so that a reader can trace a verdict and a reason that come from
  // different answers.
  EXPECT_EQ(summary, "The exit code is missing.\r\n(Asked again for its verdict: first answer " + prefix +
                         "_ARCHITECT.md, second answer " + prefix + "_ARCHITECT_again.md.)");
  EXPECT_EQ(ReadTextFile(prefix + "_ARCHITECT.md"), first);
  EXPECT_EQ(ReadTextFile(prefix + "_ARCHITECT_again.md"), answers[1]);
}

TEST_F(BoardReviewTest, AMemberThatRefusesIsAskedAgainThenStopsTheReviewNamingTheRefusal) {
  std::vector<std::string> prompts;
  detail::SetScriptedProvider([&](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
    prompts.emplace_back(prompt);
    // The same refusal is given each time. It is told apart from an answer without a readable
    // verdict: both the repeat prompt and the final message use other words for it.
    result = "I can't help with that.";
    return 0;
  });
  EXPECT_FALSE(RunBoardReview("Definition", 2, message_));
  EXPECT_EQ(message_, "Board review stopped. Architect refused the request: \"I can't help with that.\". Raw answer: " +
                          project_.Workspace() + "/" + kRun + "attempt_00_ARCHITECT_again.md.");
  // One repeat for the first member, and nobody after it is asked.
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_NE(prompts[1].find("Your previous answer declined the request."), std::string::npos);
  EXPECT_FALSE(project_.Exists(std::string(kRun) + "attempt_00_aggregate.md"));
}

TEST_F(BoardReviewTest, ARejectionWithoutAReasonOfAnUnchangedResultEscalatesInsteadOfAnotherRework) {
  // A budget of 5 gives 7 attempts: the first, five retries and one after the self-correction. The
  // last of them is number 6 when counted from 0, as in the log and in lastAttempt.
  const std::string limit = "Board rejected attempt 7 of 7 after 5 retries and an AI self-correction; the review "
                            "stops here instead of reworking again. Last rejection: - Architect: ";
  // Attempt 2 here is number 1 in the log. It takes two attempts to notice, as the result of one
  // must be compared with the result before its rework.
  const std::string unchanged = "Board rejected the Definition result of attempt 2 of 7 without a reason, and the "
                                "rework before it left that result unchanged; the review stops here instead of "
                                "reworking it again.";
  struct Case {
    const char* name;
    std::string improvements;
    bool reworkVaries;
    int32_t lastAttempt;
    std::string message, logLine;
  };
  const std::string fields = " | stage=Definition | board=TASK_SCRATCH_BOARD | run=07-03-2026_14-05-09 | attempt=";
  const std::string stopped = "Board rework stopped" + fields + "1 | reason=rejected without a reason, result unchanged";
  const std::string usedUp = "Board review attempts used up" + fields + "6 | attempts=7";
  // Both conditions are needed for the early stop: no reason, meaning PASS or blank improvements,
  // and a rework that changed nothing. With either one missing, the run goes on to its limit.
  const Case cases[] = {
      {"no reason, same result", "PASS", false, 1, unchanged, stopped},
      {"blank improvements, same result", "", false, 1, unchanged, stopped},
      {"no reason, new result", "PASS", true, 6, limit + "PASS", usedUp},
      {"a reason, same result", "- name the input format", false, 6, limit + "- name the input format", usedUp},
      {"a reason, new result", "- name the input format", true, 6, limit + "- name the input format", usedUp},
  };
  // Installed once for all cases, because the script reads the fixture's fields at each call and
  // so follows the changes made below.
  ScriptBoard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back on each pass so that every case starts with a clean script of rejections and a
    // prompt count of zero.
    verdicts_["Architect"] = {"Reject"};
    rejectImprovements_ = c.improvements;
    reworkVaries_ = c.reworkVaries;
    prompts_.clear();
    // With the rework's text already on disk, the first rework leaves the file as it was. Without
    // this line the first rework would count as a change.
    project_.Write("10_Definition/11_AI_Refined_Description.txt", rework_ + "\r\n");  // what the rework answers
    // A guard: a run that neither escalates nor reaches its limit is stopped after ten attempts.
    EXPECT_FALSE(RunBoardReview("Definition", 5, message_, [](const BoardReviewProgress& p) { return p.attempt < 10; }));
    EXPECT_EQ(message_, c.message);
    // Attempts 0 to lastAttempt - 1 are each followed by a rework, the last one is not: with
    // lastAttempt 6 there are six prompts.
    EXPECT_EQ(prompts_.size(), static_cast<size_t>(c.lastAttempt)) << "one rework per rejection before the last";
    BoardRuntimeRecord state;
    ReadBoardRuntimeState("Definition", state);
    EXPECT_EQ(state.RetryCount, c.lastAttempt);
    EXPECT_TRUE(state.PendingEscalation);
    EXPECT_EQ(state.LastVerdict, "Reject");
    EXPECT_EQ(state.LastStatus, c.message);
    EXPECT_NE(BoardLog().find(c.logLine + "\r\n"), std::string::npos) << c.logLine;
  }
}

TEST_F(BoardReviewTest, TheRetryBudgetBoundsTheReviewAndEveryAttemptShowsNOfM) {
  verdicts_["Architect"] = {"Reject"};
  reworkVaries_ = true;  // every rework makes progress and gives a reason: only the bound ends the run
  ScriptBoard();
  CurrentSettings().BoardMaxRetryCycles = 2;
  std::vector<BoardReviewProgress> seen;
  // Captures seen by reference, and the cases below capture the watch, so each run fills the same
  // list and the loop empties it before the next.
  const BoardReviewWatch watch = [&seen](const BoardReviewProgress& p) {
    // Asked before each attempt and again before its rework: one entry per attempt.
    if (seen.empty() || seen.back().attempt != p.attempt) seen.push_back(p);
    return p.attempt < 50;
  };
  struct Case {
    const char* entry;
    std::function<bool()> run;
    int32_t first;     // the run's first attempt: Retry Once More goes on from the escalated run before it
    int32_t attempts;  // the attempts this run makes
    std::string message;
  };
  const std::string stops = "; the review stops here instead of reworking again. Last rejection: - Architect: - name "
                            "the input format";
  // The order of the cases matters. The first run makes attempts 0 and 1 and ends in an
  // escalation. Retry Once More goes on from there with a budget of 1, making attempts 2, 3 and 4.
  // The last starts again at 0 and makes 2 + 2 = 4 attempts.
  const Case cases[] = {
      {"a budget of 0", [&] { return RunBoardReview("Definition", 0, message_, watch); }, 0, 2,
       "Board rejected attempt 2 of 2 after 0 retries and an AI self-correction" + stops},
      {"Retry Once More", [&] { return RunBoardReviewOnce("Definition", message_, watch); }, 2, 3,
       "Board rejected attempt 5 of 5 after 1 retries and an AI self-correction" + stops},
      {"Board Max Retry Cycles 2", [&] { return RunBoardReviewWithRetries("Definition", message_, watch); }, 0, 4,
       "Board rejected attempt 4 of 4 after 2 retries and an AI self-correction" + stops},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    seen.clear();
    EXPECT_FALSE(c.run());
    EXPECT_EQ(message_, c.message);
    ASSERT_EQ(seen.size(), static_cast<size_t>(c.attempts));
    // The limit shown is a position and not a length: Retry Once More makes 3 attempts after 2
    // earlier ones, so it counts up to 5.
    const int32_t last = c.first + c.attempts;
    for (int32_t n = 0; n < c.attempts; ++n) {
      EXPECT_EQ(seen[n].attempt, c.first + n);
      EXPECT_EQ(seen[n].attempts, last);
      EXPECT_EQ(seen[n].first, c.first);
    }
    EXPECT_EQ(seen[0].lastRejection, "");
    // The second entry is the first with a rejection to show. For Retry Once More it reads
    // "attempt 4 of 5 for Definition (one more retry after attempt 2)", since c.first is 2. The
    // lower-case stage name is shown in its usual spelling.
    EXPECT_EQ(BoardReviewProgressText("definition", seen[1]),
              "Board review attempt " + std::to_string(c.first + 2) + " of " + std::to_string(last) +
                  " for Definition" +
                  (c.first > 0 ? " (one more retry after attempt " + std::to_string(c.first) + ")" : "") +
                  ". Last rejection: - Architect: - name the input format");
    BoardRuntimeRecord state;
    ReadBoardRuntimeState("Definition", state);
    // Attempts count from 0, so the last of 5 is recorded as 4.
    EXPECT_EQ(state.RetryCount, last - 1);
    EXPECT_TRUE(state.PendingEscalation);
    EXPECT_EQ(state.LastVerdict, "Reject");
    // The attempts counted on are the files' numbers: Open Review finds the last one.
    EXPECT_TRUE(FileExists(LatestBoardReviewAggregate("Definition"))) << LatestBoardReviewAggregate("Definition");
  }
  // The member first is left out of the braces and takes its default. With no rejection yet, the
  // text ends after the stage name.
  EXPECT_EQ(BoardReviewProgressText("Stubs", {0, 4, ""}), "Board review attempt 1 of 4 for Stubs");

  // The limit is the budget plus 2, with a negative budget taken as 0 and the result held at
  // 10000: 1 gives 3, 9998 gives exactly 10000, and 20000 is cut to it. A negative budget counts
  // as 0 here, while a negative setting read by RunBoardReviewWithRetries counts as 2.
  const std::pair<int32_t, int32_t> limits[] = {{-3, 2}, {0, 2}, {1, 3}, {2, 4}, {9997, 9999}, {9998, 10000},
                                                {20000, 10000}};
  for (const auto& [retries, attempts] : limits) EXPECT_EQ(BoardReviewAttemptLimit(retries), attempts) << retries;
}

TEST_F(BoardReviewTest, ACommandLineRunShowsTheAttemptAndTheLastRejectionInItsManifest) {
  // Makes this a command-line run with a manifest. In the other tests of this fixture the progress
  // line stays blank.
  SetCliRunContext("board run", "--run definition:approve", project_.Workspace());
  verdicts_["QA Reviewer"] = {"Reject", "Approve"};
  ScriptBoard();
  ASSERT_TRUE(RunBoardReview("Definition", 2, message_)) << message_;
  const std::string rejection = "Last rejection: - QA Reviewer: - name the input format";
  // Three changes are expected: the first attempt with nothing to report, the same attempt during
  // its rework with the rejection added, and the second attempt, which still shows that rejection
  // while its members answer.
  EXPECT_EQ(progressSeen_, (std::vector<std::string>{"Board review attempt 1 of 4 for Definition",
                                                     "Board review attempt 1 of 4 for Definition. " + rejection,
                                                     "Board review attempt 2 of 4 for Definition. " + rejection}));
  // When the run ends the manifest shows its end, without the progress line.
  EXPECT_EQ(RunManifestValue("HeartbeatProgress", "<none>"), "<none>");
  EXPECT_EQ(RunManifestValue("HeartbeatOperation", ""), "board review");
  // The state says that the work is over and not how it ended: this run was approved.
  EXPECT_EQ(RunManifestValue("HeartbeatState", ""), "Stopped");
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Board review ended.");
}

TEST_F(BoardReviewTest, ReworkMessagesAndAFailedRework) {
  verdicts_["Architect"] = {"Reject"};
  ScriptBoard();
  reworkCode_ = 1;  // the definition stage cannot be re-run
  EXPECT_FALSE(RunBoardReview("Definition", 2, message_));
  // Compares the beginning only; what follows the provider's error is left open.
  EXPECT_EQ(message_.rfind("Board rejected result. Definition refinement failed. rework provider gave nothing", 0), 0u)
      << message_;
  BoardRuntimeRecord state;
  ReadBoardRuntimeState("Definition", state);
  // No second attempt was started, so the count stays at 0 even though the budget was 2.
  EXPECT_EQ(state.RetryCount, 0);
  EXPECT_TRUE(state.PendingEscalation);
  // The verdict stays the board's own. A failed rework does not turn Reject into Failed.
  EXPECT_EQ(state.LastVerdict, "Reject");
  EXPECT_NE(BoardLog().find("Board resend failed | stage=Definition | board=TASK_SCRATCH_BOARD | "
                            "run=07-03-2026_14-05-09 | attempt=0 | Definition refinement failed."),
            std::string::npos);

  // Beyond the budget the same failure is a failed self-correction.
  EXPECT_FALSE(RunBoardReview("Definition", 0, message_));
  EXPECT_EQ(message_.rfind("Board rejected after 0 retries and self-correction failed: Definition refinement", 0), 0u);
}

TEST_F(BoardReviewTest, AReworkThatRefusesIsAskedAgainAndNeverWrittenAsTheRequest) {
  // The script reads the runtime record of this stage during a rework, so it has to match the
  // stage under review.
  stage_ = "Stubs";
  verdicts_["Security Reviewer"] = {"Reject"};
  rework_ = "I can't help with that.";
  ScriptBoard();
  EXPECT_FALSE(RunBoardReview("STUBS", 2, message_));
  // The raw refusal is kept beside the target under a name ending in .refused.txt, which the
  // message gives.
  EXPECT_EQ(message_, "Board rejected result. Board rework resend failed. The rework provider refused the request: "
                      "\"I can't help with that.\". Raw answer: " +
                          project_.Workspace() + "/32_StubDossiers/Board_Rework_Request.md.refused.txt.");
  // The rework provider gets one repeat as well, and its second refusal ends the run.
  EXPECT_EQ(prompts_.size(), 2u);
  // Had the refusal been written here, the next review would pack it as the rework candidate.
  EXPECT_FALSE(project_.Exists("32_StubDossiers/Board_Rework_Request.md"));
  EXPECT_TRUE(IsBoardEscalationPending("Stubs"));
}

TEST_F(BoardReviewTest, StubsReworkWithABlankAnswerLeavesTheErrorInTheRequest) {
  stage_ = "Stubs";
  verdicts_["Security Reviewer"] = {"Reject"};
  // The provider gives an error text and no result at all, which is handled differently from a
  // refusal: the error text is written to the request.
  reworkCode_ = 1;
  ScriptBoard();
  EXPECT_FALSE(RunBoardReview("STUBS", 2, message_));
  EXPECT_EQ(message_, "Board rejected result. Board rework resend failed.");
  EXPECT_EQ(project_.Read("32_StubDossiers/Board_Rework_Request.md"), "rework provider gave nothing");
  EXPECT_TRUE(IsBoardEscalationPending("Stubs"));
  const std::string input =
      project_.Read("90_Logs/BoardReviews/Stubs/07-03-2026_14-05-09/attempt_00_input.md");
  EXPECT_NE(input.find("## Stub Stats\r\n"), std::string::npos);
  EXPECT_NE(input.find("\r\n\r\n## Structural Gate\r\n"), std::string::npos);
  EXPECT_NE(input.find("\r\n\r\n## Registry Tail\r\n"), std::string::npos);
  // The candidate section depends on its file, and none existed when attempt 0 was packed.
  EXPECT_EQ(input.find("## Board Rework Candidate"), std::string::npos);

  // The next run packs the candidate the failed rework left.
  reworkCode_ = 0;
  // A rework that works this time replaces the error text in the request, and the second attempt
  // is packed with the new text.
  rework_ = "Split S000004 into a reader and a writer.";
  verdicts_["Security Reviewer"] = {"Reject", "Approve"};
  EXPECT_TRUE(RunBoardReview("Stubs", 2, message_));
  EXPECT_EQ(project_.Read("32_StubDossiers/Board_Rework_Request.md"), rework_ + "\r\n");
  EXPECT_NE(project_.Read("90_Logs/BoardReviews/Stubs/07-03-2026_14-05-09/attempt_01_input.md")
                .find("## Board Rework Candidate\r\n" + rework_),
            std::string::npos);
}

TEST_F(BoardReviewTest, TodosReworkRewritesThePackageAndReportsTheAttempt) {
  stage_ = "Todos";
  verdicts_["QA Reviewer"] = {"Reject"};
  rework_ = "Handle empty files.";
  ScriptBoard();
  EXPECT_FALSE(RunBoardReview("Todos", 1, message_));
  const std::string target = project_.Workspace() + "/35_Completion/35_02_Board_Rework_Request.md";
  EXPECT_EQ(message_, "Board rejected result. Board rework candidate written to " + target +
                          " but execution failed. No stub registry is available yet.");
  // The package and the status are rewritten before the execution is tried, so both hold the
  // candidate although the run failed.
  EXPECT_EQ(project_.Read("35_Completion/35_00_Active_Completion_Package.md"),
            "# Active Completion Package\r\n\r\n## Board Rework Candidate\r\nHandle empty files.\r\n");
  EXPECT_EQ(project_.Read("35_Completion/35_01_Completion_Status.txt"),
            "Board rework candidate prepared for re-evaluation.\r\nHandle empty files.\r\n");
}

TEST_F(BoardReviewTest, AFailedMemberFailsTheAttemptWithoutAnAggregate) {
  verdicts_["Implementation Engineer"] = {"ERROR"};
  ScriptBoard();
  EXPECT_FALSE(RunBoardReview("Definition", 2, message_));
  EXPECT_EQ(message_, "Board review failed for Implementation Engineer. endpoint timed out");
  // The error text takes the place of the member's answer, so the run folder shows why this member
  // has no verdict.
  EXPECT_EQ(project_.Read(std::string(kRun) + "attempt_00_IMPLEMENTATION_ENGINEER.md"), "endpoint timed out");
  EXPECT_FALSE(project_.Exists(std::string(kRun) + "attempt_00_aggregate.md"));
  BoardRuntimeRecord state;
  ReadBoardRuntimeState("Definition", state);
  EXPECT_EQ(state.LastVerdict, "Failed");
  EXPECT_TRUE(state.PendingEscalation);

  // A member the experts library lacks fails the run before anyone is asked.
  AddBoard("GHOSTS", "ARCHITECT;QA_REVIEWER;SECURITY_REVIEWER;NOBODY");
  WriteStageBoardRouting("GHOSTS", "", "", "");
  EXPECT_FALSE(RunBoardReview("Definition", 2, message_));
  EXPECT_EQ(message_, "Selected board references a missing or disabled expert.");
}

TEST_F(BoardReviewTest, AdmissionRefusals) {
  AddBoard("OFF", "ARCHITECT;QA_REVIEWER;SECURITY_REVIEWER", false);
  AddBoard("EMPTY", " ");
  AddBoard("SEPARATORS", " ; ;");
  // ARCHITECT and architect are the same reviewer, which leaves two distinct ones.
  AddBoard("TWO", "ARCHITECT;architect;QA_REVIEWER");
  struct Case {
    std::string board, message, logTail;
  };
  // A disabled board, an unknown one and one without members give the same message; the log tells
  // the last of them apart by its reason.
  const Case cases[] = {
      {"", "No board selected", "Board review blocked | stage=Definition | reason=no board selected"},
      {"OFF", "Selected board is missing or disabled",
       "Board review denied | stage=Definition | board=OFF | reason=missing or disabled"},
      {"GONE", "Selected board is missing or disabled",
       "Board review denied | stage=Definition | board=GONE | reason=missing or disabled"},
      {"EMPTY", "Selected board is missing or disabled",
       "Board review denied | stage=Definition | board=EMPTY | reason=no members"},
      {"SEPARATORS", "Selected board is missing or disabled",
       "Board review denied | stage=Definition | board=SEPARATORS | reason=no members"},
      {"TWO", "Reliability board requires at least three distinct reviewers.",
       "Board review denied | stage=Definition | board=TWO | reason=Reliability board requires at least three "
       "distinct reviewers."},
  };
  for (const Case& c : cases) {
    WriteStageBoardRouting(c.board, "", "", "");
    EXPECT_FALSE(RunBoardReviewOnce("Definition", message_));
    // The message goes to the caller, while the record and the log below keep the refusal for
    // later.
    EXPECT_EQ(message_, c.message);
    BoardRuntimeRecord state;
    ReadBoardRuntimeState("Definition", state);
    EXPECT_EQ(state.LastVerdict, "Blocked") << c.board;
    EXPECT_TRUE(state.PendingEscalation);
    // The board's id is recorded even when no such board exists, as with GONE.
    EXPECT_EQ(state.LastBoardId, c.board);
    EXPECT_EQ(state.LastReviewFolder, "");
    EXPECT_NE(BoardLog().find(c.logTail + "\r\n"), std::string::npos) << c.logTail;
  }
  // Admission is decided before a run folder is made, so not even the parent folder may be there
  // after all these refusals.
  EXPECT_FALSE(project_.Exists("90_Logs/BoardReviews"));

  // With reliability mode off the two-reviewer board may review; a board that names nobody still may not.
  CurrentSettings().ReliabilityEnabled = 0;
  // The routing still names TWO from the last case; only the reliability rule had kept it out.
  EXPECT_TRUE(RunBoardReviewOnce("Definition", message_)) << message_;
  WriteStageBoardRouting("SEPARATORS", "", "", "");
  EXPECT_FALSE(RunBoardReviewOnce("Definition", message_));
  EXPECT_EQ(message_, "Selected board is missing or disabled");
  // The refusal of SEPARATORS came after the approval by TWO and is now the latest record, so the
  // earlier approval no longer holds.
  EXPECT_FALSE(IsStageBoardApproved("DEFINITION"));
}

TEST_F(BoardReviewTest, AnApprovalThatCannotBeRecordedIsNoApproval) {
  // Writing a file below this path makes a folder with the name of the runtime file, so every
  // attempt to write the record fails.
  project_.Write("05_Experts/05_20_Board_Runtime.cfg/.keep", "");  // a folder where the file belongs
  // All the members approve, yet the result is a failure: the gates read the record, and without
  // it the approval would not be seen.
  EXPECT_FALSE(RunBoardReview("Definition", 2, message_));
  EXPECT_EQ(message_, "Could not write " + project_.Workspace() + "/05_Experts/05_20_Board_Runtime.cfg.");
}

TEST_F(BoardReviewTest, NoInspectorProviderWritesNoState) {
  Provider(kProviderAgnes).Enabled = 0;
  EXPECT_FALSE(RunBoardReview("Definition", 2, message_));
  EXPECT_EQ(message_, "Agnes AI is selected for inspector but is disabled.");
  // The verdict is still blank, in contrast to a refused board, which is recorded as Blocked.
  EXPECT_EQ(RuntimeSection("Definition").find("LastVerdict=\r\n") != std::string::npos, true);
}

TEST_F(BoardReviewTest, ParallelBatchesGoThroughTheQueue) {
  // Both limits are set to 2, since the smaller one decides the width. More than one at a time is
  // what sends the members through the queue.
  Provider(kProviderAgnes).MaxParallelTasks = 2;
  CurrentSettings().StageParallelBoardReviews = 2;
  // Six positions, three of them blank. The batches are cut by position, and a blank takes up its
  // place without being asked.
  AddBoard("GAPS", "ARCHITECT;;QA_REVIEWER;SECURITY_REVIEWER;;");
  WriteStageBoardRouting("GAPS", "", "", "");
  verdicts_["QA Reviewer"] = {"ApproveWithNotes"};
  ScriptBoard();
  ASSERT_TRUE(RunBoardReview("Definition", 2, message_)) << message_;

  // Positions 1-2 (ARCHITECT and a blank), 3-4, and 5-6 (blanks only: no queue).
  EXPECT_TRUE(project_.Exists(std::string(kRun) + "attempt_00_queue_1/queue_manifest.cfg"));
  EXPECT_TRUE(project_.Exists(std::string(kRun) + "attempt_00_queue_3/queue_manifest.cfg"));
  EXPECT_FALSE(project_.Exists(std::string(kRun) + "attempt_00_queue_5"));
  // The folder number is the batch's first position, counted from 1, so queue 3 holds positions 3
  // and 4: the QA and the security reviewer.
  EXPECT_EQ(IniRead(project_.Workspace() + "/" + kRun + "attempt_00_queue_3/queue_manifest.cfg", "Queue", "Queued", ""),
            "2");
  EXPECT_EQ(project_.Read(std::string(kRun) + "attempt_00_QA_REVIEWER_status.txt"), "Completed");
  EXPECT_NE(project_.Read(std::string(kRun) + "attempt_00_QA_REVIEWER_prompt.txt").find("Expert: QA Reviewer\r\n"),
            std::string::npos);
  // The stored answer has lost its trailing line break, hence the stripping on the expected side.
  EXPECT_EQ(project_.Read(std::string(kRun) + "attempt_00_QA_REVIEWER.md"),
            StripTrailingNewlines(MemberAnswer("ApproveWithNotes", "PASS")));
  const std::string aggregate = project_.Read(std::string(kRun) + "attempt_00_aggregate.md");
  // A member's ApproveWithNotes is kept in its own heading, while the board as a whole counts as
  // Approve.
  EXPECT_NE(aggregate.find("Verdict: Approve\r\n"), std::string::npos);
  // Results are listed in the board's order, whatever order the batches finish in.
  EXPECT_LT(aggregate.find("### Architect"), aggregate.find("### QA Reviewer [ApproveWithNotes]"));
  EXPECT_NE(BoardLog().find("| parallel=2"), std::string::npos);
}

// The structure's board sees the runs as their own part, shown and held back marked apart; a rejection that names
// them asks for the runs again with the board's reason in that request (not only in the structure's), with the runs
// it rejected, so changed runs come back.
TEST_F(BoardReviewTest, AStructureRejectionAboutTheRunsReachesTheRunsRequestWithItsReason) {
  InstallRequirementRows();
  project_.SetProfile("MinGW64", "MINGW64", "");
  project_.Write("10_Definition/12_Approved_Description.txt", "A tool that adds numbers; --self-test prints \"SUM=5\".");
  std::vector<std::string> runsPrompts;
  int rejections = 0;
  detail::SetScriptedProvider([&](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
    const std::string text(prompt);
    if (text.find("Board of Experts. Review") != std::string::npos) {
      // The counter moves only for QA prompts, as the name is tested first. It is 0 at the first
      // one, which rejects, and above 0 at later ones, which approve.
      const bool reject = text.find("Expert: QA Reviewer\r\n") != std::string::npos && rejections++ == 0;
      result = reject ? MemberAnswer("Reject", "- RUN 1 must also print the usage line.") : MemberAnswer("Approve", "PASS");
      return 0;
    }
    if (text.find("Write the expected runs of the program") != std::string::npos) runsPrompts.push_back(text);
    // Prompts other than the board's get the stock fixture answer, so the structure can be
    // generated and later reworked without a real provider.
    result = FixtureProviderAnswer(prompt);
    return 0;
  });
  // Sends the first request for runs; the rework of the rejected attempt sends the second.
  ASSERT_TRUE(GenerateStructure(message_, "")) << message_;
  // Written after the generation, so that the review finds a held-back run with known text.
  project_.Write("20_Structure/26_Held_Back_Runs.txt", "HELD-BACK RUNS:\r\n\r\nRUN 9: a held-back run\r\nEND RUN\r\n");
  ASSERT_TRUE(RunBoardReview("Structure", 2, message_)) << message_;

  const std::string input = project_.Read("90_Logs/BoardReviews/Structure/07-03-2026_14-05-09/attempt_00_input.md");
  EXPECT_NE(input.find("## Expected Runs\r\n"), std::string::npos) << input;
  EXPECT_NE(input.find("### Shown runs (the coding model reads these)\r\nRUN 1: "), std::string::npos) << input;
  EXPECT_NE(input.find("### Held-back runs (judged like the shown runs, never shown to the coding model)\r\n"
                       "HELD-BACK RUNS:\r\n\r\nRUN 9: a held-back run"),
            std::string::npos)
      << input;
  ASSERT_EQ(runsPrompts.size(), 2u) << "the runs are asked for again with the structure";
  // The first request was made before any review, so it must hold no feedback.
  EXPECT_EQ(runsPrompts[0].find("The board of experts rejected"), std::string::npos);
  const std::string reason = "The board of experts rejected the expected runs of the last answer. Its reason:\r\n"
                             "- QA Reviewer: - RUN 1 must also print the usage line.\r\nThe runs it rejected:\r\nRUN 1: ";
  EXPECT_NE(runsPrompts[1].find(reason), std::string::npos) << runsPrompts[1];
  EXPECT_NE(runsPrompts[1].find("HELD-BACK RUNS:\r\n\r\nRUN 9: a held-back run"), std::string::npos) << runsPrompts[1];
}

TEST_F(BoardReviewTest, PackagesOfTheOtherStages) {
  const std::string head = "# Velmaris Stage Review\r\n\r\nProject: Stage Demo\r\nStage: ";
  const std::string stamp = "\r\nTimestamp: 07-03-2026 14:05:09\r\n";
  // 3100 characters are put in to pass the limit for this section: the package keeps 3000 and then
  // says that it was cut.
  project_.Write("20_Structure/20_Feature_List.txt", std::string(3100, 'f') + "\r\n");
  project_.Write("20_Structure/24_Languages.txt", "C\r\n");
  // Features, Flow, Subsystems and Commands keep their headings even without text, but Expected
  // Runs is left out until its file exists.
  EXPECT_EQ(BuildStageReviewPackage("structure"),
            head + "Structure" + stamp + "\r\n## Features\r\n" + std::string(3000, 'f') +
                "\r\n[...truncated...]\r\n\r\n## Flow\r\n\r\n\r\n## Subsystems\r\n\r\n\r\n## Commands\r\n\r\n\r\n"
                "## Languages\r\nC");
  // The expected runs, once written, are reviewed with the structure.
  project_.Write("20_Structure/26_Expected_Runs.txt", "RUN 1: the self-test passes\r\nEND RUN\r\n");
  EXPECT_NE(BuildStageReviewPackage("structure").find("## Languages\r\nC\r\n\r\n## Expected Runs\r\n"),
            std::string::npos);
  EXPECT_NE(BuildStageReviewPackage("structure").find("### Shown runs (the coding model reads these)\r\nRUN 1: the "
                                                      "self-test passes\r\nEND RUN\r\n\r\n### Held-back runs (judged "
                                                      "like the shown runs, never shown to the coding model)\r\n(none)"),
            std::string::npos);
  // Runs saved after the structure's approval are shown to the board as changed since.
  project_.Write("20_Structure/structure_brief.cfg", "[Brief]\r\nRunsChangedAfterApproval=1\r\n");
  // Only the flag in the brief differs from the package before, and it changes the heading while
  // the runs stay the same.
  const std::string changed = BuildStageReviewPackage("structure");
  const size_t heading = changed.find("## Expected Runs (changed after the structure's approval)\r\n");
  ASSERT_NE(heading, std::string::npos) << changed;
  EXPECT_NE(changed.find("RUN 1: the self-test passes", heading), std::string::npos) << changed;
  project_.Write("35_Completion/35_00_Active_Completion_Package.md", "# Package\r\n");
  project_.Write("35_Completion/35_02_Board_Rework_Request.md", "Handle empty files.\r\n");
  EXPECT_EQ(BuildStageReviewPackage("TODOS"),
            head + "Todos" + stamp + "\r\n## Completion Preview\r\nNo stub registry is available yet.\r\n\r\n"
                "## Active Completion Package\r\n# Package\r\n\r\n## Board Rework Candidate\r\nHandle empty files.");
  // A stage without sections of its own gets the head alone, under the name it was given.
  EXPECT_EQ(BuildStageReviewPackage("Other"), head + "Other" + stamp);
}

TEST(BoardReviewTexts, VerdictTable) {
  // The strict reading: the whole text, trimmed and in any case, must be one of the known words,
  // and everything else, blank included, is a Reject. ReadMemberVerdict is more lenient with a
  // full stop: it reads "Approve." in a verdict section as Approve.
  const std::pair<const char*, const char*> cases[] = {
      {"APPROVE", "Approve"},          {" approve ", "Approve"},         {"Pass", "Approve"},
      {"APPROVE_WITH_NOTES", "ApproveWithNotes"}, {"ApproveWithNotes", "ApproveWithNotes"},
      {"REJECT", "Reject"},            {"FAIL", "Reject"},               {"", "Reject"},
      {"Approve with notes", "Reject"}, {"Approve.", "Reject"},          {"Approve\r\nLooks fine", "Reject"},
      {"maybe", "Reject"}};
  for (const auto& [text, verdict] : cases) EXPECT_EQ(NormalizeVerdict(text), verdict) << text;
}

TEST(BoardReviewTexts, TheStubsPackageShowsTheRegistrysLastLines) {
  StageProject project;
  std::string registry = "StubID,StubName\r\n";
  std::string last24;
  for (int n = 1; n <= 40; ++n) {
    std::string line = "S";
    line += std::to_string(100000 + n);
    line += ",Unit ";
    line += std::to_string(n);
    registry += line;
    registry += "\r\n";
    // Rows 17 to 40 are the last 24 of 40; the rows before them must not show up in the tail.
    if (n <= 16) continue;
    if (!last24.empty()) last24 += "\r\n";
    last24 += line;
  }
  // The extra blank line at the end checks that it does not take one of the 24 places.
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv", registry + "\r\n");
  const std::string package = BuildStageReviewPackage("Stubs");
  EXPECT_NE(package.find("## Registry Tail\r\n" + last24 + "\r\n\r\n## Coverage Tail"), std::string::npos);
}

TEST(BoardReviewTexts, CuttingAndTails) {
  StageProject project;
  project.Write("a.txt", "abcdef\r\n\r\n");
  const std::string path = project.Workspace() + "/a.txt";
  // A limit of 0 means no limit.
  EXPECT_EQ(ReadTruncatedFile(path, 0), "abcdef");
  // The trailing line breaks are dropped before measuring: abcdef is then exactly 6 long and is
  // not cut.
  EXPECT_EQ(ReadTruncatedFile(path, 6), "abcdef");
  EXPECT_EQ(ReadTruncatedFile(path, 4), "abcd\r\n[...truncated...]");
  // A missing file and a blank path both give an empty text and no error.
  EXPECT_EQ(ReadTruncatedFile(project.Workspace() + "/missing.txt", 4), "");
  EXPECT_EQ(ReadTruncatedFile("", 4), "");
  // The line break at the end starts no fifth line, so the last two are 3 and 4. With fewer lines
  // than asked for, all are given, and their own kind of line break is kept.
  EXPECT_EQ(TailLines("1\r\n2\r\n3\r\n4\r\n", 2), "3\r\n4");
  EXPECT_EQ(TailLines("1\n2\n", 5), "1\n2");
  EXPECT_EQ(TailLines("", 3), "");
  EXPECT_EQ(BuildReworkPrompt("Stubs", "- fix", "PKG"),
            "A Velmaris Board of Experts rejected the current Stubs stage result. Produce an updated attempt or a "
            "precise rework proposal that applies the following feedback. Return only the revised stage content or "
            "rework package.\r\n\r\nBoard feedback:\r\n- fix\r\n\r\nCurrent stage package:\r\nPKG");
}

TEST(BoardReviewTexts, ReviewWidth) {
  SettingsSandbox sandbox;
  Provider(kProviderAgnes).MaxParallelTasks = 4;
  CurrentSettings().StageParallelBoardReviews = 3;
  // Provider 0 gives a width of 1. Otherwise the smallest of the provider's limit, the setting and
  // the member count decides: 4, 3 and 5 give 3, while 2 members give 2. A member count of 0 sets
  // no bound, so the width is 3 again.
  EXPECT_EQ(BoardReviewWidth(0, 5), 1);
  EXPECT_EQ(BoardReviewWidth(kProviderAgnes, 5), 3);
  EXPECT_EQ(BoardReviewWidth(kProviderAgnes, 2), 2);
  EXPECT_EQ(BoardReviewWidth(kProviderAgnes, 0), 3);
  Provider(kProviderCodex).MaxParallelTasks = 4;
  // Codex stays at 1 even though its own limit of 4 and the setting of 3 would allow more.
  EXPECT_EQ(BoardReviewWidth(kProviderCodex, 5), 1);
}

}  // namespace
}  // namespace velmaris
