/*
 * Keeps each force dialog as files on disk and carries its questions to a provider.
 * ForceDialogExchange sends a question, saves the answer and error through WriteForceDialogFile,
 * tests the reply tags and repeats with a repair text until an answer passes or the attempts run
 * out. Each save also rebuilds the stub's transcript from its folder, so the transcript is derived
 * and can be regenerated. An empty path stands for a refused name or a missing project, and the
 * writers turn it into false.
 */
#include "rounds/force_dialog_records.h"

#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "foundation/config_text.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "providers/tagged_sections.h"
#include "rounds/force_round_heartbeat.h"
#include "rounds/force_text.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

using detail::Contains;
using detail::IsBlankText;

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kTranscriptFile = "dialog_readable_transcript.md";
// Waits come only between attempts, so one question spends at most 2 + 4 + 6 + 8 = 20 seconds
// sleeping.
constexpr int kMaxAttempts = 5;

/// A name that may become one path part: not blank, no separator and no "..".
bool IsSafePathPart(std::string_view name) {
  return !Trim(name).empty() && name.find_first_of("/\\") == std::string_view::npos && !Contains(name, "..");
}

struct TitleRule {
  std::string_view part1;
  std::string_view part2;  // empty when one part is enough
  std::string_view title;
};

// The first matching rule gives the title, so a narrower rule must stand above a broader one that
// also matches. The parts must be lower case because the file name is lowered before the search.
// "Child_02_Contract_Prompt.md" holds "child_" and "_contract_prompt" and becomes "Child Contract
// Question".
constexpr TitleRule kTitles[] = {
    {"split_count_prompt", "", "Split Count Question"},
    {"split_count_result", "", "Split Count Answer"},
    {"child_list_prompt", "", "Child List Question"},
    {"child_list_result", "", "Child List Answer"},
    {"child_", "_contract_prompt", "Child Contract Question"},
    {"child_", "_contract_result", "Child Contract Answer"},
    {"parent_contract_prompt", "", "Parent Coordinator Question"},
    {"parent_contract_result", "", "Parent Coordinator Answer"},
    {"package_qa_prompt", "", "Package QA Question"},
    {"package_qa_result", "", "Package QA Answer"},
    {"followup_", "_result", "Follow-up Answer"},
    {"max_refined_result", "", "Max-Refined Decision"},
    {"dialog_reconstructed_oneshot", "", "Reconstructed Context Snapshot"},
};

/// The Markdown files of a folder in listing order (ASCII case-insensitive by name).
std::vector<std::string> MarkdownFiles(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, "*.md")) names.push_back(entry.name);
  }
  return names;
}

std::string StubsLogPath() { return JoinPath(ProjectLogsFolder(), "stubs.log"); }

void DefaultSleep(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

int DefaultRequest(int provider, std::string_view workingFolder, std::string_view prompt, std::string_view tag,
                   std::string& answer, std::string& error) {
  return RunProviderRequest(provider, workingFolder, prompt, tag, answer, error);
}

// The flag picks the closing sentence: true once an earlier attempt of the same exchange gave an
// empty or untagged answer, false when the provider merely failed to start or resume.
std::string RepairText(std::string_view requiredTags, bool sawUnusableAnswer) {
  std::string text =
      "\r\n\r\nThe previous response was rejected as empty or malformed. Repair it now.\r\n"
      "Reply with the required tagged sections below, in this exact order, with no prose before or after them:\r\n";
  text += requiredTags;
  text +=
      "\r\nDo not emit code, markdown fences, analysis, or an untagged instruction. Preserve the requested child "
      "contract and fill every required section.\r\n";
  text += sawUnusableAnswer
              ? "The previous attempt did not contain the required tags. Return the complete tagged contract again."
              : "The previous provider attempt could not be used. Return the complete tagged contract again.";
  return text;
}

std::string WithError(std::string_view message, std::string_view error) {
  std::string out(message);
  if (!IsBlankText(error)) {
    out += ' ';
    out += StripTrailingNewlines(error);
  }
  return out;
}

// Keeps a value on one line of the config file, where a raw line break would cut it short.
// "a\r\nb\nc" becomes "a || b || c"; a lone CR vanishes without a separator.
std::string OneLine(std::string_view text) {
  std::string out = ReplaceAll(text, "\r\n", " || ");
  out = ReplaceAll(out, "\n", " || ");
  return ReplaceAll(out, "\r", "");
}

}  // namespace

std::string ForceDialogsFolder() { return ProjectPath("32_StubDossiers/ForceDialogs"); }

std::string ForceDialogRuntimePath() {
  const std::string root = ForceDialogsFolder();
  return root.empty() ? root : JoinPath(root, "32_90_Force_Dialog_Runtime.cfg");
}

