#include "boards/board_review.h"

#include <algorithm>
#include <vector>

#include "completion/completion_services.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/definition_stage.h"
#include "definition/experts_library.h"
#include "definition/runs_contract.h"
#include "definition/structure_brief.h"
#include "definition/structure_stage.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/answer_cleaning.h"
#include "providers/answer_refusal.h"
#include "providers/provider_dispatch.h"
#include "providers/provider_queue.h"
#include "providers/tagged_sections.h"
#include "providers/verdict_reader.h"
#include "stubs/reliability_gates.h"
#include "stubs/structural_gates.h"
#include "stubs/source_tree.h"
#include "stubs/stub_dossier_sync.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

/// " | board=<id> | run=<token>", the middle of most board.log lines.
std::string BoardRunFields(std::string_view boardId, std::string_view runToken) {
  return " | board=" + std::string(boardId) + " | run=" + std::string(runToken);
}

/// A heading line and its content.
std::string PackageSection(std::string_view heading, std::string_view content) {
  return std::string(heading) + std::string(kCrLf) + std::string(content);
}

/// The expected runs as their own part of the structure's review: the shown runs and the held-back runs, each marked
/// as what it is, and how a rejection of them is told; empty when the project has none.
std::string ExpectedRunsReviewPart() {
  // The pair as the runs contract reads it: a runs file that is a link or a folder gives nothing.
  const RunsContractPair pair = RunsContractRead();
  const std::string shown = TruncatedText(pair.shownText, 12000);
  std::string heldBack = TruncatedText(pair.heldBackText, 8000);
  // The held-back file opens with its own "HELD-BACK RUNS:" line, alone when no run is held back.
  if (UpperTrim(heldBack) == "HELD-BACK RUNS:") heldBack.clear();
  if (Trim(shown).empty() && Trim(heldBack).empty()) return {};
  std::vector<std::string> lines = {
      ExpectedRunsChangedAfterApproval() ? "## Expected Runs (changed after the structure's approval)"
                                         : "## Expected Runs",
      "The program is judged by these runs, written before any code. Review them as their own part: do they follow "
      "the definition, and does each give the output its arguments and input would give? A rejection that concerns "
      "the runs names them (\"expected runs\", \"held-back runs\" or \"RUN <n>\"): they are then asked for again "
      "with the reason.",
      "",
      "### Shown runs (the coding model reads these)",
      Trim(shown).empty() ? std::string("(none)") : shown,
      "",
      "### Held-back runs (judged like the shown runs, never shown to the coding model)",
      Trim(heldBack).empty() ? std::string("(none)") : heldBack};
  return JoinCrLf(lines);
}

std::vector<std::string> StageBodySections(std::string_view stage) {
  const std::string key = UpperTrim(stage);
  std::vector<std::string> sections;
  if (key == "DEFINITION") {
    sections.push_back(PackageSection("## Raw", ReadTruncatedFile(UserDescriptionPath(), 4000)));
    sections.push_back(PackageSection("## Refined", ReadTruncatedFile(RefinedDescriptionPath(), 4000)));
    sections.push_back(PackageSection("## Approved", ReadTruncatedFile(ApprovedDescriptionPath(), 4000)));
  } else if (key == "STRUCTURE") {
    const std::pair<std::string_view, std::string> files[] = {
        {"## Features", FeatureListPath()},       {"## Flow", ProcessFlowPath()},
        {"## Subsystems", SubsystemsListPath()}, {"## Commands", CommandsListPath()},
        {"## Languages", LanguagesListPath()}};
    for (const auto& [heading, path] : files) sections.push_back(PackageSection(heading, ReadTruncatedFile(path, 3000)));
    // The runs the program will be judged by are reviewed with the structure they were written from.
    if (const std::string runs = ExpectedRunsReviewPart(); !runs.empty()) sections.push_back(runs);
  } else if (key == "STUBS") {
    std::string reason;
    const bool ready = StubStructureGate(reason);
    sections.push_back(PackageSection("## Stub Stats", RoundStatusSummary()));
    sections.push_back(PackageSection("## Structural Gate", ready ? std::string("ready") : reason));
    // The tails are read from the files' ends: the registry and the coverage matrix grow with the program.
    sections.push_back(PackageSection("## Registry Tail", TailLines(ReadTextFileTail(StubRegistryPath(), 24), 24)));
    sections.push_back(PackageSection("## Coverage Tail", TailLines(ReadTextFileTail(TargetCoveragePath(), 40), 40)));
    if (FileExists(BoardReworkRequestPath())) {
      sections.push_back(PackageSection("## Board Rework Candidate", ReadTruncatedFile(BoardReworkRequestPath(), 8000)));
    }
  } else if (key == "TODOS") {
    sections.push_back(PackageSection("## Completion Preview", SchedulerPreviewText()));
    sections.push_back(
        PackageSection("## Active Completion Package", ReadTruncatedFile(ActiveCompletionPackagePath(), 12000)));
    if (FileExists(CompletionReworkRequestPath())) {
      sections.push_back(
          PackageSection("## Board Rework Candidate", ReadTruncatedFile(CompletionReworkRequestPath(), 8000)));
    }
  }
  return sections;
}

// ---- the members' answers as models write them ----

