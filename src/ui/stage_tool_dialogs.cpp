// The Code Context, Stub System and Logs / Status dialogs.
#include <string>

#include "definition/board_routing.h"
#include "definition/code_context.h"
#include "definition/preset_store.h"
#include "definition/stage_approvals.h"
#include "foundation/checkpoints.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/files.h"
#include "platform/process.h"
#include "rounds/stub_round_engine.h"
#include "stubs/initial_stub_batch.h"
#include "stubs/structural_gates.h"
#include "stubs/stub_approvals.h"
#include "stubs/stub_registry.h"
#include "ui/dialog_controls.h"
#include "ui/stage_board_block.h"
#include "ui/stage_dialogs.h"

namespace velmaris {
namespace {

// ---- Code Context ----

constexpr const char* kCodeContextIntro =
    "Project context, local notes, and reference samples open in the internal editor. Other language files open "
    "by folder.";

/// A button whose engine call returns a flag and a message shown in the status line.
bool RunMessageAction(DialogHost& dialog, bool (*action)(std::string&)) {
  const auto hold = HoldProjectForAction(dialog, kCtxStatusId);
  if (!hold) return false;
  std::string message;
  const bool done = action(message);
  dialog.SetText(kCtxStatusId, message);
  return done;
}

/// Mark Ready of the window: the code context is ready only for an approved description and structure, so on a
/// project whose approvals are missing (never given, or withdrawn by another run since the window opened) it
/// changes nothing and names what is missing.
bool MarkReadyAfterApprovals(std::string& message) {
  const ProjectStateRecord& project = CurrentProject();
  const bool description = project.DescriptionApproved != 0;
  const bool structure = project.StructureApproved != 0;
  if (description && structure) return MarkCodeContextReady(message);
  const std::string missing = !description && !structure ? "the description and the structure are"
                              : !description              ? "the description is"
                                                          : "the structure is";
  const std::string where = !description && !structure ? "the Definition and Structure windows"
                            : !description              ? "the Definition window"
                                                        : "the Structure window";
  message = "Mark Ready changed nothing: " + missing + " not approved (never approved, or withdrawn by a run since). "
            "Approve " + (!description && !structure ? std::string("them") : std::string("it")) + " in " + where +
            " first, then Mark Ready.";
  return false;
}

void OnCodeContextCommand(DialogHost& dialog, int id) {
  switch (id) {
    case kCtxOpenProjectId:
      EditStageDocument(dialog, kCtxStatusId, "Project Code Context", ProjectCodeContextPath(),
                        "Capture the project-wide code context, constraints, and guidance here.",
                        "Project context editor closed.");
      break;
    case kCtxOpenLanguageFilesId: OpenFolderWithStatus(dialog, kCtxStatusId, ProjectPath("25_CodeContext")); break;
    case kCtxApplyPresetId: RunMessageAction(dialog, ApplyLanguagePresets); break;
    case kCtxOpenSnapshotsId: OpenFolderWithStatus(dialog, kCtxStatusId, PresetSnapshotsRoot()); break;
    case kCtxOpenGlobalPresetsId: OpenFolderWithStatus(dialog, kCtxStatusId, LanguagePresetsRoot()); break;
    case kCtxRefreshId:
      if (const auto hold = HoldProjectForAction(dialog, kCtxStatusId)) {
        EnsureProjectCodeContext();
        dialog.SetText(kCtxStatusId, "Code-context templates refreshed.");
      }
      break;
    case kCtxReapplyId: RunMessageAction(dialog, PreviewPresetReapply); break;
    case kCtxAcceptReapplyId: RunMessageAction(dialog, AcceptPresetReapply); break;
    case kCtxMarkReadyId: RunMessageAction(dialog, MarkReadyAfterApprovals); break;
    case kCtxEditNotesId:
      EditStageDocument(dialog, kCtxStatusId, "Project Local Language Notes", LocalLanguageNotesPath(),
                        "Add project-specific language guidance, overrides, and extra samples here. This text is "
                        "sent to the AI with every coding prompt.",
                        "Local notes editor closed.");
      break;
    case kCtxEditSamplesId:
      EditStageDocument(dialog, kCtxStatusId, "Language Reference Samples", ReferenceSamplesPath(),
                        "These concrete samples are sent to the AI. Keep them compile-clean; the AI mirrors their "
                        "structure.",
                        "Reference samples editor closed.");
      break;
    case kCtxCloseId: dialog.EndDialog(0); break;
    default: break;
  }
}

// ---- Stub System ----

constexpr const char* kStubIntro =
    "Create the first stub batch, then process one frontier round at a time. New child stubs always wait for the "
    "next round.";

void RefreshRoundSummary(DialogHost& dialog) { dialog.SetText(kStubSummaryId, RoundStatusSummary()); }

/// The texts of the Stubs approval step by board pass (Approve, Retry, Override).
constexpr const char* kStubNotes[] = {"Stub structure approved.", "Stub structure approved after board retry.",
                                      "Stub structure approved by board override."};
constexpr const char* kStubApproved[] = {"Stub structure approved. Generated coding may begin later.",
                                         "Board retry approved the stub structure.",
                                         "Board override approved the stub structure."};
constexpr const char* kStubBlocked[] = {"", "Board retry passed, but the structural gate is still blocked. ",
                                        "Board override granted, but the structural gate is still blocked. "};

/// A gate refusal of the form "<id> is still Blocked." gets the row's blocked reason and the way on: a Blocked stub
/// is not taken by Run Current Round, only by a force round on that one stub.
std::string WithBlockedRowHelp(const std::string& reason) {
  constexpr std::string_view kStillBlocked = " is still Blocked.";
  if (!reason.ends_with(kStillBlocked)) return reason;
  const std::string id = reason.substr(0, reason.size() - kStillBlocked.size());
  std::string why;
  ForEachStubRegistryRow(ReadTextFile(StubRegistryPath()), [&](std::string_view row) {
    if (why.empty() && UpperTrim(StubRegistryField(row, kStubIdColumn)) == UpperTrim(id)) {
      why = Trim(StubRegistryField(row, kBlockedReasonColumn));
    }
  });
  // The command a user types in a terminal (no window runs a force round on one stub): it names this project, which
  // need not be the one a terminal's run would take as the active project, and the test providers when this program
  // runs with them, so that it acts as this window would.
  std::string command = "velmaris --run stubs:force-one --project-folder " +
                        ShellQuote(VisibleProjectFolder(CurrentProject().ProjectFolder.str())) + " --stub-id " +
                        ShellQuote(id);
  if (CurrentCliRun().UseTestProviders != 0) command += " --use-test-providers";
  const std::string cause = why.empty() ? std::string(" (the registry records no reason for it).") : ": " + why;
  return id + " is still Blocked" + cause +
         " Run Current Round takes only Frontier stubs; retry this one with \"" + command +
         "\" (Open Dossiers shows its contract).";
}

/// The structural gate's refusal of an approval, logged, with the blocked row's way on.
std::string GateRefusal(const std::string& reason) {
  AppendLogLine(JoinPath(ProjectLogsFolder(), "workflow.log"), "Stub structure approval denied | " + reason);
  return std::string(kStubGateRefusalPrefix) + WithBlockedRowHelp(reason);
}

void ApproveStubs(BoardPass pass, std::string& message) {
  const auto index = static_cast<std::size_t>(pass);
  if (ApproveStubStructure(message, kStubNotes[index])) {
    message = kStubApproved[index];
    return;
  }
  if (message.rfind(kStubGateRefusalPrefix, 0) != 0) return;  // not the gate: the engine's own message
  const std::string reason = message.substr(kStubGateRefusalPrefix.size());
  if (pass == BoardPass::Approve) {
    message = GateRefusal(reason);
  } else {
    message = kStubBlocked[index] + WithBlockedRowHelp(reason);
  }
}

/// The structural gate before the Stubs board is asked: a stub structure the gate refuses is not reviewed.
bool StubGateBeforeBoard(std::string& message) {
  std::string reason;
  if (StubStructureGate(reason)) return true;
  message = GateRefusal(reason) + " The board was not asked.";
  return false;
}

StageBoardBlock StubsBoard() {
  StageBoardBlock block{"Stubs", kStubStatusId, StageBoardLayout(196, 190, 248), kStubBoardListId,
                        kStubBoardStatusId, kStubOpenReviewId, kStubRetryId, kStubOverrideId, ApproveStubs,
                        RefreshRoundSummary, {}, {}};
  block.gate_before_review = StubGateBeforeBoard;
  return block;
}

/// The last three digits of the round number, zero-padded: 7 gives "007", 1234 gives "234".
std::string RoundKeyDigits(int round) {
  const std::string digits = "000" + std::to_string(round);
  return digits.substr(digits.size() - 3);
}

/// The milestone checkpoint after a step that passed, under the project's run lock (the step's child has let it go).
void SaveMilestone(DialogHost& dialog, std::string_view key, int round, std::string_view note) {
  const auto hold = HoldProjectForAction(dialog, kStubStatusId);
  if (!hold) return;
  std::string ignored;
  SaveCheckpoint(key, "Stubs", "Milestone", round, note, ignored);
}

void CreateFirstStubs(DialogHost& dialog) {
  if (RunCheckpointedAction(dialog, kStubStatusId, "BeforeInitialStubs", "Stubs", 0,
                            "Before initial stub generation.", {"stubs:create", CreateInitialStubBatch})) {
    SaveMilestone(dialog, "InitialStubsComplete", 0, "Initial stub generation completed.");
  }
  if (!dialog.Ended()) RefreshRoundSummary(dialog);
}

void RunCurrentRound(DialogHost& dialog) {
  const int round = CurrentFrontierRound();
  const std::string digits = RoundKeyDigits(round);
  const std::string number = std::to_string(round);
  if (RunCheckpointedAction(dialog, kStubStatusId, "BeforeStubRound_" + digits, "Stubs", round,
                            "Before stub round " + number + ".", {"stubs:run-round", RunCurrentStubRound})) {
    SaveMilestone(dialog, "StubRound_" + digits + "_Complete", round, "Stub round " + number + " completed.");
  }
  if (!dialog.Ended()) RefreshRoundSummary(dialog);
}

void OnStubSystemCommand(DialogHost& dialog, const DialogMessage& message) {
  const StageBoardBlock block = StubsBoard();
  if (HandleBoardBlockCommand(dialog, block, message)) return;
  switch (message.id) {
    case kStubCreateId: CreateFirstStubs(dialog); break;
    case kStubRunRoundId: RunCurrentRound(dialog); break;
    case kStubOpenRegistryId: OpenFileWithStatus(dialog, kStubStatusId, StubRegistryPath()); break;
    case kStubOpenCoverageId: OpenFileWithStatus(dialog, kStubStatusId, TargetCoveragePath()); break;
    case kStubOpenDossiersId: OpenFolderWithStatus(dialog, kStubStatusId, ProjectPath("32_StubDossiers")); break;
    case kStubApproveId: RunStageApprove(dialog, block); break;
    case kStubCloseId: dialog.EndDialog(0); break;
    default: break;
  }
}

// ---- Logs / Status ----

// Both logs are written only while internal logging is on: an empty or missing one says why instead of opening
// an empty window.
constexpr std::string_view kLoggingOff =
    " Internal logging is off: start Velmaris with VL_INTERNAL_LOGGING=yes to have it written.";

/// Opens the log when it holds something; otherwise says `empty_text` and, with internal logging off, why.
void OpenLogOrSayWhy(DialogHost& dialog, const std::string& path, std::string_view empty_text) {
  if (ReadableFileSize(path) > 0) {
    OpenFileWithStatus(dialog, kLogsStatusId, path);
    return;
  }
  dialog.SetText(kLogsStatusId, std::string(empty_text) + std::string(InternalLoggingEnabled() ? "" : kLoggingOff));
}

void OpenBoardReviews(DialogHost& dialog) {
  const std::string folder = BoardReviewsRoot();
  if (FolderExists(folder)) {
    OpenFolderWithStatus(dialog, kLogsStatusId, folder);
  } else {
    dialog.SetText(kLogsStatusId, "No board review artifacts exist yet.");
  }
}

void OnLogsCommand(DialogHost& dialog, int id) {
  switch (id) {
    case kLogsAppLogId: OpenLogOrSayWhy(dialog, AppLogPath(), "The application log is empty."); break;
    case kLogsProjectLogsId:
      if (Trim(CurrentProject().ProjectFolder.str()).empty()) {
        dialog.SetText(kLogsStatusId, "Open a project first: it has no project logs yet.");
      } else {
        OpenFolderWithStatus(dialog, kLogsStatusId, ProjectLogsFolder());
      }
      break;
    case kLogsBoardLogId: OpenLogOrSayWhy(dialog, BoardLogPath(), "No board.log has been written yet."); break;
    case kLogsBoardReviewsId: OpenBoardReviews(dialog); break;
    case kLogsCloseId: dialog.EndDialog(0); break;
    default: break;
  }
}

}  // namespace

DialogSpec CodeContextDialogSpec() {
  DialogSpec spec;
  spec.title = "Code Context";
  spec.width = 760;
  spec.height = 252;
  struct Button {
    int id;
    const char* caption;
    Rect rect;
  };
  const Button buttons[] = {
      {kCtxOpenProjectId, "Open &Project Context", {16, 24, 170, 24}},
      {kCtxOpenLanguageFilesId, "Open &Language Files", {194, 24, 160, 24}},
      {kCtxApplyPresetId, "&Apply Preset", {362, 24, 110, 24}},
      {kCtxOpenSnapshotsId, "Open &Snapshots", {480, 24, 120, 24}},
      {kCtxOpenGlobalPresetsId, "Open &Global Presets", {608, 24, 136, 24}},
      {kCtxRefreshId, "&Refresh Templates", {16, 60, 132, 24}},
      {kCtxReapplyId, "R&e-Apply Global Preset", {156, 60, 168, 24}},
      {kCtxAcceptReapplyId, "Accep&t Re-Apply", {332, 60, 140, 24}},
      {kCtxMarkReadyId, "&Mark Ready", {480, 60, 120, 24}},
      {kCtxEditNotesId, "Edit Local &Notes", {16, 96, 170, 24}},
      {kCtxEditSamplesId, "Edit Re&ference Samples", {194, 96, 170, 24}},
  };
  for (const Button& button : buttons) {
    spec.Add(button.id, ControlKind::Button, button.caption, button.rect, kStyleTabStop);
  }
  spec.Add(kCtxStatusId, ControlKind::EditBox, "", {16, 132, 728, 72}, kStatusLineStyle)
      .Add(kCtxCloseId, ControlKind::Button, "&Close", {644, 214, 100, 24}, kStyleTabStop);
  return spec;
}

DialogSpec StubSystemDialogSpec() {
  DialogSpec spec;
  spec.title = "Stub System";
  spec.close_button_id = kStubCloseId;
  spec.width = 620;
  spec.height = 270;
  spec.Add(kStubCreateId, ControlKind::Button, "Create First &Stubs", {16, 24, 130, 24}, kStyleTabStop)
      .Add(kStubRunRoundId, ControlKind::Button, "&Run Current Round", {154, 24, 170, 24}, kStyleTabStop)
      .Add(kStubOpenRegistryId, ControlKind::Button, "Open Re&gistry", {332, 24, 110, 24}, kStyleTabStop)
      .Add(kStubOpenCoverageId, ControlKind::Button, "&Open Coverage", {450, 24, 110, 24}, kStyleTabStop)
      .Add(kStubOpenDossiersId, ControlKind::Button, "Open &Dossiers", {16, 56, 130, 24}, kStyleTabStop)
      .Add(kStubApproveId, ControlKind::Button, "&Approve Stub Structure", {154, 56, 170, 24}, kStyleTabStop)
      .Add(kStubStatusId, ControlKind::EditBox, "", {16, 100, 580, 44}, kStatusLineStyle)
      .Add(kStubSummaryId, ControlKind::Label, "", {16, 146, 580, 36});
  AddBoardBlockControls(spec, StubsBoard());
  // They only show files: they work while a step of the window runs.
  spec.free_while_busy.insert(spec.free_while_busy.end(),
                              {kStubOpenRegistryId, kStubOpenCoverageId, kStubOpenDossiersId});
  // Right of the board status.
  spec.Add(kStubCloseId, ControlKind::Button, "&Close", {506, 230, 100, 24}, kStyleTabStop);
  return spec;
}

DialogSpec LogsStatusDialogSpec() {
  DialogSpec spec;
  spec.title = "Logs / Status";
  spec.width = 430;
  spec.height = 176;
  spec.Add(kLogsAppLogId, ControlKind::Button, "Open &App Log", {16, 24, 130, 24}, kStyleTabStop)
      .Add(kLogsProjectLogsId, ControlKind::Button, "Open &Project Logs", {154, 24, 130, 24}, kStyleTabStop)
      .Add(kLogsBoardLogId, ControlKind::Button, "Open &Board Log", {16, 56, 130, 24}, kStyleTabStop)
      .Add(kLogsBoardReviewsId, ControlKind::Button, "Open Board &Reviews", {154, 56, 130, 24}, kStyleTabStop)
      .Add(kLogsStatusId, ControlKind::Label, "", {16, 92, 390, 36})
      .Add(kLogsCloseId, ControlKind::Button, "&Close", {306, 132, 100, 24}, kStyleTabStop);
  return spec;
}

int ShowCodeContextDialog() { return RunStageDialog(CodeContextDialogSpec(), CodeContextDialogCallback); }
int ShowStubSystemDialog() { return RunStageDialog(StubSystemDialogSpec(), StubSystemDialogCallback); }
int ShowLogsStatusDialog() { return RunStageDialog(LogsStatusDialogSpec(), LogsStatusDialogCallback); }

void CodeContextDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  StageDialogFrame(dialog, message);
  if (message.event == DialogEvent::Opened) dialog.SetText(kCtxStatusId, kCodeContextIntro);
  if (message.event == DialogEvent::Command) OnCodeContextCommand(dialog, message.id);
}

void StubSystemDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  StageDialogFrame(dialog, message);
  if (message.event == DialogEvent::Opened) {
    OpenBoardBlock(dialog, StubsBoard(), kStubIntro, RefreshRoundSummary);
    // The first button starts a provider step: an opening Enter lands on the status line instead.
    dialog.SetFocus(kStubStatusId);
  }
  if (message.event == DialogEvent::Command) OnStubSystemCommand(dialog, message);
}

void LogsStatusDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  StageDialogFrame(dialog, message);
  if (message.event == DialogEvent::Opened) dialog.SetText(kLogsStatusId, "Open app or project logs.");
  if (message.event == DialogEvent::Command) OnLogsCommand(dialog, message.id);
}

}  // namespace velmaris