std::string AllForceDialogsPath() {
  const std::string root = ForceDialogsFolder();
  return root.empty() ? root : JoinPath(root, "32_00_All_Force_Dialogs.md");
}

std::string ForceDialogFolder(std::string_view stubId) {
  const std::string root = ForceDialogsFolder();
  if (root.empty() || !IsSafePathPart(stubId)) return {};
  return JoinPath(root, stubId);
}

std::string ForceDialogFilePath(std::string_view stubId, std::string_view file) {
  const std::string folder = ForceDialogFolder(stubId);
  if (folder.empty() || !IsSafePathPart(file)) return {};
  return JoinPath(folder, file);
}

bool WriteForceDialogFile(std::string_view stubId, std::string_view file, std::string_view text) {
  const std::string path = ForceDialogFilePath(stubId, file);
  if (path.empty()) return false;
  const bool written = MakeFolderTree(ForceDialogFolder(stubId)) &&
                       WriteRedactedPromptFile(path, std::string(text) + std::string(kCrLf));
  // Runs after the write because it lists the folder and should pick up the new file. It is a
  // separate statement so that the transcript is rebuilt even when the write failed.
  const bool transcript = WriteReadableTranscript(stubId);
  return written && transcript;
}

std::string BuildReadableTranscript(std::string_view stubId) {
  std::string out = "# Force Dialog Transcript\r\n\r\n- Stub ID: " + std::string(stubId) +
                    "\r\n- Generated: " + TimeStampText() + "\r\n\r\n";
  const std::string folder = ForceDialogFolder(stubId);
  for (const std::string& name : MarkdownFiles(folder)) {
    // The transcript lies in the folder it is built from; without this skip each rebuild would
    // embed the previous one and grow.
    if (SameTextIgnoringCase(name, kTranscriptFile)) continue;
    out += "## " + TranscriptEntryTitle(name) + "\r\n**Speaker:** " + TranscriptEntrySpeaker(name) +
           "\r\n**File:** " + name + "\r\n\r\n" + ReadTextFile(JoinPath(folder, name)) + "\r\n\r\n";
  }
  return StripTrailingNewlines(out);
}

bool WriteReadableTranscript(std::string_view stubId) {
  const std::string path = ForceDialogFilePath(stubId, kTranscriptFile);
  if (path.empty() || !MakeFolderTree(ForceDialogsFolder())) return false;
  return WriteRedactedPromptFile(path, BuildReadableTranscript(stubId) + std::string(kCrLf));
}

std::string TranscriptEntryTitle(std::string_view file) {
  const std::string lower = LowerText(file);
  for (const TitleRule& rule : kTitles) {
    if (Contains(lower, rule.part1) && (rule.part2.empty() || Contains(lower, rule.part2))) {
      return std::string(rule.title);
    }
  }
  return std::string(file);
}

std::string TranscriptEntrySpeaker(std::string_view file) {
  const std::string lower = LowerText(file);
  // The prompt test comes first, so a name holding both "_prompt" and "_result" counts as a
  // question. Error files match neither test and become "Artifact".
  if (Contains(lower, "_prompt")) return "Velmaris";
  if (Contains(lower, "_result") || Contains(lower, "dialog_reconstructed_oneshot")) return "LLM";
  return "Artifact";
}

bool WriteAllForceDialogIndex() {
  const std::string root = ForceDialogsFolder();
  if (root.empty() || !MakeFolderTree(root)) return false;
  std::string out = "# All Force Dialogs\r\n\r\n- Generated: " + TimeStampText() + "\r\n\r\n";
  for (const FolderEntry& entry : ListFolder(root)) {
    // The index and the runtime file lie directly in this root; taking folders only keeps them out
    // of the index.
    if (entry.kind != PathKind::Folder) continue;
    out += BuildReadableTranscript(entry.name) + "\r\n\r\n";
  }
  return WriteRedactedPromptFile(AllForceDialogsPath(), StripTrailingNewlines(out) + std::string(kCrLf));
}

std::string PriorDialogTranscript(std::string_view stubId) {
  const std::string folder = ForceDialogFolder(stubId);
  std::string out;
  for (const std::string& name : MarkdownFiles(folder)) {
    out += "## " + name + "\r\n" + ReadTextFile(JoinPath(folder, name)) + "\r\n\r\n";
  }
  return StripTrailingNewlines(out);
}

