#include "definition/expected_runs_stage.h"

#include "definition/expected_runs.h"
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
#include "providers/answer_cleaning.h"
#include "providers/answer_refusal.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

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
    "END RUN";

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
    "- INPUT: none (standard input empty), or \"INPUT:\" followed by the input lines, each starting with \"| \".\r\n"
    "- EXIT: the exit code, 0 to 255.\r\n"
    "- STDOUT and STDERR blocks, each a header followed by lines starting with \"| \" (\"|\" alone is an empty "
    "line): EXACTLY: (the stream is exactly these lines and nothing else; a header with no lines means it prints "
    "nothing; no other block for that stream), IN ORDER: (these whole lines in this order, other lines may come "
    "between), CONTAINS: (each text appears within some line). Use EXACTLY only where the definition fixes the "
    "whole output. A stream with no block is not checked.\r\n"
    "- Write every line exactly as the program prints it: no placeholder such as <n>, {name} or [value], no "
    "ellipsis, no tab. Choose concrete values and write the output they give.\r\n"
    "- Write FILES: none first when the definition says the program writes no files.\r\n"
    "- Answer with the expected runs only: no commentary and no code fences.";

std::string RefusedAnswerLabel() { return "20_Structure/expected_runs_answer.refused.txt"; }

std::string LogPath() { return JoinPath(ProjectLogsFolder(), "structure.log"); }

/// The answer as it is kept: outside text with any echoed key redacted, lines ended by CR LF.
std::string KeptText(std::string_view answer) {
  return JoinCrLf(SplitLines(StripTrailingNewlines(RedactSecrets(CleanProviderAnswer(answer))))) + "\r\n";
}

/// "REQ-000004 (\"Print the total\") and REQ-000007 (\"Core engine\")".
std::string RowsInWords(const std::vector<std::string>& ids,
                        const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string words;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) words += i + 1 == ids.size() ? " and " : ", ";
    words += ids[i];
    for (const auto& [id, text] : rows) {
      if (id == ids[i]) words += " (\"" + text + "\")";
    }
  }
  return words;
}

/// What is wrong with one answer, as a sentence for the provider and the stop; empty when it can be stored.
struct AnswerJudgement {
  std::string refusal;
  std::string fault;
  std::vector<std::string> rowsNotShown;
  bool Usable() const { return refusal.empty() && fault.empty() && rowsNotShown.empty(); }
};

AnswerJudgement JudgeAnswer(std::string_view kept, const ExpectedRunsContext& context) {
  AnswerJudgement judgement;
  judgement.refusal = RefusalIn(kept);
  if (!judgement.refusal.empty()) return judgement;
  const ExpectedRunsParse parsed = ParseExpectedRuns(kept, context);
  if (!parsed.error.empty()) {
    judgement.fault = parsed.error;
    return judgement;
  }
  judgement.rowsNotShown = RequirementRowsNotShown(parsed.runs, context.requirementIds);
  return judgement;
}

/// One line for the log: why an answer was not used.
std::string Summary(const AnswerJudgement& judgement) {
  if (!judgement.refusal.empty()) return "a refusal, \"" + judgement.refusal + "\".";
  if (!judgement.fault.empty()) return judgement.fault;
  return "no run shows " + RowsInWords(judgement.rowsNotShown, {}) + ".";
}

std::string AgainInstruction(const AnswerJudgement& judgement,
                             const std::vector<std::pair<std::string, std::string>>& rows) {
  if (!judgement.refusal.empty()) return "\r\n\r\n" + AfterRefusalInstruction();
  if (!judgement.fault.empty()) {
    return "\r\n\r\nYour previous answer could not be read as expected runs: " + judgement.fault +
           " Answer again with all the expected runs in the form above.";
  }
  return "\r\n\r\nIn your previous answer no run shows the requirement rows " +
         RowsInWords(judgement.rowsNotShown, rows) +
         ". Answer again with all the expected runs, each requirement row shown by at least one run.";
}

std::string StopMessage(const AnswerJudgement& judgement, const std::vector<std::pair<std::string, std::string>>& rows,
                        std::string_view keptPath) {
  const std::string head = "Expected runs failed, so no expected runs were stored. ";
  if (!judgement.refusal.empty()) {
    return head + RefusalStopMessage("The expected-runs provider", judgement.refusal, keptPath);
  }
  if (!judgement.fault.empty()) {
    return head + "The answer does not read as expected runs: " + judgement.fault +
           " Raw answer: " + std::string(keptPath) + ".";
  }
  return "Expected runs are incomplete: no expected run shows the requirement rows " +
         RowsInWords(judgement.rowsNotShown, rows) + ". The runs were stored in " + ExpectedRunsPath() +
         "; add a run that shows each of them there, or run the structure stage again.";
}

}  // namespace

