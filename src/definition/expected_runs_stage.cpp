/*
 * Turns the approved definition into one long prompt, sends it to a provider and stores the answer
 * as expected runs, shown and held back. ObtainExpectedRuns drives the path: it checks both target
 * paths, builds the prompt, normalises each answer with KeptText, has JudgeAnswer classify it, and
 * sends the same prompt again with AgainInstruction added while the answer is unusable.
 * AnswerJudgement carries the outcome from there to the log, the retry text and the stop message.
 * The stored pair is replaced only after the loop has ended with an answer that parses.
 * RequestExpectedRunsAlone puts project checks in front of the same path.
 */
#include "definition/expected_runs_stage.h"

#include <cctype>

#include "definition/expected_runs.h"
#include "definition/runs_contract.h"
#include "definition/stage_approvals.h"
#include "definition/stage_prompt.h"
#include "definition/structure_brief.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/project_services.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/answer_cleaning.h"
#include "providers/answer_refusal.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

// The sample carries the numbering across the HELD-BACK RUNS: line, RUN 3 following RUN 2, which
// is what kHeldBackRules asks for in words. It ends without a line break because
// BuildExpectedRunsPrompt adds the break and the next heading itself.
constexpr std::string_view kForm =
    "FILES: none\r\n"
    "\r\n"
    "RUN 1: the self-test passes\r\n"
    "SHOWS: REQ-000001, REQ-000002\r\n"
    "ARGS: --self-test\r\n"
    "INPUT: none\r\n"
    "EXIT: 0\r\n"
    "STDOUT EXACTLY:\r\n"
    "| Self-test: 2 checks\r\n"
    "| All checks passed.\r\n"
    "STDERR EXACTLY:\r\n"
    "END RUN\r\n"
    "\r\n"
    "RUN 2: an unknown option is refused\r\n"
    "SHOWS: REQ-000003\r\n"
    "ARGS: --bogus\r\n"
    "REFUSED ARGUMENT\r\n"
    "EXIT: 2\r\n"
    "STDOUT EXACTLY:\r\n"
    "STDERR CONTAINS:\r\n"
    "| Usage:\r\n"
    "END RUN\r\n"
    "\r\n"
    "HELD-BACK RUNS:\r\n"
    "\r\n"
    "RUN 3: another unknown option is refused\r\n"
    "SHOWS: REQ-000003\r\n"
    "ARGS: --frobnicate\r\n"
    "REFUSED ARGUMENT\r\n"
    "EXIT: 2\r\n"
    "STDOUT EXACTLY:\r\n"
    "STDERR CONTAINS:\r\n"
    "| Usage:\r\n"
    "END RUN";

