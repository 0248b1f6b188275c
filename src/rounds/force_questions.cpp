/*
 * Builds the questions that settle how a stub is split: how many children, which ones, and whether
 * to stop splitting and write a final contract instead. Two functions take reply text back in. The
 * builders join registry fields, fixed instructions and the shared prompt blocks into one string
 * and return it; each retry builder puts a complaint in front of the same question.
 * ParseChildCount looks for the CHILD_COUNT tag that the count question prints, and
 * RecordForceUpstreamTodos expects the four pipe-separated fields that the max-refined question
 * describes. A tag or field order changed on one side must therefore be changed on the other.
 */
#include "rounds/force_questions.h"

#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_helpers.h"
#include "providers/tagged_sections.h"
#include "rounds/force_prompts.h"
#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Adds the CR LF itself, so a text that already ends in one leaves a blank line. The builders
// append their last piece with += instead, which keeps a line break from being added after it.
void Line(std::string& out, std::string_view text) {
  out += text;
  out += kCrLf;
}

std::string IdAndName(std::string_view stubRow) {
  return StubRegistryField(stubRow, kStubIdColumn) + " " + StubRegistryField(stubRow, kStubNameColumn);
}

}  // namespace

std::string BuildSplitCountPrompt(std::string_view stubRow) {
  std::string out;
  Line(out, "How many child units should " + IdAndName(stubRow) + " be split into?");
  Line(out, TargetBoundaryBlock());
  for (std::string_view text :
       {"Split policy:", "- reply 0 only when this stub is already one small final procedure/function",
        "- a final leaf must have one concrete active-language signature and one observable domain behavior",
        "- generic ready/completed/reporting behavior is not a final leaf",
        "- if the stub coordinates, parses, computes, writes, validates, or formats, split those responsibilities",
        "- prefer 2 to 5 children; each child must be an implementation procedure, not a phase label",
        "Reply with exactly these two tagged sections and nothing else:", "===CHILD_COUNT===", "<integer>",
        "===RATIONALE==="}) {
    Line(out, text);
  }
  out += "<one-sentence reason>";
  return out;
}

// The complaint carries its own CR LF because it does not pass through Line; without it the
// question would run on in the same sentence.
std::string BuildSplitCountRetryPrompt(std::string_view stubRow) {
  return "The previous response was not a valid integer.\r\n" + BuildSplitCountPrompt(stubRow);
}

// The count goes into the text unchecked: 3 gives "into 3 child units.", and 0 or a negative
// number would be printed just the same.
std::string BuildChildListPrompt(std::string_view stubRow, int count, std::string_view rationale) {
  std::string out;
  Line(out, "Split " + IdAndName(stubRow) + " into " + std::to_string(count) + " child units.");
  Line(out, "Rationale: " + std::string(rationale));
  Line(out, TargetBoundaryBlock());
  for (std::string_view text :
       {"Each child line must use: ChildProcedureName | one-sentence purpose.",
        "ChildProcedureName must preserve the parent lineage, for example ParentStubName_01_ResponsibilityName.",
        "Do not include ID: or Name: labels; the first pipe field is the child procedure name.",
        "Each child must name a concrete implementation procedure or function responsibility.",
        "Do not create children named only Ready, Completed, Report, Status, Diagnostics, Help, or Version unless "
        "the approved target explicitly requires that behavior.",
        "At least one child must own each observable output promised by the approved definition.",
        "Reply with exactly this tagged section and nothing else:", "===CHILDREN==="}) {
    Line(out, text);
  }
  out += "<one child per line: ChildProcedureName | one-sentence purpose>";
  return out;
}

// The rejected text is placed inside a sentence, between a colon and a full stop, so a short
// single-line value reads best.
std::string BuildChildListRetryPrompt(std::string_view stubRow, int count, std::string_view rationale,
                                      std::string_view rejectedList) {
  return "The previous child list was invalid: " + std::string(rejectedList) + ".\r\n" +
         BuildChildListPrompt(stubRow, count, rationale);
}

