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
      {"an emoji before the word", "===VERDICT===\n\xE2\x9C\x85 APPROVE\n===SUMMARY===\nok", "\xE2\x9C\x85 APPROVE"},
      {"an emoji before a label", "\xE2\x9C\x85 **Verdict:** Approve", "Approve"},
      {"an emoji before the word, no label", "Review of the definition\n\n\xE2\x9C\x85 APPROVE\n\nIt reads well.",
       "APPROVE"},
      {"a two-column table row", "| Verdict | Approve |\n|---|---|\n| Summary | ok |", "Approve"},
      {"a table row in bold, the label with a colon", "| **Final verdict:** | **Reject** |", "Reject"},
      {"a table whose first column is no label", "| Check | Result |\n| Build | Pass |", ""},
      {"REVISE after a label", "Verdict: REVISE\n\nAdd the exit code.", "REVISE"},
      {"REJECTED and its reason", "REJECTED: the exit code is missing.", "REJECTED"},
      {"a word alone on a line", "Approved.\nThe definition reads well.", "APPROVED"},
      {"a sentence that starts with a verdict word", "Approve the definition once the exit code is named.", ""},
      {"prose that recommends", "I recommend approval.", ""},
      {"LGTM", "LGTM", ""},
      {"no verdict", "Looks fine to me.", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VerdictTextOf(NormalizeProviderAnswer(c.answer)), c.text) << c.form;
}

TEST(NamesAVerdict, AVerdictWordMakesTheTextReadable) {
  for (const char* readable : {"Approve", "APPROVED.", "approve with notes", "I cannot approve this", "PASS",
                               "Rejected!", "FAILED", "REVISE"}) {
    EXPECT_TRUE(NamesAVerdict(readable)) << readable;
  }
  for (const char* unreadable : {"", "LGTM", "Looks fine to me.", "Accepted", "ok"}) {
    EXPECT_FALSE(NamesAVerdict(unreadable)) << unreadable;
  }
}

TEST(VerdictRejects, RejectingWordsAndWithheldApprovals) {
  for (const char* rejects : {"Reject", "REJECTED: no exit code", "FAILED", "REVISE", "Needs revision",
                              "I cannot approve this", "Do not approve", "I can\xE2\x80\x99t approve it",
                              // German, French, Spanish
                              "Abgelehnt", "Ablehnen: der Exit-Code fehlt", "Nicht genehmigt", "Rejet\xC3\xA9",
                              "Non approuv\xC3\xA9", "Rechazado", "Rechazar", "No aprobado"}) {
    EXPECT_TRUE(VerdictRejects(rejects)) << rejects;
  }
  for (const char* other : {"Approve", "I approve this with minor notes", "LGTM", "PASS", "", "Aprobado",
                            "Genehmigt", "Approuv\xC3\xA9"}) {
    EXPECT_FALSE(VerdictRejects(other)) << other;
  }
  EXPECT_EQ(WithoutVerdictMarks("\xE2\x9C\x85 APPROVE \xE2\x9C\x94\xEF\xB8\x8F"), "APPROVE");
  EXPECT_EQ(WithoutVerdictMarks("\t\xE2\x9D\x8C Reject"), "Reject");
}

TEST(VerdictReasonOf, TheRestOfTheAnswerBesidesItsVerdict) {
  const struct {
    const char* form;
    const char* answer;
    const char* reason;  // CR LF between its lines
  } cases[] = {
      {"REJECTED and its reason", "REJECTED: The exit code is missing.\nAdd it.", "The exit code is missing.\r\nAdd it."},
      {"REVISE after a label, prose below", "Verdict: REVISE\n\nName the exit code.", "Name the exit code."},
      {"REVISE in the section, a summary after it", "===VERDICT===\nREVISE\n===SUMMARY===\nName the exit code.",
       "Name the exit code."},
      {"a label alone, the word below", "## Decision\nReject\n\nThe usage line is missing.", "The usage line is missing."},
      {"a rejecting sentence is kept whole", "===VERDICT===\nI cannot approve this.\n===SUMMARY===\nNo usage line.",
       "I cannot approve this.\r\nNo usage line."},
      {"a label's value after a section's colon", "**Verdict:** Reject\n**Summary:** No usage line.", "No usage line."},
      {"an emoji before the word and a dash", "\xE2\x9D\x8C REJECT - the sum is wrong", "the sum is wrong"},
      {"a table row, another row as name and value", "| Verdict | Reject |\n|---|---|\n| Reason | no usage line |",
       "Reason: no usage line"},
      {"only PASS is no reason", "===VERDICT===\nReject\n===IMPROVEMENTS===\nPASS", ""},
      {"nothing besides the verdict", "Verdict: REVISE", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VerdictReasonOf(NormalizeProviderAnswer(c.answer)), c.reason) << c.form;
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