// These rules point forward: "the commands below" and "every requirement row below" are lists that
// BuildExpectedRunsPrompt appends after this text. Moving those lists above the rules would make
// the references wrong. A change to the form has to be made here, in kForm and in what
// ParseExpectedRuns accepts, since the model is told one and judged by the other.
constexpr std::string_view kRules =
    "- \"RUN <n>: <title>\" opens a run (numbered 1, 2, 3 ...) and \"END RUN\" closes it; between runs only blank "
    "lines and lines starting with # may stand.\r\n"
    "- SHOWS: the requirement rows (REQ- and six digits) the run shows. Every requirement row below must be shown "
    "by at least one run; a row no run can show alone (a part of the design, a step of the flow) is named by the "
    "self-test run.\r\n"
    "- ARGS: the command line after the program name, values included, split on spaces; a double-quoted piece is one "
    "argument. \"ARGS:\" alone is the run with no argument. The first argument must be one of the commands below; a "
    "run that gives an argument the program must refuse adds the line REFUSED ARGUMENT.\r\n"
    "- The test argument is --self-test whatever the definition calls it; at least one run gives it.\r\n"
    "- INPUT: none (standard input is empty and ends at once: a program that reads it meets the end of input), or "
    "\"INPUT:\" followed by the input lines, each starting with \"| \".\r\n"
    "- EXIT: the exit code, 0 to 255.\r\n"
    "- STDOUT and STDERR blocks, each a header followed by lines starting with \"| \" (\"|\" alone is an empty "
    "line): EXACTLY: (the stream is exactly these lines and nothing else; a header with no lines means it prints "
    "nothing; no other block for that stream), IN ORDER: (these whole lines in this order, other lines may come "
    "between), CONTAINS: (each text appears within some line). Use EXACTLY only where the definition fixes the "
    "whole output. A stream with no block is not checked.\r\n"
    "- Write every line exactly as the program prints it: no placeholder such as <n>, {name} or [value], no "
    "ellipsis, no tab. Choose concrete values and write the output they give.\r\n"
    "- Where the definition makes a printed value vary from run to run (today's date, the time, an elapsed time, a "
    "random id), write in its place one of these patterns, exactly so, and keep every other text exact: {{DATE}} (a "
    "date as the program prints it: 2026-12-17, 17.12.2026, 12/17/2026, \"Thursday, 17 December 2026\", \"Dec 17, "
    "2026\"), {{TIME}} (a time of day: 18:55, 18:55:34, 18:55:34.123, \"6:55 PM\"), {{DATETIME}} (a date and a "
    "time: 2026-12-17T18:55:34Z, \"2026-12-17 18:55:34\", \"Thu Dec 17 18:55:34 2026\"), {{NUMBER}} (a number the "
    "run cannot know beforehand: 42, -3.25, 1,234,567), {{HEX}} (hexadecimal digits, 0x before them or not) or "
    "{{UUID}} (8-4-4-4-12 hexadecimal digits). Never write a value such as today's date as it is today, nor a "
    "format such as YYYY-MM-DD, in a printed line.\r\n"
    "- ENV: NAME=value (optional, any number of lines): an environment variable set for this run only, for a "
    "definition that reads one.\r\n"
    "- The run of the test argument gives STDOUT EXACTLY: with every line the self-test prints, in order, where the "
    "definition fixes those lines; where it leaves them free (\"prints a progress line for each check\"), give "
    "STDOUT IN ORDER: with the lines it does fix. A self-test that reports a failed check, in any words, or ends "
    "with another exit code than 0 is refused either way.\r\n"
    "- Write FILES: none first when the definition says the program writes no files.\r\n"
    "- Answer with the expected runs only: no commentary and no code fences.";

// The runs the coding model never sees, asked for in the same answer.
constexpr std::string_view kHeldBackRules =
    "After the runs above, write a line \"HELD-BACK RUNS:\" and then the held-back runs, in the same form and "
    "numbered on from the last run above. For each command that takes a value (a number, a word, a file name, an "
    "input line), write at least one held-back run that gives it values none of the runs above uses, with the output "
    "those values give. Give a number far from the shown ones: at least ten times the largest shown value (for "
    "shown values 3 and 7, a value such as 1000), and also zero or a negative value where the definition allows "
    "one. For each command that reads input lines, write a held-back run with more input lines than any run above "
    "gives it. The held-back runs are judged like the others but are never shown to the programmer, so a "
    "program that only repeats the shown outputs fails them. When no command takes a value, write the line "
    "\"HELD-BACK RUNS:\" with no run after it.";

std::string RefusedAnswerLabel() { return "20_Structure/expected_runs_answer.refused.txt"; }

std::string LogPath() { return JoinPath(ProjectLogsFolder(), "structure.log"); }

/// The answer as it is kept: outside text with any echoed key redacted, lines ended by CR LF.
std::string KeptText(std::string_view answer) {
  // Works from the inside out: clean the provider's wrapping, redact, drop the line breaks at the
  // end, then split and join so that mixed line endings become CR LF, with one break put back at
  // the end. Redaction comes before judging and saving, so the log, the retry text and the kept
  // file are all made from redacted text.
  return JoinCrLf(SplitLines(StripTrailingNewlines(RedactSecrets(CleanProviderAnswer(answer))))) + "\r\n";
}

/// "REQ-000004 (\"Print the total\") and REQ-000007 (\"Core engine\")".
std::string RowsInWords(const std::vector<std::string>& ids,
                        const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string words;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Only the last id is joined with "and". With three ids, i = 1 gives ", " because 2 is not 3,
    // and i = 2 gives " and ", so the result reads "A, B and C". A single id gets no separator.
    if (i > 0) words += i + 1 == ids.size() ? " and " : ", ";
    words += ids[i];
    // An id without a matching row stays bare. Summary relies on this: it passes no rows at all
    // and gets the ids only, which keeps the log line short.
    for (const auto& [id, text] : rows) {
      if (id == ids[i]) words += " (\"" + text + "\")";
    }
  }
  return words;
}

