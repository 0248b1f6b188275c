#include "providers/verdict_reader.h"

#include <gtest/gtest.h>

#include "providers/answer_cleaning.h"

namespace velmaris {
namespace {

TEST(VerdictTextOf, ReadsTheVerdictInTheFormsModelsWriteIt) {
  const struct {
    const char* form;
    const char* answer;
    const char* text;  // the verdict text, CR LF between its lines
  } cases[] = {
      {"marker", "===VERDICT===\nApprove\n===SUMMARY===\nok", "Approve"},
      {"heading", "### VERDICT\nApprove\n### SUMMARY\nok", "Approve"},
      {"heading of another level with a bold word", "# Verdict\n**Reject**\n# Summary\nbad", "Reject"},
      {"heading with its value", "## Verdict: APPROVED.\n## Summary\nok", "APPROVED."},
      {"label", "Verdict: APPROVED.\nSummary: ok", "APPROVED."},
      {"bold decision label", "**Decision:** Approve\n\n**Summary:** ok", "Approve"},
      {"bold label with the colon outside", "**Decision**: Reject", "Reject"},
      {"final verdict label", "Final Verdict: ApproveWithNotes", "ApproveWithNotes"},
      {"label with an underscore", "FINAL_DECISION: Approve", "Approve"},
      {"decision heading, the word on the next line", "## Decision\n\nApprove\n\nIt reads well.", "Approve"},
      {"list item label", "- **Recommendation:** Approve", "Approve"},
      {"a comment on the next line stays", "===VERDICT===\nApprove\nLooks fine\n===SUMMARY===\nok",
       "Approve\r\nLooks fine"},
      {"a paragraph after a blank line does not", "===VERDICT===\nApprove\n\nLooks fine", "Approve"},
      {"the marker wins over a label in prose", "Decision: Reject\n===VERDICT===\nApprove", "Approve"},
      {"a word that only starts like a label", "Decisions were hard.\nVotes: none", ""},
      {"no verdict", "Looks fine to me.", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VerdictTextOf(NormalizeProviderAnswer(c.answer)), c.text) << c.form;
}

TEST(NamesAVerdict, AVerdictWordMakesTheTextReadable) {
  for (const char* readable : {"Approve", "APPROVED.", "approve with notes", "I cannot approve this", "PASS",
                               "Rejected!", "FAILED"}) {
    EXPECT_TRUE(NamesAVerdict(readable)) << readable;
  }
  for (const char* unreadable : {"", "LGTM", "Looks fine to me.", "Accepted", "ok"}) {
    EXPECT_FALSE(NamesAVerdict(unreadable)) << unreadable;
  }
}

TEST(UnreadableVerdictMessage, QuotesTheVerdictOrTheFirstLineAndNamesTheFile) {
  EXPECT_EQ(UnreadableVerdictMessage("Architect", "===VERDICT===\nLGTM\n===SUMMARY===\nok", "/r/a.md"),
            "The verdict of Architect could not be read: \"LGTM\". Raw answer: /r/a.md.");
  EXPECT_EQ(UnreadableVerdictMessage("the inspector", "\n  Looks fine to me.\nReally.", "/r/b.md"),
            "The verdict of the inspector could not be read. First line of the answer: \"Looks fine to me.\". Raw "
            "answer: /r/b.md.");
}

}  // namespace
}  // namespace velmaris