std::string_view TrimBlanksAndTabs(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// One word without Markdown emphasis: every "*" and "`", blanks and tabs at either end, then "_" wrapped around it
/// ("_X_", "__X__").
std::string WithoutEmphasis(std::string_view text) {
  std::string plain;
  for (char c : text) {
    if (c != '*' && c != '`') plain.push_back(c);
  }
  std::string_view view = TrimBlanksAndTabs(plain);
  while (view.size() > 2 && view.front() == '_' && view.back() == '_') {
    view = TrimBlanksAndTabs(view.substr(1, view.size() - 2));
  }
  return std::string(view);
}

/// One verdict word in the forms models write it: "APPROVED", "Approve." and "Rejected!" are the words the
/// verdict table knows; anything else is left as it is.
std::string PlainVerdictWord(std::string word) {
  while (!word.empty() && (word.back() == '.' || word.back() == '!')) word.pop_back();
  const std::string upper = UpperText(word);
  for (const auto& [said, meant] : {std::pair<std::string_view, std::string_view>{"APPROVED", "Approve"},
                                    {"PASSED", "Pass"}, {"REJECTED", "Reject"}}) {
    if (upper == said) return std::string(meant);
  }
  return word;
}

/// The verdict of a verdict text (`VerdictTextOf`): its lines without blank lines, blanks, tabs, emphasis and the
/// marks around a verdict word (a tab-led, code-marked or emoji-led verdict). One word is read by
/// `NormalizeVerdict`; a text that rejects in words ("Reject: the exit code is missing", "I cannot approve this")
/// is a rejection. Anything else is no verdict (empty), to be asked again: an approval in a sentence or with a
/// comment below it is never turned into a rejection, nor is a text without a verdict word.
std::string VerdictOfSection(std::string_view section) {
  std::vector<std::string> words;
  for (const std::string& line : SplitLines(section)) {
    if (TrimBlanksAndTabs(line).empty()) continue;
    words.push_back(WithoutEmphasis(WithoutVerdictMarks(WithoutByteOrderMark(TrimBlanksAndTabs(line)))));
  }
  if (words.size() == 1) {
    const std::string word = UpperText(PlainVerdictWord(words.front()));
    for (std::string_view known : {"APPROVE", "PASS", "APPROVEWITHNOTES", "APPROVE_WITH_NOTES", "REJECT", "FAIL",
                                   "FAILED", "REVISE"}) {
      if (word == known) return NormalizeVerdict(word);
    }
  }
  return VerdictRejects(JoinCrLf(words)) ? std::string("Reject") : std::string();
}

/// True when the answer has an IMPROVEMENTS section, even an empty one.
bool HasImprovementsSection(std::string_view answer) {
  for (const std::string& line : SplitLines(answer)) {
    if (NormalizeMarkerLine(line) == "IMPROVEMENTS") return true;
  }
  return false;
}

/// One member's normalised answer; `readable` is false when the answer has no verdict that can be read (a
/// refusal among them, kept in `refusal`).
struct MemberResult {
  std::string verdict, summary, improvements;
  std::string refusal;
  bool readable = true;
};

MemberResult ReadMemberResult(std::string_view rawAnswer) {
  // Answers kept in files (the queue's) and a test's own answers reach here as the model gave them.
  const std::string answer = NormalizeProviderAnswer(rawAnswer);
  MemberResult result;
  // A refusal ("I can't help with that.") is no verdict, whatever words it holds.
  result.refusal = RefusalIn(rawAnswer);
  if (result.refusal.empty()) result.verdict = VerdictOfSection(VerdictTextOf(answer));
  result.readable = !result.verdict.empty();
  if (!result.readable) result.verdict = "Reject";
  result.summary = StripTrailingNewlines(ExtractMarkerSection(answer, "SUMMARY"));
  if (Trim(result.summary).empty()) result.summary = "No summary returned.";
  result.improvements = StripTrailingNewlines(ExtractMarkerSection(answer, "IMPROVEMENTS"));
  // A rejection written without an IMPROVEMENTS section ("Verdict: REVISE" and prose, "REJECTED: <reason>") has
  // the rest of the answer as its reason.
  if (result.readable && result.verdict == "Reject" && !HasImprovementsSection(answer)) {
    result.improvements = StripTrailingNewlines(VerdictReasonOf(answer));
  }
  if (Trim(result.improvements).empty()) result.improvements = "PASS";
  return result;
}

/// The member files of an attempt: prefix + "_" + the expert id as a file-name token + suffix.
std::string MemberFile(std::string_view prefix, std::string_view expertId, std::string_view suffix) {
  return std::string(prefix) + "_" + SafeRunToken(expertId) + std::string(suffix);
}

bool ExpertUsable(std::string_view id) {
  return IniHasSection(ExpertsLibraryPath(), ExpertSectionName(id)) && IsExpertEnabled(id);
}

constexpr std::string_view kMissingExpert = "Selected board references a missing or disabled expert.";

/// The details, rework entries and verdict of one attempt, member by member in list order.
class BoardTally {
 public:
  void Add(std::string_view expertId, const MemberResult& result) {
    const std::string name = ExpertDisplayName(expertId);
    if (!details_.empty()) details_ += "\r\n\r\n";
    details_ += "### " + name + " [" + result.verdict + "]\r\n" + result.summary + "\r\n" + result.improvements;
    if (result.verdict != "Reject") return;
    rejected_ = true;
    if (UpperText(WithoutEmphasis(result.improvements)) != "PASS") reasoned_ = true;
    if (!rework_.empty()) rework_ += "\r\n\r\n";
    rework_ += "- " + name + ": " + result.improvements;
  }
  void Finish(std::string& details, std::string& rework, std::string& verdict) const {
    details = details_;
    rework = rework_;
    verdict = rejected_ ? "Reject" : "Approve";
  }
  /// Some rejecting member asked for an improvement (not only PASS): a rework has something to apply.
  bool Reasoned() const { return reasoned_; }

 private:
  std::string details_, rework_;
  bool rejected_ = false;
  bool reasoned_ = false;
};

/// A member whose answer names no verdict, or refuses, is asked once more: it is shown its own first answer and
/// asked for its verdict word, and the second answer is kept in its own file. The result keeps both: a rejection
/// whose second answer gives no reason takes the first answer's reason (its IMPROVEMENTS, else what it says
/// besides its verdict), a summary missing from the second answer comes from the first, and the summary names both
/// files. False, with a message that quotes the answer (or the refusal) and names its file, when the second
/// answer cannot be read either (or brings no text).
bool AskAgainForVerdict(int providerIndex, std::string_view stage, std::string_view boardId, std::string_view expertId,
                        std::string_view package, std::string_view prefix, std::string_view firstAnswer,
                        MemberResult& result, std::string& message) {
  std::string prompt = BuildExpertPrompt(expertId, stage, BoardDisplayName(boardId), package) + "\r\n";
  if (!result.refusal.empty()) prompt += AfterRefusalInstruction() + "\r\n";
  prompt += VerdictAgainInstruction("Approve, ApproveWithNotes or Reject", firstAnswer);
  const std::string tag = SafeRunToken(FileNameOf(prefix) + "_" + std::string(expertId) + "_again");
  std::string answer, error;
  RunProviderRequest(providerIndex, Provider(providerIndex).WorkingDir.str(), prompt, tag, answer, error);
  answer = RedactSecrets(answer);
  const std::string file = MemberFile(prefix, expertId, "_again.md");
  WriteRedactedFile(file, Trim(answer).empty() ? RedactSecrets(error) : answer);
  const std::string name = ExpertDisplayName(expertId);
  if (Trim(answer).empty()) {
    message = "Board review failed for " + name + ". " + RedactSecrets(error);
    return false;
  }
  const MemberResult first = result;
  result = ReadMemberResult(answer);
  if (!result.refusal.empty()) {
    message = "Board review stopped. " + RefusalStopMessage(name, result.refusal, file);
    return false;
  }
  if (!result.readable) {
    message = "Board review stopped. " + UnreadableVerdictMessage(name, answer, file);
    return false;
  }
  if (first.refusal.empty()) {
    const std::string normalized = NormalizeProviderAnswer(firstAnswer);
    if (result.summary == "No summary returned." && !Trim(first.summary).empty()) result.summary = first.summary;
    if (result.verdict == "Reject" && UpperText(WithoutEmphasis(result.improvements)) == "PASS") {
      std::string reason = StripTrailingNewlines(ExtractMarkerSection(normalized, "IMPROVEMENTS"));
      if (Trim(reason).empty() || UpperTrim(reason) == "PASS") reason = StripTrailingNewlines(VerdictReasonOf(normalized));
      if (!Trim(reason).empty()) result.improvements = reason;
    }
  }
  result.summary += "\r\n(Asked again for its verdict: first answer " + MemberFile(prefix, expertId, ".md") +
                    ", second answer " + file + ".)";
  return true;
}

/// Reviews one batch of entries (positions first .. first + count - 1, 1-based) through the provider queue.
bool RunMemberBatch(int providerIndex, std::string_view stage, std::string_view boardId,
                    const std::vector<std::string>& entries, size_t first, size_t count, std::string_view package,
                    std::string_view prefix, int32_t width, BoardTally& tally, std::string& message) {
  const std::string boardName = BoardDisplayName(boardId);
  std::string taskList;
  std::vector<std::string> members;
  for (size_t i = first; i < first + count && i <= entries.size(); ++i) {
    const std::string& id = entries[i - 1];
    if (id.empty()) continue;
    if (!ExpertUsable(id)) {
      message = std::string(kMissingExpert);
      return false;
    }
    for (std::string_view suffix : {"_result.txt", "_error.txt", "_status.txt"}) {
      DeleteFileIfAny(MemberFile(prefix, id, suffix));
    }
    const std::string promptFile = MemberFile(prefix, id, "_prompt.txt");
    WriteRedactedFile(promptFile, BuildExpertPrompt(id, stage, boardName, package));
    if (!taskList.empty()) taskList += kCrLf;
    taskList += QueueTaskLine(promptFile, MemberFile(prefix, id, "_result.txt"), MemberFile(prefix, id, "_error.txt"),
                              MemberFile(prefix, id, "_status.txt"), id, static_cast<int32_t>(i));
    members.push_back(id);
  }
  if (members.empty()) return true;
  const std::string queueFolder = std::string(prefix) + "_queue_" + std::to_string(first);
  if (RunParallelQueue(providerIndex, "BoardReviews", queueFolder, taskList, width, message) == 0) return false;

  for (const std::string& id : members) {
    const std::string resultFile = MemberFile(prefix, id, "_result.txt");
    const std::string errorFile = MemberFile(prefix, id, "_error.txt");
    RedactFile(resultFile);
    RedactFile(errorFile);
    const std::string answer = StripTrailingNewlines(ReadTextFile(resultFile));
    const std::string error = StripTrailingNewlines(ReadTextFile(errorFile));
    WriteRedactedFile(MemberFile(prefix, id, ".md"), Trim(answer).empty() ? error : answer);
    if (Trim(answer).empty()) {
      message = "Board review failed for " + ExpertDisplayName(id) + ". " + error;
      return false;
    }
    MemberResult result = ReadMemberResult(answer);
    if (!result.readable &&
        !AskAgainForVerdict(providerIndex, stage, boardId, id, package, prefix, answer, result, message)) {
      return false;
    }
    tally.Add(id, result);
  }
  return true;
}

/// Writes the stage's runtime section for the run in progress.
void WriteRunState(std::string_view stage, int32_t retryCount, bool pending, std::string_view boardId,
                   std::string_view runToken, std::string_view verdict, std::string_view status,
                   std::string_view runFolder) {
  WriteBoardRuntimeState(stage, retryCount, pending, boardId, runToken, verdict, status, runFolder);
}

/// Refuses the run before it starts: escalation pending, verdict Blocked, no run recorded.
bool RefuseReview(std::string_view stage, std::string_view boardId, std::string_view message,
                  std::string_view logLine) {
  WriteRunState(stage, 0, true, boardId, "", "Blocked", message, "");
  LogBoardEvent(logLine);
  return false;
}

}  // namespace