bool WriteForceDialogRuntime(std::string_view stubId, std::string_view phase, int questionCount,
                             int expectedChildCount, int completedChildren, std::string_view openGaps,
                             std::string_view lastQaSummary) {
  const std::string path = ForceDialogRuntimePath();
  if (path.empty()) return false;
  // The text starts afresh at each call, so the file describes the latest step and keeps no value
  // from an earlier dialog.
  std::string text = "[ForceDialog]\r\n";
  AddConfigLine(text, "ActiveStubId", stubId);
  AddConfigLine(text, "DialogPhase", phase);
  AddConfigLine(text, "QuestionCount", std::to_string(questionCount));
  AddConfigLine(text, "ExpectedChildCount", std::to_string(expectedChildCount));
  AddConfigLine(text, "CompletedChildren", std::to_string(completedChildren));
  AddConfigLine(text, "OpenGaps", OneLine(openGaps));
  AddConfigLine(text, "LastQaSummary", OneLine(lastQaSummary));
  AddConfigLine(text, "LastUpdated", TimeStampText());
  return WriteTextFileAtomic(path, RedactSecrets(text));
}

ForceExchangeServices& ForceExchangeSeams() {
  // Built on first use and returned by reference, so a replaced request or sleeper stays in force
  // for later exchanges until ResetForceExchangeSeams runs.
  static ForceExchangeServices services{DefaultRequest, DefaultSleep};
  return services;
}

void ResetForceExchangeSeams() { ForceExchangeSeams() = ForceExchangeServices{DefaultRequest, DefaultSleep}; }

// Each attempt ends in one of three ways: an accepted answer returns true, a retry sleeps and
// continues, and a final failure sets message and failurePhase and breaks to the reporting below
// the loop. On false, answer may still hold the text of the last attempt, such as a malformed
// reply, so the caller must go by the return value.
bool ForceDialogExchange(int provider, std::string_view prompt, std::string_view requestTag, std::string_view stubId,
                         std::string_view resultFile, std::string_view errorFile, std::string_view requiredTags,
                         bool anyTag, std::string_view phaseLabel, int round, int frontier, int completedChildren,
                         std::string_view stubName, std::string_view detail, std::string& answer,
                         std::string& message) {
  ForceExchangeServices& services = ForceExchangeSeams();
  const std::string workingFolder =
      provider >= 1 && provider <= kProviderCount ? std::string(std::string_view(Provider(provider).WorkingDir)) : "";
  bool sawUnusableAnswer = false;
  std::string failurePhase;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    answer.clear();
    std::string error;
    // Starts from the original prompt each time, so the repair text is appended once and does not
    // pile up over the attempts.
    std::string sent(prompt);
    if (attempt > 1) sent += RepairText(requiredTags, sawUnusableAnswer);
    const int code = services.request(provider, workingFolder, sent, requestTag, answer, error);
    const std::string lowerError = LowerText(error);
    // A provider that could not start is retried whatever it returned, but the resume message
    // counts only with a blank answer, since an answer that did arrive may still be usable.
    const bool transient = Contains(lowerError, "could not start") ||
                           (IsBlankText(answer) && Contains(lowerError, "to resume this session"));
    // Such an attempt leaves no files behind. On the fifth attempt the condition is false, and the
    // result goes through the ordinary checks and is recorded.
    if (transient && attempt < kMaxAttempts) {
      services.sleep(attempt * 2);
      continue;
    }
    // Each attempt overwrites the same result file, so it keeps the latest answer. A failed write
    // is only logged because the exchange continues with the answer in memory.
    if (!WriteForceDialogFile(stubId, resultFile, answer)) {
      AppendLogLine(StubsLogPath(), "Could not write force dialog file " + std::string(resultFile) + " of " +
                                        std::string(stubId) + ".");
    }
    if (!IsBlankText(error)) WriteForceDialogFile(stubId, errorFile, error);
    // A timeout is final and is tested before the blank answer, which would otherwise send the
    // same long request again.
    if (code == kProviderRequestTimedOut || Contains(lowerError, "timeout")) {
      message = WithError("Provider timeout.", error);
      failurePhase = "Provider timeout";
      break;
    }
    if (IsBlankText(answer)) {
      sawUnusableAnswer = true;
      if (attempt < kMaxAttempts) {
        services.sleep(attempt * 2);
        continue;
      }
      message = WithError("Empty provider output.", error);
      failurePhase = "Empty provider output";
      break;
    }
    // The blank test must come first: with no required tags any non-blank answer is good, whereas
    // ReplyHasAnyTag returns false for an empty list.
    const bool tagsPresent = IsBlankText(requiredTags) ||
                             (anyTag ? ReplyHasAnyTag(answer, requiredTags) : ReplyHasAllTags(answer, requiredTags));
    if (!tagsPresent) {
      sawUnusableAnswer = true;
      if (attempt < kMaxAttempts) {
        services.sleep(attempt * 2);
        continue;
      }
      // The refusal names the kind of answer, the rule it broke and the file that keeps the answer.
      message = "Malformed provider output. The " + std::string(phaseLabel) + " answer lacks " +
                (anyTag ? "every one of" : "one of") + " the required sections " +
                ReplaceAll(Trim(StripTrailingNewlines(requiredTags)), "\r\n", ", ") +
                "; raw answer: " + ForceDialogFilePath(stubId, resultFile) + ".";
      failurePhase = "Malformed provider output";
      break;
    }
    return true;
  }
  // Reached only through a break, so failurePhase and message are set. The question and child
  // counts in the runtime section are written as zero.
  WriteForceDialogRuntime(stubId, failurePhase, 0, 0, 0, message, phaseLabel);
  ReportForceRoundHeartbeat(failurePhase, round, frontier, completedChildren, stubId, stubName,
                            std::string(detail) + "\r\n" + message, 4);
  return false;
}