/// What is wrong with one answer, as a sentence for the provider and the stop; empty when it can be stored.
struct AnswerJudgement {
  // Filled from RefusalIn. When it is set, nothing was parsed and `parsed` still holds its default
  // value.
  std::string refusal;
  std::string fault;  // the parser's whole message, one faulty line a line
  // Computed only for an answer that parsed, so an empty list beside a fault does not mean that
  // the rows are covered.
  std::vector<std::string> rowsNotShown;
  // Complete also when rowsNotShown is not empty; ObtainExpectedRuns stores it in that case too.
  ExpectedRunsParse parsed;
  // At most one of the three is set, because JudgeAnswer returns at the first trouble it finds.
  // Summary, AgainInstruction and StopMessage test them in the same order and treat the missing
  // rows as the remaining case.
  bool Usable() const { return refusal.empty() && fault.empty() && rowsNotShown.empty(); }
};

AnswerJudgement JudgeAnswer(std::string_view kept, const ExpectedRunsContext& context) {
  AnswerJudgement judgement;
  // The refusal is looked for before parsing. A refusal is prose, so the parser would report it as
  // badly formed runs and the model would be told to correct lines instead of getting the
  // instruction meant for refusals.
  judgement.refusal = RefusalIn(kept);
  if (!judgement.refusal.empty()) return judgement;
  judgement.parsed = ParseExpectedRuns(kept, context);
  if (!judgement.parsed.error.empty()) {
    judgement.fault = judgement.parsed.error;
    return judgement;
  }
  // The coding model reads only the shown runs: a row only a held-back run shows is not shown to it.
  judgement.rowsNotShown = RequirementRowsNotShown(judgement.parsed.runs, context.requirementIds);
  return judgement;
}

/// The parser's message on one line, its faulty lines one after another.
std::string FaultInOneLine(std::string_view fault) {
  std::string line;
  for (const std::string& part : SplitLines(fault)) {
    // Blank lines are skipped before the separator is added, so they leave no double spaces. "bad
    // EXIT", an empty line and "  no END RUN" become "bad EXIT no END RUN".
    if (Trim(part).empty()) continue;
    if (!line.empty()) line += ' ';
    line += Trim(part);
  }
  return line;
}

/// One line for the log: why an answer was not used.
std::string Summary(const AnswerJudgement& judgement) {
  // Call this only for a judgement that is not Usable. The last return takes for granted that rows
  // are missing and would name none of them otherwise.
  if (!judgement.refusal.empty()) return "a refusal, \"" + judgement.refusal + "\".";
  if (!judgement.fault.empty()) return FaultInOneLine(judgement.fault);
  return "no run shows " + RowsInWords(judgement.rowsNotShown, {}) + ".";
}

std::string AgainInstruction(const AnswerJudgement& judgement,
                             const std::vector<std::pair<std::string, std::string>>& rows) {
  // Each text begins with an empty line because it is appended straight to the prompt, whose last
  // part is the definition or the board's reason. Without the break the instruction would run into
  // that text.
  if (!judgement.refusal.empty()) return "\r\n\r\n" + AfterRefusalInstruction();
  if (!judgement.fault.empty()) {
    // The whole message, every faulty line of it: a model told of the first fault only repeats the others.
    return "\r\n\r\nYour previous answer could not be read as expected runs:\r\n" +
           JoinCrLf(SplitLines(StripTrailingNewlines(judgement.fault))) +
           "\r\nAnswer again with all the expected runs in the form above, every line named here corrected.";
  }
  return "\r\n\r\nIn your previous answer no run shows the requirement rows " +
         RowsInWords(judgement.rowsNotShown, rows) +
         ". Answer again with all the expected runs, each requirement row shown by at least one run.";
}