std::string TruncatedText(std::string_view whole, int32_t maxLength) {
  std::string text = StripTrailingNewlines(whole);
  if (maxLength > 0 && text.size() > static_cast<size_t>(maxLength)) {
    text.resize(static_cast<size_t>(maxLength));
    text += "\r\n[...truncated...]";
  }
  return text;
}

std::string ReadTruncatedFile(std::string_view path, int32_t maxLength) {
  if (Trim(path).empty() || !FileExists(path)) return {};
  return TruncatedText(ReadTextFile(path), maxLength);
}

std::string TailLines(std::string_view text, int32_t lineCount) {
  const std::string whole = StripTrailingNewlines(text);
  if (whole.empty()) return {};
  const std::vector<std::string> lines = SplitLines(whole);
  if (lineCount < 0 || lines.size() <= static_cast<size_t>(lineCount)) return whole;
  return JoinCrLf(std::vector<std::string>(lines.end() - lineCount, lines.end()));
}

std::string BuildStageReviewPackage(std::string_view stage) {
  std::vector<std::string> lines = {"# Velmaris Stage Review",
                                    "",
                                    "Project: " + CurrentProject().ProjectName.str(),
                                    "Stage: " + BoardStageDisplayName(stage),
                                    "Timestamp: " + TimeStampText(),
                                    ""};
  const std::vector<std::string> sections = StageBodySections(stage);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) lines.emplace_back();
    lines.push_back(sections[i]);
  }
  return JoinCrLf(lines);
}