std::string ExpectedRunsAnswerKeptPath() { return ProjectPath(RefusedAnswerLabel()); }

namespace detail {

std::string BuildExpectedRunsPrompt(std::string_view approvedDescription, const std::vector<std::string>& commands,
                                    const std::vector<std::pair<std::string, std::string>>& requirementRows) {
  std::string prompt =
      "Write the expected runs of the program that the approved definition below describes. They are written "
      "before any code exists: the program is written to pass them, and it is judged by them alone. Each run gives "
      "the program's arguments, its input, its exit code and what it prints. Use exactly this text form:\r\n\r\n";
  prompt += kForm;
  prompt += "\r\n\r\nRules:\r\n";
  prompt += kRules;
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

}  // namespace detail

bool ObtainExpectedRuns(int providerIndex, std::string& message) {
  const std::string path = ExpectedRunsPath();
  const std::string keptPath = ExpectedRunsAnswerKeptPath();
  // Runs of an earlier structure are no runs of this one.
  DeleteFileIfAny(path);
  const ExpectedRunsContext context = ProjectExpectedRunsContext();
  std::vector<std::pair<std::string, std::string>> rows;
  if (const auto& requirementRows = ProjectServices().requirementRows) rows = requirementRows();
  const std::string prompt = detail::BuildExpectedRunsPrompt(context.definitionText, context.namedCommands, rows);

  std::string again;
  AnswerJudgement judgement;
  std::string kept;
  for (int attempt = 0; attempt <= kExpectedRunsRetries; ++attempt) {
    std::string answer;
    std::string error;
    RunProviderPrompt(providerIndex, Provider(providerIndex).WorkingDir.str(), prompt + again, answer, error);
    if (TrimLine(answer).empty()) {
      message = "Expected runs failed, so no expected runs were stored. The provider returned no answer. " + error;
      return false;
    }
    kept = KeptText(answer);
    judgement = JudgeAnswer(kept, context);
    if (judgement.Usable()) break;
    AppendLogLine(LogPath(),
                  "Expected runs answer " + std::to_string(attempt + 1) + " not used: " + Summary(judgement));
    again = AgainInstruction(judgement, rows);
  }
  if (!judgement.refusal.empty() || !judgement.fault.empty()) {
    WriteTextFile(keptPath, kept);
    message = StopMessage(judgement, rows, keptPath);
    AppendLogLine(LogPath(), message);
    return false;
  }
  if (!WriteTextFileAtomic(path, kept)) {
    message = "Could not write " + path + ".";
    return false;
  }
  DeleteFileIfAny(keptPath);
  if (!judgement.rowsNotShown.empty()) {
    message = StopMessage(judgement, rows, keptPath);
    AppendLogLine(LogPath(), message);
    return false;
  }
  message = "Expected runs written with " + AnsweringProviderName(providerIndex) + ".";
  AppendLogLine(LogPath(), message);
  return true;
}

namespace {

/// Why the runs cannot be asked for alone now, with the way on; empty when they can.
std::string RunsAloneRefusal() {
  const std::string folder =
      "--project-folder \"" + VisibleProjectFolder(CurrentProject().ProjectFolder.str()) + "\"";
  if (!detail::IsMinGWCProject() || IsTargetScopedProject()) {
    return "Expected runs are written only for a MinGW C program that is not target-scoped; this project has none.";
  }
  if (TrimLine(ReadTextFile(ApprovedDescriptionPath())).empty()) {
    return "Approve the description first: the expected runs are written from it.";
  }
  const std::string generate =
      "with the Structure window's Run AI or `velmaris --run structure:generate " + folder + "`";
  if (!StructureFilesExist()) return "Write the structure first " + generate + "; its runs follow it.";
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
  if (index == 0) return false;
  std::string runsMessage;
  const bool obtained = ObtainExpectedRuns(index, runsMessage);
  if (FileExists(ExpectedRunsPath())) RecordExpectedRunsBrief(AnsweringProviderName(index));
  message = obtained ? runsMessage : runsMessage + " " + ExpectedRunsWayOn();
  return obtained;
}

}  // namespace velmaris
