#pragma once
// The Board of Experts dialog: the reusable experts of the experts library (new, edit, delete through the Expert
// Definition dialog) and board templates built from them (a named member list saved in the boards library).

#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kBoardHeaderBandId = 3401;
inline constexpr int kBoardLeftPanelId = 3402;
inline constexpr int kBoardRightPanelId = 3403;
inline constexpr int kBoardStatusBandId = 3404;
inline constexpr int kBoardAvailableListId = 3405;
inline constexpr int kBoardMemberListId = 3406;
inline constexpr int kBoardAddId = 3407;
inline constexpr int kBoardRemoveId = 3408;
inline constexpr int kBoardNewExpertId = 3409;
inline constexpr int kBoardEditExpertId = 3410;
inline constexpr int kBoardDeleteExpertId = 3411;
inline constexpr int kBoardSaveId = 3412;
inline constexpr int kBoardCloseId = 3413;
inline constexpr int kBoardStatusId = 3414;
inline constexpr int kBoardNameId = 3415;
inline constexpr int kBoardAvailableCountId = 3417;
inline constexpr int kBoardMemberCountId = 3418;
inline constexpr int kBoardPlaceholderId = 3419;
inline constexpr int kBoardTemplateListId = 3427;
inline constexpr int kBoardSaveAsId = 3428;
inline constexpr int kBoardDeleteBoardId = 3429;
inline constexpr int kBoardNewBoardId = 3430;

DialogSpec BoardOfExpertsDialogSpec();

/// Runs the modal dialog.
void ShowBoardOfExpertsDialog();

void BoardOfExpertsDialogCallback(DialogHost& dialog, const DialogMessage& message);

}  // namespace velmaris