std::string BuildExpertPrompt(std::string_view expertId, std::string_view stage, std::string_view boardName,
                              std::string_view package) {
  return JoinCrLf({"You are a member of a Velmaris Board of Experts. Review the current " +
                       BoardStageDisplayName(stage) +
                       " stage result for approval authority. Use the expert identity below, then return exactly "
                       "these sections and nothing else:",
                   "===VERDICT===", "Approve or ApproveWithNotes or Reject", "===SUMMARY===", "one concise paragraph",
                   "===IMPROVEMENTS===", "bullet list of required improvements, or PASS", "",
                   "Board: " + std::string(boardName), "Expert: " + ExpertDisplayName(expertId),
                   "Role: " + ExpertRoleTitle(expertId),
                   "Expertise Summary: " + ExpertValue(expertId, "ExpertiseSummary", ""),
                   "Review Focus: " + ExpertValue(expertId, "ReviewFocus", ""),
                   "Review Style: " + ExpertValue(expertId, "ReviewStyle", ""),
                   "Rules: " + ExpertValue(expertId, "Rules", ""),
                   "Prompt Template: " + ExpertValue(expertId, "PromptTemplate", ""), "", "Review package:",
                   std::string(package)});
}

std::string BuildBoardAggregate(std::string_view stage, std::string_view boardId, std::string_view verdict,
                                std::string_view details, std::string_view consolidatedRework) {
  std::vector<std::string> lines = {"# Board Review Aggregate",
                                    "",
                                    "Stage: " + BoardStageDisplayName(stage),
                                    "Board: " + BoardDisplayName(boardId) + " [" + std::string(boardId) + "]",
                                    "Verdict: " + std::string(verdict),
                                    "Timestamp: " + TimeStampText(),
                                    "",
                                    "## Expert Results",
                                    std::string(details)};
  if (!Trim(consolidatedRework).empty()) {
    lines.insert(lines.end(), {"", "## Consolidated Rework", std::string(consolidatedRework)});
  }
  return JoinCrLf(lines);
}

std::string BuildReworkPrompt(std::string_view stage, std::string_view feedback, std::string_view package) {
  return JoinCrLf({"A Velmaris Board of Experts rejected the current " + BoardStageDisplayName(stage) +
                       " stage result. Produce an updated attempt or a precise rework proposal that applies the "
                       "following feedback. Return only the revised stage content or rework package.",
                   "", "Board feedback:", std::string(feedback), "", "Current stage package:", std::string(package)});
}

std::string NormalizeVerdict(std::string_view text) {
  const std::string word = UpperTrim(text);
  if (word == "APPROVE" || word == "PASS") return "Approve";
  if (word == "APPROVEWITHNOTES" || word == "APPROVE_WITH_NOTES") return "ApproveWithNotes";
  return "Reject";
}