/// What a failed request says of the runs the user had: they stay as they were.
std::string LeftAsTheyWere() {
  // Reads the pair at the moment of failure, so it has to be called while the old runs are still
  // in place. With both texts blank it returns nothing, as there is nothing to reassure the user
  // about. The sentence starts with a space so that it can follow another message directly.
  const RunsContractPair pair = RunsContractRead();
  if (Trim(pair.shownText).empty() && Trim(pair.heldBackText).empty()) return {};
  return " The expected runs on disk (" + ExpectedRunsPath() + ", " + HeldBackRunsPath() + ") were left as they were.";
}

std::string StopMessage(const AnswerJudgement& judgement, const std::vector<std::pair<std::string, std::string>>& rows,
                        std::string_view keptPath) {
  const std::string head = "Expected runs failed, so no expected runs were stored. ";
  if (!judgement.refusal.empty()) {
    return head + RefusalStopMessage("The expected-runs provider", judgement.refusal, keptPath);
  }
  if (!judgement.fault.empty()) {
    return head + "The answer does not read as expected runs: " + FaultInOneLine(judgement.fault) +
           " Raw answer: " + std::string(keptPath) + ".";
  }
  // This branch does not use `head`, since here the runs have been stored. It is true only after
  // RunsContractReplace has succeeded, which is why ObtainExpectedRuns asks for this message after
  // the replacement and does not add LeftAsTheyWere to it.
  return "Expected runs are incomplete: no expected run shows the requirement rows " +
         RowsInWords(judgement.rowsNotShown, rows) + ". The runs were stored in " + ExpectedRunsPath() +
         "; add a run that shows each of them there, or run the structure stage again.";
}

/// The runs of the last answer as they are stored, shown and held back (that file opens with its own "HELD-BACK
/// RUNS:" line), for a request that asks them again.
std::string StoredRunsText() {
  std::string text;
  // The order matters: the held-back file opens with its own heading, so it has to come second for
  // the joined text to have the form that the prompt asks for.
  for (const std::string& path : {ExpectedRunsPath(), HeldBackRunsPath()}) {
    if (path.empty() || !FileExists(path)) continue;
    const std::string runs = StripTrailingNewlines(ReadTextFile(path));
    if (Trim(runs).empty()) continue;
    // The text so far ends with a line break, so one more makes an empty line between the two
    // parts. A missing or blank file adds neither text nor gap.
    if (!text.empty()) text += "\r\n";
    text += runs + "\r\n";
  }
  return text;
}

}  // namespace

std::string ExpectedRunsAnswerKeptPath() { return ProjectPath(RefusedAnswerLabel()); }

namespace detail {

std::string BuildExpectedRunsPrompt(std::string_view approvedDescription, const std::vector<std::string>& commands,
                                    const std::vector<std::pair<std::string, std::string>>& requirementRows) {
  // The fixed instructions come first and the definition last, so the definition can be of any
  // length without standing between a rule and the list it refers to. With no commands or no rows
  // the headings stay, with nothing under them.
  std::string prompt =
      "Write the expected runs of the program that the approved definition below describes. They are written "
      "before any code exists: the program is written to pass them, and it is judged by them alone. Each run gives "
      "the program's arguments, its input, its exit code and what it prints. Use exactly this text form:\r\n\r\n";
  prompt += kForm;
  prompt += "\r\n\r\nRules:\r\n";
  prompt += kRules;
  prompt += "\r\n\r\nHeld-back runs:\r\n";
  prompt += kHeldBackRules;
  prompt +=
      "\r\n\r\nCommands the definition names (the first argument of a run that is not refused is one of "
      "these):\r\n";
  for (const std::string& command : commands) prompt += command + "\r\n";
  prompt += "\r\nRequirement rows (each shown by at least one run):\r\n";
  for (const auto& [id, text] : requirementRows) prompt += id + ": " + text + "\r\n";
  prompt += "\r\nApproved definition:\r\n";
  prompt += approvedDescription;
  return prompt;
}

std::string BoardReasonBlock(std::string_view boardReason, std::string_view rejectedRuns) {
  std::string block =
      "\r\n\r\nThe board of experts rejected the expected runs of the last answer. Its reason:\r\n" +
      StripTrailingNewlines(boardReason) + "\r\n";
  // With no stored runs to quote, only the reason is sent. The heading goes too, so the model is
  // not shown an empty list of rejected runs.
  if (!Trim(rejectedRuns).empty()) {
    block += "The runs it rejected:\r\n" + StripTrailingNewlines(rejectedRuns) + "\r\n";
  }
  block += "Write all the expected runs again, changed so that they meet the board's reason.";
  return block;
}

}  // namespace detail

