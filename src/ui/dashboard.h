#pragma once
// The dashboard, GUI mode's main window: the workflow stages as buttons enabled by the approvals before them,
// recent projects, new project, experts board, the background run, and the open project's snapshot.

#include <string>

#include "foundation/window_helpers.h"
#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kDashProjectSetupId = 1001;
inline constexpr int kDashSettingsId = 1002;
inline constexpr int kDashDefinitionId = 1003;
inline constexpr int kDashStructureId = 1004;
inline constexpr int kDashCodeContextId = 1005;
inline constexpr int kDashStubSystemId = 1006;
inline constexpr int kDashTodoId = 1007;
inline constexpr int kDashLogsId = 1008;
inline constexpr int kDashActiveProjectId = 1009;
inline constexpr int kDashStageStatusId = kMainWindowStatusId;  // the status an attempt of this process shows
inline constexpr int kDashRoutesId = 1011;
inline constexpr int kDashExpertsBoardId = 1038;
inline constexpr int kDashRecentListId = 1041;
inline constexpr int kDashLoadRunId = 1042;
inline constexpr int kDashNewProjectId = 1043;
inline constexpr int kDashBmadLabelId = 1044;
inline constexpr int kDashStartId = 1045;

/// The window rectangle the dashboard opens with: the stored size (1040 x 730 for a value of 0 or less) at the
/// stored corner when both sizes are stored, else centred on `screen`.
Rect DashboardGeometry(const Rect& screen);

DialogSpec DashboardDialogSpec(int width, int height);
/// Runs the dashboard until it is closed.
void ShowDashboard();
void DashboardCallback(DialogHost& dialog, const DialogMessage& message);

/// Rewrites the snapshot and the enabled states: 1, or 0 (nothing done) while no dashboard is open.
int RefreshProjectSnapshot();
/// A window that becomes active again: when another process changed the open project's state meanwhile, the
/// project is read again and the dashboard shows it.
void ShowProjectChangedElsewhere();
void ApplyDashboardColors(DialogHost* dialog);
/// The "Stage Status" text.
std::string MainStatusSummary();

}  // namespace velmaris