std::string ReadMemberVerdict(std::string_view answer) {
  const MemberResult result = ReadMemberResult(answer);
  return result.readable ? result.verdict : std::string();
}

bool WriteRedactedFile(std::string_view path, std::string_view text) { return WriteRedactedResultFile(path, text); }

int32_t BoardReviewWidth(int providerIndex, int32_t requested) {
  if (!IsProviderIndex(providerIndex)) return 1;
  int32_t width = ProviderParallelWidth(providerIndex);
  const int32_t stageWidth = StageParallelWidth("BoardReviews");
  if (stageWidth > 0 && stageWidth < width) width = stageWidth;
  if (width <= 0) width = 1;
  return (requested > 0 && requested < width) ? requested : width;
}

bool RunExpertReview(std::string_view stage, std::string_view boardId, std::string_view expertId,
                     std::string_view package, std::string_view attemptPrefix, std::string& verdict,
                     std::string& summary, std::string& improvements, std::string& message) {
  const int providerIndex = CheckStageProvider("Inspector", message);
  if (providerIndex == 0) return false;
  const std::string prompt = BuildExpertPrompt(expertId, stage, BoardDisplayName(boardId), package);
  const std::string tag = SafeRunToken(FileNameOf(attemptPrefix) + "_" + std::string(expertId));
  std::string answer;
  std::string error;
  RunProviderRequest(providerIndex, Provider(providerIndex).WorkingDir.str(), prompt, tag, answer, error);
  answer = RedactSecrets(answer);
  error = RedactSecrets(error);
  WriteRedactedFile(MemberFile(attemptPrefix, expertId, ".md"), Trim(answer).empty() ? error : answer);
  if (Trim(answer).empty()) {
    message = "Board review failed for " + ExpertDisplayName(expertId) + ". " + error;
    return false;
  }
  MemberResult result = ReadMemberResult(answer);
  if (!result.readable &&
      !AskAgainForVerdict(providerIndex, stage, boardId, expertId, package, attemptPrefix, answer, result, message)) {
    return false;
  }
  verdict = result.verdict;
  summary = result.summary;
  improvements = result.improvements;
  return true;
}

namespace {

/// Asks every member of the list for its verdict on the package; false with the message when one could not answer.
bool AskBoardMembers(std::string_view stage, std::string_view boardId, std::string_view memberIds,
                     std::string_view package, std::string_view attemptPrefix, BoardTally& tally,
                     std::string& message) {
  std::vector<std::string> entries;
  for (const std::string& entry : SplitFields(memberIds, ';')) entries.push_back(TrimLine(entry));
  const int providerIndex = CheckStageProvider("Inspector", message);
  if (providerIndex == 0) return false;
  const int32_t width = BoardReviewWidth(providerIndex, static_cast<int32_t>(entries.size()));
  if (width > 1) {
    for (size_t first = 1; first <= entries.size(); first += static_cast<size_t>(width)) {
      if (!RunMemberBatch(providerIndex, stage, boardId, entries, first, static_cast<size_t>(width), package,
                          attemptPrefix, width, tally, message)) {
        return false;
      }
    }
    return true;
  }
  for (const std::string& id : entries) {
    if (id.empty()) continue;
    if (!ExpertUsable(id)) {
      message = std::string(kMissingExpert);
      return false;
    }
    MemberResult result;
    if (!RunExpertReview(stage, boardId, id, package, attemptPrefix, result.verdict, result.summary,
                         result.improvements, message)) {
      return false;
    }
    tally.Add(id, result);
  }
  return true;
}

}  // namespace

bool RunBoardExperts(std::string_view stage, std::string_view boardId, std::string_view memberIds,
                     std::string_view package, std::string_view attemptPrefix, std::string& details,
                     std::string& consolidatedRework, std::string& verdict, std::string& message) {
  details.clear();
  consolidatedRework.clear();
  verdict = "Approve";
  BoardTally tally;
  if (!AskBoardMembers(stage, boardId, memberIds, package, attemptPrefix, tally, message)) return false;
  tally.Finish(details, consolidatedRework, verdict);
  return true;
}

bool ResendBoardRework(std::string_view stage, std::string_view package, std::string_view feedback,
                       std::string_view attemptPrefix, std::string& message) {
  (void)attemptPrefix;
  const int providerIndex = CheckStageProvider(BoardStageRoute(stage), message);
  if (providerIndex == 0) return false;
  std::string answer;
  std::string error;
  const std::string prompt = BuildReworkPrompt(stage, feedback, package);
  RunProviderPrompt(providerIndex, Provider(providerIndex).WorkingDir.str(), prompt, answer, error);
  // A refusal is no rework: asked once more, and never written as the rework request.
  if (!RefusalIn(answer).empty()) {
    RunProviderPrompt(providerIndex, Provider(providerIndex).WorkingDir.str(),
                      prompt + "\r\n\r\n" + AfterRefusalInstruction(), answer, error);
  }
  const bool stubs = UpperTrim(stage) == "STUBS";
  const std::string target = stubs ? BoardReworkRequestPath() : CompletionReworkRequestPath();
  if (const std::string refusal = RefusalIn(answer); !refusal.empty()) {
    const std::string refusedPath = target + ".refused.txt";
    WriteRedactedFile(refusedPath, answer);
    message = "Board rework resend failed. " + RefusalStopMessage("The rework provider", refusal, refusedPath);
    return false;
  }
  if (Trim(answer).empty()) {
    WriteRedactedFile(target, error);
    message = "Board rework resend failed.";
    return false;
  }
  WriteRedactedFile(target, answer + std::string(kCrLf));
  if (stubs) {
    SyncStubDossiers();
    std::string ignored;
    RenderStubSourceTree(ignored);
    message = "Board rework candidate written to " + target;
    return true;
  }
  WriteRedactedFile(ActiveCompletionPackagePath(),
                    JoinCrLf({"# Active Completion Package", "", "## Board Rework Candidate", answer}) +
                        std::string(kCrLf));
  WriteRedactedFile(CompletionStatusPath(),
                    "Board rework candidate prepared for re-evaluation." + std::string(kCrLf) + answer +
                        std::string(kCrLf));
  std::string attemptMessage;
  if (RunCompletionAttempt(answer, attemptMessage)) {
    message = "Board rework candidate written to " + target + " and a fresh implementation attempt was executed.";
    return true;
  }
  message = "Board rework candidate written to " + target + " but execution failed. " + attemptMessage;
  return false;
}