bool BoardReasonConcernsRuns(std::string_view reason) {
  // Both sides are compared in upper case, so the case of the board's text does not matter. The
  // singular forms also match the plurals. The file names need their own entries, because their
  // underscores keep "EXPECTED RUN" from matching them.
  const std::string upper = UpperText(reason);
  for (std::string_view words : {"EXPECTED RUN", "HELD-BACK RUN", "HELD BACK RUN", "26_EXPECTED_RUNS",
                                 "26_HELD_BACK_RUNS"}) {
    if (upper.find(words) != std::string::npos) return true;
  }
  // "RUN 2", "Run 3 (\"...\")": a run named by its number.
  for (size_t at = upper.find("RUN "); at != std::string::npos; at = upper.find("RUN ", at + 1)) {
    // "RUN " has to begin a word: in "RERUN 2" the letter before it is E, so it does not count,
    // while "(RUN 2" does. The casts are needed because the character functions are undefined for
    // negative char values, which bytes above 127 can be.
    const bool wordStart = at == 0 || !std::isalnum(static_cast<unsigned char>(upper[at - 1]));
    // The length test covers a text that ends in "RUN ", where nothing follows to look at. The
    // digit must come right after the one space, so "run the tests" does not match and the search
    // goes on.
    if (wordStart && at + 4 < upper.size() && std::isdigit(static_cast<unsigned char>(upper[at + 4]))) return true;
  }
  return false;
}

bool ObtainExpectedRuns(int providerIndex, std::string& message, std::string_view boardReason) {
  const std::string keptPath = ExpectedRunsAnswerKeptPath();
  // The board's reason reaches this request when it concerns the runs, with the runs it rejected.
  const bool reworked = !Trim(boardReason).empty() && BoardReasonConcernsRuns(boardReason);
  const std::string rejectedRuns = reworked ? StoredRunsText() : std::string();
  // What is on disk stays until a usable answer replaces the pair whole; a runs file that is a link or a folder is
  // never overwritten, so nothing is asked for it.
  for (const std::string& path : {ExpectedRunsPath(), HeldBackRunsPath()}) {
    const PathKind kind = GetPathKindNoFollow(path);
    // A missing file is accepted, as on a first request. The check looks at the path itself
    // without following a link, and it runs before the provider is called, so a blocked path does
    // not cost a request.
    if (kind != PathKind::File && kind != PathKind::Missing) {
      message = "Expected runs were not asked for: " + path + " is " +
                (kind == PathKind::Folder ? "a folder" : "a link or another kind of file") +
                ", not a file of runs, and it is neither followed nor overwritten. Put a file of runs (or nothing) "
                "in its place.";
      return false;
    }
  }
  // One context serves both sides: its definition text and command names go into the prompt, and
  // JudgeAnswer parses and checks coverage against the same object.
  ExpectedRunsContext context = ProjectExpectedRunsContext();
  context.newAnswer = true;
  std::vector<std::pair<std::string, std::string>> rows;
  // The service may be unset. The prompt then lists no requirement rows, and a later message can
  // name missing ones by id only.
  if (const auto& requirementRows = ProjectServices().requirementRows) rows = requirementRows();
  std::string prompt = detail::BuildExpectedRunsPrompt(context.definitionText, context.namedCommands, rows);
  if (reworked) prompt += detail::BoardReasonBlock(boardReason, rejectedRuns);

  std::string again;
  AnswerJudgement judgement;
  std::string kept;
  // kExpectedRunsRetries counts the repeats, not the requests: with 2, attempt runs through 0, 1
  // and 2, so the provider is asked at most three times.
  for (int attempt = 0; attempt <= kExpectedRunsRetries; ++attempt) {
    std::string answer;
    std::string error;
    RunProviderPrompt(providerIndex, Provider(providerIndex).WorkingDir.str(), prompt + again, answer, error);
    // No answer ends the request at once, without another attempt, because there is no text to
    // judge or to build a correction from. The provider's own error text is the only explanation
    // the user gets.
    if (TrimLine(answer).empty()) {
      message = "Expected runs failed, so no expected runs were stored. The provider returned no answer. " + error +
                LeftAsTheyWere();
      return false;
    }
    kept = KeptText(answer);
    judgement = JudgeAnswer(kept, context);
    if (judgement.Usable()) break;
    AppendLogLine(LogPath(),
                  "Expected runs answer " + std::to_string(attempt + 1) + " not used: " + Summary(judgement));
    // Assigned, not appended, so a retry carries the trouble of the latest answer only and the
    // prompt does not grow from attempt to attempt. Each request is the full prompt again and does
    // not rely on the provider remembering the last one.
    again = AgainInstruction(judgement, rows);
  }
  // After the loop the judgement is that of the last answer, usable or not. Missing rows alone do
  // not stop here: those runs parse, so they go on to be stored.
  if (!judgement.refusal.empty() || !judgement.fault.empty()) {
    WriteTextFile(keptPath, kept);
    message = StopMessage(judgement, rows, keptPath) + LeftAsTheyWere();
    AppendLogLine(LogPath(), message);
    return false;
  }
  if (!RunsContractReplace(judgement.parsed, AnsweringProviderName(providerIndex), message)) return false;
  // A kept answer from an earlier failed request would now contradict the stored runs, so it goes
  // once the replacement has succeeded.
  DeleteFileIfAny(keptPath);
  // False is returned although the runs on disk are new. A caller must therefore not take false to
  // mean that nothing changed; the message says which of the two happened.
  if (!judgement.rowsNotShown.empty()) {
    message = StopMessage(judgement, rows, keptPath);
    AppendLogLine(LogPath(), message);
    return false;
  }
  message = "Expected runs written with " + AnsweringProviderName(providerIndex) + ".";
  if (!judgement.parsed.heldBackRuns.empty()) {
    message += " " + std::to_string(judgement.parsed.heldBackRuns.size()) + " held-back run" +
               (judgement.parsed.heldBackRuns.size() == 1 ? "" : "s") + " kept apart in " + HeldBackRunsPath() + ".";
  }
  AppendLogLine(LogPath(), message);
  return true;
}

