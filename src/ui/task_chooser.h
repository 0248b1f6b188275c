#pragma once
// "Choose Your Task", the first window of GUI mode: the kind of work, its description and workflow preview, and
// the prompt mode (standard or BMAD-inspired with a tier). The choice stays in the process-wide TaskChoice.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kChooserListId = 2401;
inline constexpr int kChooserDescriptionId = 2402;
inline constexpr int kChooserPreviewId = 2403;
inline constexpr int kChooserStartId = 2404;
inline constexpr int kChooserDashboardId = 2405;
inline constexpr int kChooserHintId = 2459;
inline constexpr int kChooserStandardId = 2461;
inline constexpr int kChooserBmadId = 2462;
inline constexpr int kChooserTierLabelId = 2463;
inline constexpr int kChooserTierListId = 2464;
inline constexpr int kChooserSettingsId = 2465;

/// The chooser's result record, read by the start-up and the Quick Start wizard.
struct TaskChoice {
  int32_t DialogResult = 0;  // 0 window closed, 1 Start Task, 2 Dashboard
  std::string TaskKey;
  int32_t SuggestNextImprovement = 0;
  int32_t BmadChosen = 0;
  int32_t BmadTier = 0;  // 0 off, 1 Auto, 2 Light, 3 Medium, 4 Large
};

/// The process-wide record.
TaskChoice& CurrentTaskChoice();

/// The task key of a list caption (trimmed, any letter case); empty when none matches.
std::string TaskKindFromCaption(std::string_view caption);
/// The kind's description; "Choose a task type from the list on the left." for any other key.
std::string TaskKindDescription(std::string_view key);
/// The kind's four preview lines joined by CR LF; empty for any other key.
std::string TaskKindWorkflowPreview(std::string_view key);

DialogSpec TaskChooserDialogSpec();
/// Runs the chooser; the dialog result (0, 1 or 2) once it has closed.
int ShowTaskChooserDialog();
void TaskChooserCallback(DialogHost& dialog, const DialogMessage& message);

std::string SelectedTaskKind(DialogHost* dialog);
void FillTaskKindList(DialogHost* dialog);
void ShowTaskKindDetails(DialogHost* dialog);
/// Sets a control's colours; nothing for an id of 0 or less.
void SetControlColors(DialogHost* dialog, int control_id, const ControlColors& colors);
void ApplyTaskChooserColors(DialogHost* dialog);

}  // namespace velmaris
