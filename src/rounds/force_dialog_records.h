#pragma once
// What a force dialog says and hears, kept in 32_StubDossiers/ForceDialogs: one folder per stub with its prompt,
// answer and error files and a readable transcript, the index of all dialogs, the runtime section of the dialog
// in progress; the one provider exchange every force question goes through; the reply-tag tests; the structural
// gap check of a split package; and the force approval summary.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

// ---- paths (empty without an open project) ----

std::string ForceDialogsFolder();
std::string ForceDialogRuntimePath();
std::string AllForceDialogsPath();
/// The stub's folder; empty for a blank id or one with a separator or "..".
std::string ForceDialogFolder(std::string_view stubId);
/// A file of the stub's folder; empty when either name is blank or unsafe.
std::string ForceDialogFilePath(std::string_view stubId, std::string_view file);

// ---- dialog files ----

/// Writes the text and CR LF (secrets redacted, atomically) into the stub's folder, then rebuilds its readable
/// transcript. False when either name is blank or unsafe or a write failed.
bool WriteForceDialogFile(std::string_view stubId, std::string_view file, std::string_view text);
/// The stub folder's Markdown files with titles and speakers, in name order (ASCII, any case).
std::string BuildReadableTranscript(std::string_view stubId);
bool WriteReadableTranscript(std::string_view stubId);
std::string TranscriptEntryTitle(std::string_view file);
/// "Velmaris" for prompts, "LLM" for answers and the reconstructed snapshot, else "Artifact".
std::string TranscriptEntrySpeaker(std::string_view file);
/// Rewrites 32_00_All_Force_Dialogs.md from every stub folder. False when the write failed.
bool WriteAllForceDialogIndex();
/// Every Markdown file of the stub's folder under its name, for the MaxRefined question.
std::string PriorDialogTranscript(std::string_view stubId);
/// Rewrites the [ForceDialog] runtime section; line breaks of the gaps and summary become " || ".
bool WriteForceDialogRuntime(std::string_view stubId, std::string_view phase, int questionCount,
                             int expectedChildCount, int completedChildren, std::string_view openGaps,
                             std::string_view lastQaSummary);

// ---- provider exchange ----

/// What the exchange needs of the world: the provider request and the wait between attempts. Tests replace
/// them; the defaults are RunProviderRequest and a real sleep.
struct ForceExchangeServices {
  std::function<int(int provider, std::string_view workingFolder, std::string_view prompt, std::string_view tag,
                    std::string& answer, std::string& error)>
      request;
  std::function<void(int seconds)> sleep;
};
/// The process-wide services record of the exchange.
ForceExchangeServices& ForceExchangeSeams();
/// Restores the default request and sleeper.
void ResetForceExchangeSeams();

/// Asks one question with up to five attempts (waits of 2, 4, 6, 8 s after a provider that could not start, an
/// empty or a malformed answer). True with the answer; false with "Provider timeout.", "Empty provider output."
/// or "Malformed provider output." in the message, the runtime section and the run's heartbeat.
bool ForceDialogExchange(int provider, std::string_view prompt, std::string_view requestTag, std::string_view stubId,
                         std::string_view resultFile, std::string_view errorFile, std::string_view requiredTags,
                         bool anyTag, std::string_view phaseLabel, int round, int frontier, int completedChildren,
                         std::string_view stubName, std::string_view detail, std::string& answer,
                         std::string& message);

bool ReplyHasTag(std::string_view answer, std::string_view tag);
/// Every non-blank line of the list is present; an empty list is satisfied.
bool ReplyHasAllTags(std::string_view answer, std::string_view tagLines);
bool ReplyHasAnyTag(std::string_view answer, std::string_view tagLines);

// ---- package and summary ----

/// The structural gaps of a split package: child count, the columns of each child line, the parent sections.
std::string ChildPackageGaps(int expectedCount, std::string_view childContracts, std::string_view parentPurpose,
                             std::string_view parentInterface, std::string_view parentSplitNotes,
                             std::string_view parentGuidance);
/// The non-blank lines (cleaned) joined by CR LF.
std::string NonEmptyLines(std::string_view text);
int32_t CountStubRowsByQaState(std::string_view value);
/// Three lines: the force approval flag, the MaxRefined and the Blocked stub counts.
std::string ForceApprovalSummary();

}  // namespace velmaris