namespace {

/// Why the runs cannot be asked for alone now, with the way on; empty when they can.
std::string RunsAloneRefusal() {
  const std::string folder =
      "--project-folder \"" + VisibleProjectFolder(CurrentProject().ProjectFolder.str()) + "\"";
  // The checks run from the most basic to the most specific, and each reply names the step to take
  // next. A project of the wrong kind is turned away before it is told to approve or generate
  // anything.
  if (!detail::IsMinGWCProject() || IsTargetScopedProject()) {
    return "Expected runs are written only for a MinGW C program that is not target-scoped; this project has none.";
  }
  if (TrimLine(ReadTextFile(ApprovedDescriptionPath())).empty()) {
    return "Approve the description first: the expected runs are written from it.";
  }
  const std::string generate =
      "with the Structure window's Run AI or `velmaris --run structure:generate " + folder + "`";
  if (!StructureFilesExist()) return "Write the structure first " + generate + "; its runs follow it.";
  // Only lists that need writing again block the request. Any other standing passes, and the runs
  // are asked for against the structure as it is on disk.
  if (JudgeStructureStanding().need == StructureStanding::Need::kLists) {
    return "The structure lists were written for an earlier brief: write them again " + generate +
           ", which asks for the runs too.";
  }
  return {};
}

}  // namespace

bool RequestExpectedRunsAlone(std::string& message) {
  message = RunsAloneRefusal();
  if (!message.empty()) return false;
  const int index = CheckStageProvider("Structure", message);
  // Index 0 means that no provider can be used. CheckStageProvider gets `message` to explain why,
  // so it is returned unchanged.
  if (index == 0) return false;
  std::string runsMessage;
  const bool obtained = ObtainExpectedRuns(index, runsMessage);
  // The way on follows every failure, also the one where incomplete runs were stored. No board
  // reason is passed, so this request never quotes rejected runs.
  message = obtained ? runsMessage : runsMessage + " " + ExpectedRunsWayOn();
  return obtained;
}

}  // namespace velmaris