// The transcript is the second argument but is printed last, after the gaps and the parent
// context. All three parameters have the same type, so swapped arguments compile without
// complaint.
std::string BuildMaxRefinedDecisionPrompt(std::string_view stubRow, std::string_view priorTranscript,
                                          std::string_view openGaps) {
  std::string out = PromptRoleHeader("the tech lead deciding whether to stop decomposition",
                                     "the assigned senior engineer making the final max-refined call",
                                     "decide whether this stub can become one valid final contract",
                                     "the unresolved gaps, prior transcript, and exact max-refined tags");
  out += kCrLf;
  for (std::string_view text :
       {"The split package could not be completed.", "Decide whether this stub can still become a valid final max-refined",
        "contract without further splitting.", "Say Yes if the contract is as complete as possible and any remaining",
        "gaps can be tracked as UPSTREAM_TODOS for the parent stub.",
        "Say No only if further splitting into smaller children would actually help.",
        "Write the answer so a programmer new to the project could still",
        "implement this final unit responsibly. Return exactly:", "===MAXREFINED===", "Yes or No", "===PURPOSE===",
        "one concise paragraph", "===INTERFACE===", "one concise paragraph", "===DEPENDENCIES===",
        "short bullet-like prose", "===CALLERS===", "short bullet-like prose", "===SPLITNOTES===",
        "why further splitting is not useful", "===GUIDANCE===", "implementation-ready guidance",
        "===MAXREFINED_REASON===", "explicit reason this is as far as refinement should go", "===UPSTREAM_TODOS===",
        "optional lines only when needed: TargetStubID|ChangeType|RequestedChange|Reason", ""}) {
    Line(out, text);
  }
  Line(out, TargetBoundaryBlock());
  // Placed ahead of the transcript so that the rule is read before the text it applies to.
  Line(out,
       "Hard max-refined rule: if the prior transcript contains unrelated previous-project domain terms, "
       "do not repeat them. Rewrite the final contract for the active approved project instead.");
  out += kCrLf;
  Line(out, "Open unresolved gaps:");
  out += openGaps;
  // The gaps are appended without a line end, so the first CR LF closes them and the second makes
  // the blank line before the next heading.
  out += "\r\n\r\n";
  Line(out, "Parent stub context:");
  out += ParentStubContextBlock(stubRow);
  out += "\r\n\r\n";
  Line(out, "Prior dialog transcript:");
  out += priorTranscript;
  return out;
}

// A blank answer gives 0, the same value as a reply of 0, which the prompt reserves for a stub
// that needs no split. No range is enforced here: the "2 to 5" in the prompt is only a preference,
// so callers must check the bounds.
int ParseChildCount(std::string_view answer) {
  if (Trim(answer).empty()) return 0;
  return RoundedNumber(ReplySection(answer, "CHILD_COUNT"));
}

// Returns true on every path, even when lines are skipped or a row cannot be stored, so the result
// does not tell how many requests were recorded. For example, "A1|Add|Return a
// code|Needed;|Fix|Check range|Late" becomes two lines: the first targets A1, and the second, with
// its first field empty, goes to the default target.
bool RecordForceUpstreamTodos(std::string_view sourceStubId, std::string_view defaultTargetStubId, int32_t round,
                              std::string_view todoText) {
  if (Trim(todoText).empty()) return true;
  // Kept as the dialog has always read it: ";" separates requests, so a ";" inside a text splits it too.
  const std::string text = ReplaceAll(todoText, ";", "\r\n");
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = TrimLine(raw);
    // A ";" at the end of a line turns into a second line break, and the empty line that results
    // is dropped here.
    if (line.empty()) continue;
    std::string target = ParseField(line, 1, '|');
    const std::string changeType = ParseField(line, 2, '|');
    const std::string requested = ParseField(line, 3, '|');
    const std::string reason = ParseField(line, 4, '|');
    if (Trim(target).empty()) target = std::string(defaultTargetStubId);
    // Target and requested change are required, the target after the default has been tried. A
    // blank change type or reason does not stop the row from being stored.
    if (Trim(target).empty() || Trim(requested).empty()) continue;
    // Each row asks for its own id just before it is appended. A failed append is logged and the
    // loop goes on, so one bad row does not hold back the requests after it.
    if (!AppendUpstreamTodoRow(NextUpstreamTodoId(), target, sourceStubId, round, changeType, requested, reason,
                               "Open")) {
      AppendLogLine(JoinPath(ProjectLogsFolder(), "stubs.log"),
                    "Could not record upstream change request for " + Trim(target) + ".");
    }
  }
  return true;
}

}  // namespace velmaris