// The literal marker is enough, so "===PURPOSE===" with nothing under it counts as present;
// emptiness of a section is left to later checks. Without the marker, a non-empty result of
// ReplySection also counts. A blank tag is never present.
bool ReplyHasTag(std::string_view answer, std::string_view tag) {
  const std::string key = UpperTrim(tag);
  if (key.empty()) return false;
  return Contains(UpperText(answer), "===" + key + "===") || !ReplySection(answer, tag).empty();
}

bool ReplyHasAllTags(std::string_view answer, std::string_view tagLines) {
  for (const std::string& raw : SplitLines(tagLines)) {
    const std::string tag = TrimLine(raw);
    if (!tag.empty() && !ReplyHasTag(answer, tag)) return false;
  }
  return true;
}

bool ReplyHasAnyTag(std::string_view answer, std::string_view tagLines) {
  for (const std::string& raw : SplitLines(tagLines)) {
    const std::string tag = TrimLine(raw);
    if (!tag.empty() && ReplyHasTag(answer, tag)) return true;
  }
  return false;
}

// Collects all gaps instead of stopping at the first, one "- " line each; an empty result means
// that none was found. A child line reads
// name|size|purpose|interface|dependencies|callers|guidance, and blank lines are not counted as
// children.
std::string ChildPackageGaps(int expectedCount, std::string_view childContracts, std::string_view parentPurpose,
                             std::string_view parentInterface, std::string_view parentSplitNotes,
                             std::string_view parentGuidance) {
  std::string gaps;
  auto add = [&gaps](std::string_view line) {
    gaps += line;
    gaps += kCrLf;
  };
  if (expectedCount < 1) add("- Child count is missing or invalid.");
  int i = 0;
  for (const std::string& raw : SplitLines(childContracts)) {
    const std::string line = TrimLine(raw);
    if (line.empty()) continue;
    ++i;
    const std::vector<std::string> f = SplitFields(line, '|');
    // Fields are numbered from 1. A short line gives empty text for its absent columns, which then
    // show up as gaps.
    auto field = [&f](size_t n) { return n <= f.size() ? f[n - 1] : std::string(); };
    const std::string label = Trim(field(1)).empty() ? "#" + std::to_string(i) : field(1);
    if (NumberValue(field(2)) <= 0) add("- Child " + label + " is missing a usable EstimatedSize.");
    constexpr std::string_view kColumns[] = {"Purpose", "Interface", "Dependencies", "Callers", "Guidance"};
    // Index 0 is field 3 and index 4 is field 7, so the order of kColumns must follow the child
    // line.
    for (size_t c = 0; c < std::size(kColumns); ++c) {
      if (Trim(field(c + 3)).empty()) add("- Child " + label + " is missing " + std::string(kColumns[c]) + ".");
    }
  }
  // With 3 expected and 2 lines found this adds a gap. An expected count below 1 was already
  // reported above and is not reported a second time.
  if (expectedCount > 0 && expectedCount != i) {
    add("- Expected " + std::to_string(expectedCount) + " children but currently have " + std::to_string(i) + ".");
  }
  if (Trim(parentPurpose).empty()) add("- Parent coordinator purpose is missing.");
  if (Trim(parentInterface).empty()) add("- Parent coordinator interface is missing.");
  if (Trim(parentSplitNotes).empty()) add("- Parent split notes are missing.");
  if (Trim(parentGuidance).empty()) add("- Parent guidance is missing.");
  return StripTrailingNewlines(gaps);
}

std::string NonEmptyLines(std::string_view text) { return JoinCrLf(detail::CleanNonBlankLines(text)); }

int32_t CountStubRowsByQaState(std::string_view value) { return CountStubRowsByValue(kQaStateColumn, value); }

// The two counts read different columns: ApplyMaxRefined marks its row in the QA state and leaves
// it Frozen in the lifecycle, while Blocked is a lifecycle state.
std::string ForceApprovalSummary() {
  return "- StubForceApproved: " + YesNoText(CurrentProject().StubForceApproved != 0) +
         "\r\n- MaxRefined stubs: " + std::to_string(CountStubRowsByQaState("MaxRefined")) +
         "\r\n- Blocked stubs: " + std::to_string(CountStubRowsByValue(kLifecycleStateColumn, "Blocked"));
}

}  // namespace velmaris
