/*
 * Turns completion state into plain text for display: a preview of the next target, a short
 * runtime status and a protocol view. The preview goes through the stage gate, the choice of a
 * master target and the caller-first resolution, and a step that cannot go on returns its reason
 * as the text. The protocol view takes such a preview, adds the saved status and the tails of two
 * logs, filters each one and appends those that still have content. Nothing is cached here, so
 * each call reads the files again.
 */
#include "completion/completion_views.h"

#include <array>
#include <vector>

#include "completion/completion_prepare.h"
#include "completion/completion_workspace.h"
#include "completion/target_selection.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// Upper case is required, because IsProtocolErrorLine compares these with an upper-cased line.
constexpr std::array<std::string_view, 8> kErrorWords = {"ERROR",  "FAILED",  "BLOCKED", "WARNING",
                                                         "PROBLEM", "CRASH", "DENIED",  "INVALID"};

std::string NamedStub(std::string_view registryText, std::string_view id) {
  return std::string(id) + " " + StubNameById(registryText, id);
}

}  // namespace

// Runs the workspace step before the read-only preview, so it can change project files; use
// ReadOnlySchedulerPreviewText where that is not wanted. A workspace failure comes back as the
// preview text itself.
std::string SchedulerPreviewText() {
  // 1. The workspace (metadata sync, dependency order, placeholders).
  std::string message;
  if (!EnsureCompletionWorkspace(message)) return message;
  return ReadOnlySchedulerPreviewText();
}

std::string ReadOnlySchedulerPreviewText() {
  if (!IsProjectOpen()) return "No active project is loaded.";
  std::string message;
  // 2. The stage gate.
  if (!CheckCompletionStageGate(message)) return message + "\r\n\r\n" + CompletionStateCountsText();
  // 3. The master-list target. The registry is read once; the counts and the attempt summary read the same text.
  const std::string registryText = ReadTextFile(StubRegistryPath());
  const CompletionRegistry registry(registryText);
  const std::string master = SelectMasterListTarget(registry);
  // 4. Nothing runnable.
  if (master.empty()) {
    // An empty master means either that blocked rows remain or that everything is finished; the
    // count of Blocked rows tells the two apart.
    if (CountStubsByCompletionState("Blocked", registryText) > 0) {
      return "No runnable completion target is available because blocked items remain.\r\n\r\n" +
             CompletionStateCountsText(registryText);
    }
    return "All completion targets are finished.\r\n" + CompletionStateCountsText(registryText);
  }
  // 5. The caller-first resolution; nothing is marked Blocked here.
  CompletionResolution resolved;
  if (!ResolveCompletionTarget(registry, master, resolved)) {
    return "Completion is blocked.\r\n" + resolved.message + "\r\n\r\n" + CompletionStateCountsText(registryText);
  }
  // 6. The preview lines.
  const std::string refs = TrimView(resolved.contextRefs).empty() ? "(none)" : resolved.contextRefs;
  const std::string reason = TrimView(resolved.deferralReason).empty() ? "(none)" : resolved.deferralReason;
  return JoinCrLf({"Selected master-list target: " + NamedStub(registryText, master),
                   "Active override target: " + NamedStub(registryText, resolved.activeId),
                   "Deferral reason: " + reason,
                   "Current caller chain: " + CallerChainText(registry, resolved.callerChain),
                   "Context refs: " + refs, "Override depth: " + std::to_string(resolved.depth), "",
                   CompletionStateCountsText(registryText), "", LatestAttemptSummary(registryText)});
}

std::string CompletionRuntimeStatusText() {
  const std::string id = ExecutionRuntimeValue("ActiveTargetId");
  const std::string state = ExecutionRuntimeValue("State");
  // The registry file is read only when the runtime holds a target id; a blank id shows as (none).
  const std::string target =
      TrimView(id).empty() ? std::string("(none)") : NamedStub(ReadTextFile(StubRegistryPath()), id);
  return JoinCrLf({"- Primary language: " + ActivePrimaryLanguage(), "- Primary preset: " + ActivePresetKey(),
                   "- Root family: " + ActiveSourceFamily(), "- Active target: " + target,
                   "- Runtime state: " + (TrimView(state).empty() ? std::string("(none)") : state)});
}

