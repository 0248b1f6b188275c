#pragma once
// The verdict of a review answer (a board member's or the inspector's) in the forms models write it, and the texts
// of asking again when none can be read.

#include <string>
#include <string_view>

namespace velmaris {

/// The text that holds an answer's verdict: the VERDICT section in any marker form (a Markdown heading such as
/// "### VERDICT" included), else the value of a verdict label ("Decision: Approve", "**Final verdict:** Approve",
/// a "## Decision" heading with the verdict on the next line, a table row "| Verdict | Approve |"), else the verdict
/// word of a line that starts with one, alone or before its reason ("✅ APPROVE", "REJECTED: <reason>"). Marks
/// before a label or a verdict word (emoji) are no part of it. Only the first paragraph counts: a comment on the
/// next line stays part of it, a paragraph after a blank line does not. Empty when the answer names no verdict.
/// The answer is read as given; normalise it first (`NormalizeProviderAnswer`).
std::string VerdictTextOf(std::string_view answer);

/// True when a verdict text holds a verdict word at all (a form of approve, pass, reject, fail or revise, or of
/// approving or rejecting in German, French or Spanish). A text that holds none ("Looks good to me") cannot be read
/// as a verdict; one that holds one is read by the reviewer's rules.
bool NamesAVerdict(std::string_view verdictText);

/// True when a verdict text rejects in words: a form of reject, fail or revise, or an approval withheld ("I cannot
/// approve this", "Do not approve"), in English, German, French or Spanish ("Rechazado", "Abgelehnt", "Rejeté",
/// "No aprobado", "Nicht genehmigt", "Non approuvé").
bool VerdictRejects(std::string_view verdictText);

/// The text without the marks models put around a verdict word (emoji and other symbols outside ASCII, "✅ APPROVE"
/// gives "APPROVE") and the blanks and tabs beside them.
std::string WithoutVerdictMarks(std::string_view text);

/// What an answer says besides its verdict, as the reason of a rejection that came without an IMPROVEMENTS
/// section: every line but the verdict's own (its marker or label, and its verdict word), the text after the
/// verdict word on its line kept ("REJECTED: the exit code is missing" gives "the exit code is missing"), other
/// marker lines left out but the value after their colon kept; lines joined with CR LF. Empty when nothing is left
/// or only "PASS". The answer is read as given; normalise it first.
std::string VerdictReasonOf(std::string_view answer);

/// The lines added to a review prompt asked again because its answer had no verdict that could be read: the
/// reviewer is shown its own previous answer (cut to 4,000 characters) and asked for its verdict word; `allowed`
/// lists the verdict words ("Approve, ApproveWithNotes or Reject").
std::string VerdictAgainInstruction(std::string_view allowed, std::string_view previousAnswer);

/// "The verdict of " + who + " could not be read: "<the verdict text's first line>". Raw answer: " + file + "."; when
/// the answer has no verdict text at all, ". First line of the answer: "<its first line>"" stands after "read".
std::string UnreadableVerdictMessage(std::string_view who, std::string_view answer, std::string_view answerFile);

}  // namespace velmaris