bool RerunStageForBoard(std::string_view stage, std::string_view package, std::string_view feedback,
                        std::string_view attemptPrefix, std::string& message) {
  const std::string key = UpperTrim(stage);
  if (key == "DEFINITION") return RefineDefinition(message, feedback);
  if (key == "STRUCTURE") return GenerateStructure(message, feedback);
  if (key == "STUBS" || key == "TODOS") return ResendBoardRework(stage, package, feedback, attemptPrefix, message);
  return false;
}

namespace {

constexpr std::string_view kHeartbeatOperation = "board review";
constexpr std::string_view kEnded = "Board review ended.";
constexpr size_t kRejectionShown = 240;

/// The feedback of a rejection on one line, cut for a status line (never inside a UTF-8 character).
std::string RejectionLine(std::string_view rework) {
  std::string line = OneLineText(rework);
  if (line.size() <= kRejectionShown) return line;
  size_t cut = kRejectionShown;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return line.substr(0, cut) + "...";
}

/// The stage result an attempt reviewed: its package without the time stamp line.
std::string ReviewedResult(std::string_view package) {
  std::string result(package);
  const size_t stamp = result.find("\r\nTimestamp: ");
  if (stamp == std::string::npos) return result;
  const size_t end = result.find(kCrLf, stamp + kCrLf.size());
  result.erase(stamp, (end == std::string::npos ? result.size() : end) - stamp);
  return result;
}

/// Shows where the run stands in the manifest of a command-line run, where the heartbeats of the members' requests
/// keep it, and takes it away when the run ends.
class ReviewHeartbeat {
 public:
  explicit ReviewHeartbeat(std::string_view stage) : stage_(stage) {}
  ReviewHeartbeat(const ReviewHeartbeat&) = delete;
  ReviewHeartbeat& operator=(const ReviewHeartbeat&) = delete;
  ~ReviewHeartbeat() {
    if (!shown_) return;
    SetHeartbeatProgress("");
    // The members' requests leave their own stopped heartbeat; the manifest shows the review's end instead.
    if (CurrentCliRun().HeartbeatOperation != kHeartbeatOperation) StartHeartbeat(kHeartbeatOperation, kEnded);
    StopHeartbeat(kEnded);
  }
  void Show(const BoardReviewProgress& progress) {
    if (!IsCliRunActive()) return;
    const std::string text = BoardReviewProgressText(stage_, progress);
    SetHeartbeatProgress(text);
    StartHeartbeat(kHeartbeatOperation, text);
    shown_ = true;
  }

 private:
  std::string stage_;
  bool shown_ = false;
};

/// What every state write and board.log line of one run names.
struct ReviewRun {
  std::string stage, display, boardId, runToken, runFolder;
  int32_t maxRetries = 0;
  int32_t attempts = 0;  // the number past the run's last attempt (its first attempt's number plus its limit)
  int32_t first = 0;     // the number of its first attempt: above 0 when the run goes on from an escalation

  /// The retries spent before attempt n of this run's budget.
  int32_t Spent(int32_t n) const { return n - first; }