// Returns the last `count` lines after dropping trailing newlines, so blank lines at the end do
// not use up the quota. With five lines and a count of 2, lines four and five remain.
std::string ProtocolTailLines(std::string_view text, int count) {
  const std::string body = StripTrailingNewlines(text);
  if (body.empty()) return {};
  const std::vector<std::string> lines = SplitLines(body);
  // Keeps `lines.end() - count` inside the vector. A zero or negative count means no limit, not an
  // empty result.
  if (count <= 0 || count >= static_cast<int>(lines.size())) return body;
  return JoinCrLf(std::vector<std::string>(lines.end() - count, lines.end()));
}

// Matches substrings in any letter case, so "0 errors" counts as an error line while "failure"
// does not, as it lacks FAILED.
bool IsProtocolErrorLine(std::string_view line) {
  const std::string upper = UpperTrim(line);
  if (upper.empty()) return false;
  for (std::string_view word : kErrorWords) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

// Without errorsOnly the text keeps its own line breaks; with it, the matching lines are rejoined
// with CRLF, and no match gives an empty string.
std::string FilterProtocolLines(std::string_view text, bool errorsOnly) {
  const std::string body = StripTrailingNewlines(text);
  if (!errorsOnly) return body;
  std::vector<std::string> kept;
  for (const std::string& line : SplitLines(body)) {
    if (IsProtocolErrorLine(line)) kept.push_back(line);
  }
  return JoinCrLf(kept);
}

// Returns false and leaves `text` untouched when the body is empty, so no title stands without
// content. The dashes match the title's length: "Recent App Log" gets 14.
bool AppendProtocolSection(std::string& text, std::string_view title, std::string_view body) {
  const std::string trimmed = StripTrailingNewlines(body);
  if (trimmed.empty()) return false;
  if (!text.empty()) text += "\r\n\r\n";
  text += std::string(title) + "\r\n" + std::string(title.size(), '-') + "\r\n" + JoinCrLf(SplitLines(trimmed));
  return true;
}

std::string BuildCompletionProtocolView(bool errorsOnly) {
  return BuildCompletionProtocolView(errorsOnly, SchedulerPreviewText());
}

// Takes a finished preview, so the caller decides whether the workspace step runs; the other
// overload always goes through SchedulerPreviewText.
std::string BuildCompletionProtocolView(bool errorsOnly, std::string_view schedulerPreview) {
  const std::string preview = FilterProtocolLines(schedulerPreview, errorsOnly);
  const std::string status = FilterProtocolLines(ReadTextFile(CompletionStatusPath()), errorsOnly);
  // The tail is cut before filtering, so errors-only mode shows the errors among the last 80
  // lines, not the last 80 errors.
  const std::string completionLog =
      FilterProtocolLines(ProtocolTailLines(ReadTextFileTail(CompletionLogPath(), 80), 80), errorsOnly);
  const std::string appLog = FilterProtocolLines(ProtocolTailLines(ReadTextFileTail(AppLogPath(), 60), 60), errorsOnly);
  const std::string name = CurrentProject().ProjectName.str();
  const std::string folder = ReadLastAttemptFolder();
  std::string text = JoinCrLf({std::string("Protocol mode: ") + (errorsOnly ? "Errors only" : "All info"),
                               "Project: " + (TrimView(name).empty() ? std::string("(none)") : name),
                               "Completion package: " + ActiveCompletionPackagePath(),
                               "Latest attempt folder: " + (TrimView(folder).empty() ? std::string("(none)") : folder)});
  bool any = AppendProtocolSection(text, "Current Scheduler Preview", preview);
  // The call must stay left of `||`; with `any` first, short-circuiting would skip every section
  // after the first one appended.
  any = AppendProtocolSection(text, "Saved Completion Status", status) || any;
  any = AppendProtocolSection(text, "Recent Completion Log", completionLog) || any;
  any = AppendProtocolSection(text, "Recent App Log", appLog) || any;
  if (errorsOnly && !any) text += "\r\n\r\nNo error-level protocol lines are currently available.";
  return text;
}

}  // namespace velmaris