  std::string Fields() const { return BoardRunFields(boardId, runToken); }
  void State(int32_t retryCount, bool pending, std::string_view verdict, std::string_view status) const {
    WriteRunState(stage, retryCount, pending, boardId, runToken, verdict, status, runFolder);
  }
  /// Ends the run after the rejection of attempt n: escalation pending, the message as status, one board.log line.
  /// Returns false, the run's result.
  bool Escalate(int32_t n, std::string_view message, std::string_view logPrefix, std::string_view reason) const {
    State(n, true, "Reject", message);
    LogBoardEvent(std::string(logPrefix) + display + Fields() + " | attempt=" + std::to_string(n) + " | " +
                  std::string(reason));
    return false;
  }
};

/// True when the rejection of attempt n ends the run (escalation recorded) instead of a rework: the last attempt, or
/// a rejection without a reason of the result the attempt before was rejected for (a rework could only produce it
/// again).
bool EndWithoutRework(const ReviewRun& run, int32_t n, const BoardTally& tally, bool resultUnchanged,
                      std::string_view lastRejection, std::string& message) {
  const std::string of = std::to_string(n + 1) + " of " + std::to_string(run.attempts);
  if (n + 1 >= run.attempts) {
    const int32_t spent = run.Spent(n);
    const int32_t retries = spent < run.maxRetries ? spent : run.maxRetries;
    message = "Board rejected attempt " + of + " after " + std::to_string(retries) + " retries" +
              (spent > retries ? " and an AI self-correction" : "") +
              "; the review stops here instead of reworking again. Last rejection: " + std::string(lastRejection);
    run.Escalate(n, message, "Board review attempts used up | stage=", "attempts=" + std::to_string(run.attempts));
    return true;
  }
  if (n > 0 && resultUnchanged && !tally.Reasoned()) {
    message = "Board rejected the " + run.display + " result of attempt " + of +
              " without a reason, and the rework before it left that result unchanged; the review stops here "
              "instead of reworking it again.";
    run.Escalate(n, message, "Board rework stopped | stage=", "reason=rejected without a reason, result unchanged");
    return true;
  }
  return false;
}

/// Reworks the stage after the rejection of attempt n; false (escalation recorded) when the rework failed.
bool ReworkRejection(const ReviewRun& run, int32_t n, std::string_view package, std::string_view rework,
                     std::string_view prefix, std::string& message) {
  const std::string attempt = std::to_string(n);
  // The rejection is recorded before the rework starts, so a run stopped during a long rework shows the attempt
  // it stood at.
  run.State(n, false, "Reject", "Board rejected attempt " + attempt + ". Rework in progress.");
  std::string m;
  const bool ok = RerunStageForBoard(run.stage, package, rework, prefix, m);
  const bool retry = run.Spent(n) < run.maxRetries;
  if (ok) {
    const std::string next = std::to_string(n + 1);
    if (retry) {
      message = "Board rejected result and resent rework. Retry " + std::to_string(run.Spent(n) + 1) + " of " +
                std::to_string(run.maxRetries) + ". " + m;
      LogBoardEvent("Board resend started | stage=" + run.display + run.Fields() + " | next_attempt=" + next);
    } else {
      message = "AI self-correction after " + std::to_string(run.Spent(n)) + " retries. " + m;
      LogBoardEvent("Board AI self-correction | stage=" + run.display + run.Fields() + " | attempt=" + attempt);
    }
    run.State(n + 1, false, "Reject", message);
    return true;
  }
  if (retry) {
    message = "Board rejected result. " + m;
    return run.Escalate(n, message, "Board resend failed | stage=", m);
  }
  message = "Board rejected after " + std::to_string(run.Spent(n)) + " retries and self-correction failed: " + m;
  return run.Escalate(n, message, "Board self-correction failed | stage=", m);
}

}  // namespace

int32_t BoardReviewAttemptLimit(int32_t maxRetries) {
  if (maxRetries < 0) maxRetries = 0;
  return maxRetries >= kBoardReviewMaxAttempts - 2 ? kBoardReviewMaxAttempts : maxRetries + 2;
}

std::string BoardReviewProgressText(std::string_view stage, const BoardReviewProgress& progress) {
  std::string text = "Board review attempt " + std::to_string(progress.attempt + 1) + " of " +
                     std::to_string(progress.attempts) + " for " + BoardStageDisplayName(stage);
  if (progress.first > 0) text += " (one more retry after attempt " + std::to_string(progress.first) + ")";
  if (!Trim(progress.lastRejection).empty()) text += ". Last rejection: " + progress.lastRejection;
  return text;
}

bool EndInterruptedBoardReview(std::string_view stage, std::string_view reason) {
  BoardRuntimeRecord record;
  ReadBoardRuntimeState(stage, record);
  // A run in progress has recorded its start, or a rejection whose rework or next attempt was going on; every end
  // of a run records a verdict of its own or an escalation.
  const std::string verdict = UpperTrim(record.LastVerdict);
  if (verdict != "STARTED" && !(verdict == "REJECT" && !record.PendingEscalation)) return false;
  record.LastVerdict = "Failed";
  record.LastStatus = std::string(reason) + " during attempt " + std::to_string(record.RetryCount + 1) + ".";
  record.PendingEscalation = false;
  if (!WriteBoardRuntimeState(stage, record)) return false;
  LogBoardEvent("Board review cut off | stage=" + BoardStageDisplayName(stage) +
                BoardRunFields(record.LastBoardId, record.LastRunToken) + " | " + record.LastStatus);
  return true;
}

namespace {

/// Where a run goes on from: the escalated run's token and folder and the number of its next attempt; a new run
/// when `token` is empty.
struct ReviewStart {
  std::string token, folder;
  int32_t first = 0;
};

bool RunReview(std::string_view stage, int32_t maxRetries, const ReviewStart& start, std::string& message,
               const BoardReviewWatch& watch) {
  message.clear();
  if (maxRetries < 0) maxRetries = 0;
  const std::string display = BoardStageDisplayName(stage);
  const std::string boardId = StageBoardId(stage);

  // Admission.
  if (Trim(boardId).empty()) {
    message = "No board selected";
    return RefuseReview(stage, "", message, "Board review blocked | stage=" + display + " | reason=no board selected");
  }
  const std::string denied = "Board review denied | stage=" + display + " | board=" + boardId + " | reason=";
  if (!IniHasSection(BoardsLibraryPath(), BoardSectionName(boardId)) || !IsBoardEnabled(boardId)) {
    message = "Selected board is missing or disabled";
    return RefuseReview(stage, boardId, message, denied + "missing or disabled");
  }
  const std::string members = BoardMemberIds(boardId);
  // A list of separators only ("MemberIDs=;") names nobody, just as a blank one.
  if (MemberListCount(members) == 0) {
    message = "Selected board is missing or disabled";
    return RefuseReview(stage, boardId, message, denied + "no members");
  }
  if (IsReliabilityEnabled() && !ValidateReliabilityBoard(boardId, message)) {
    return RefuseReview(stage, boardId, message, denied + message);
  }

  const bool goesOn = !start.token.empty() && start.first > 0 && start.first < kBoardReviewMaxAttempts;
  const std::string runToken = goesOn ? start.token : SafeRunToken(TimeStampText());
  const int32_t first = goesOn ? start.first : 0;
  const ReviewRun run{std::string(stage),
                      display,
                      boardId,
                      runToken,
                      goesOn ? start.folder : BoardReviewRunFolder(stage, runToken),
                      maxRetries,
                      std::min(first + BoardReviewAttemptLimit(maxRetries), kBoardReviewMaxAttempts),
                      first};
  MakeFolderTree(run.runFolder);
  const int providerIndex = CheckStageProvider("Inspector", message);
  if (providerIndex == 0) return false;
  const int32_t width = BoardReviewWidth(providerIndex, static_cast<int32_t>(SplitFields(members, ';').size()));
  run.State(first, false, "Started",
            goesOn ? "Board review goes on with one more attempt." : "Board review session started.");

  ReviewHeartbeat heartbeat(stage);
  BoardReviewProgress progress{first, run.attempts, "", first};
  std::string rejectedResult;  // the stage result the attempt before was rejected for
  for (int32_t n = first;; ++n) {
    const std::string attempt = std::to_string(n);
    progress.attempt = n;
    heartbeat.Show(progress);
    if (watch && !watch(progress)) {
      // Attempts are counted from 1 in what the user reads, as the window counts them while the review runs.
      message = "Board review stopped by the user before attempt " + std::to_string(n + 1) + ".";
      // Recorded as a failed run, a verdict every reader of the runtime section knows; the message names the stop.
      // A stop is the user's choice, not the board's: no escalation is left pending (Approve starts a new review).
      run.State(n, false, "Failed", message);
      LogBoardEvent("Board review stopped | stage=" + display + run.Fields() + " | attempt=" + attempt);
      return false;
    }
    const std::string package = BuildStageReviewPackage(stage);
    const std::string prefix = BoardReviewAttemptPrefix(stage, runToken, n);
    WriteRedactedFile(prefix + "_input.md", package);
    LogBoardEvent("Board review started | stage=" + display + run.Fields() + " | attempt=" + attempt +
                  " | provider=" + ProviderKeyOf(providerIndex) + " | parallel=" + std::to_string(width));

    BoardTally tally;
    if (!AskBoardMembers(stage, boardId, members, package, prefix, tally, message)) {
      run.State(n, true, "Failed", message);
      return false;
    }
    std::string details, rework, verdict;
    tally.Finish(details, rework, verdict);
    WriteRedactedFile(prefix + "_aggregate.md", BuildBoardAggregate(stage, boardId, verdict, details, rework));

    if (verdict == "Approve" || verdict == "ApproveWithNotes") {
      message = "Board approved: " + BoardDisplayName(boardId) + ".";
      if (verdict == "ApproveWithNotes") message += " Notes were preserved in the review artifacts.";
      // The gates read the approval from the runtime section: an approval that did not reach it is no approval.
      if (!WriteBoardRuntimeState(stage, n, false, boardId, runToken, verdict, message, run.runFolder)) {
        message = "Could not write " + BoardRuntimePath() + ".";
        return false;
      }
      LogBoardEvent("Board review approved | stage=" + display + run.Fields() + " | attempt=" + attempt);
      return true;
    }

    LogBoardEvent("Board review rejected | stage=" + display + run.Fields() + " | attempt=" + attempt);
    progress.lastRejection = RejectionLine(rework);
    heartbeat.Show(progress);
    // A stop asked for during this attempt ends the review here: no rework is written after it.
    if (watch && !watch(progress)) {
      message = "Board review stopped by the user after attempt " + std::to_string(n + 1) + "; no rework was written.";
      run.State(n, false, "Failed", message);
      LogBoardEvent("Board review stopped | stage=" + display + run.Fields() + " | attempt=" + attempt);
      return false;
    }
    std::string result = ReviewedResult(package);
    if (EndWithoutRework(run, n, tally, result == rejectedResult, progress.lastRejection, message)) return false;
    rejectedResult = std::move(result);
    if (!ReworkRejection(run, n, package, rework, prefix, message)) return false;
  }
}

}  // namespace

bool RunBoardReview(std::string_view stage, int32_t maxRetries, std::string& message, const BoardReviewWatch& watch) {
  return RunReview(stage, maxRetries, ReviewStart{}, message, watch);
}

bool ContinueBoardReview(std::string_view stage, int32_t maxRetries, std::string& message,
                         const BoardReviewWatch& watch) {
  BoardRuntimeRecord record;
  ReadBoardRuntimeState(stage, record);
  ReviewStart start;
  const bool escalated = record.PendingEscalation && !Trim(record.LastRunToken).empty() &&
                         UpperTrim(record.LastBoardId) == UpperTrim(StageBoardId(stage)) &&
                         FolderExists(record.LastReviewFolder);
  if (escalated) start = ReviewStart{record.LastRunToken, record.LastReviewFolder, record.RetryCount + 1};
  return RunReview(stage, maxRetries, start, message, watch);
}

}  // namespace velmaris
