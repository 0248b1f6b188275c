#pragma once
// "Project Setup": create a new project from a name or open an existing project folder; a folder that already
// holds checkpoints asks whether to resume its live state or restore one ("Restore From Checkpoint").

#include <string>
#include <string_view>

#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kSetupNameId = 1301;
inline constexpr int kSetupCreateId = 1302;
inline constexpr int kSetupOpenFolderId = 1303;
inline constexpr int kSetupStatusId = 1304;
inline constexpr int kSetupCloseId = 1305;
inline constexpr int kSetupLoadId = 1306;
inline constexpr int kSetupFolderId = 1307;
inline constexpr int kSetupBrowseId = 1308;

inline constexpr int kRestoreListId = 2002;
inline constexpr int kRestoreStatusId = 2003;
inline constexpr int kRestoreRestoreId = 2004;
inline constexpr int kRestoreCancelId = 2005;

/// The question asked before a folder with checkpoints is opened.
inline constexpr std::string_view kReopenQuestion =
    "This project already has checkpoints.\r\n\r\nYes = Resume Live State\r\nNo = Restore From Checkpoint\r\n"
    "Cancel = Do Nothing";

DialogSpec ProjectSetupDialogSpec();
/// Runs the modal dialog; 0.
int ShowProjectSetupDialog();
void ProjectSetupDialogCallback(DialogHost& dialog, const DialogMessage& message);

/// Opens a project folder, asking first when it has checkpoints; true when a project was loaded.
bool ReopenProjectWithCheckpoints(std::string_view folder, std::string& message);

DialogSpec CheckpointRestoreDialogSpec();
/// Lets the user pick a checkpoint of the project; true with its folder when one was chosen.
bool ShowCheckpointRestoreDialog(std::string_view project_folder, std::string& checkpoint_folder);
void CheckpointRestoreDialogCallback(DialogHost& dialog, const DialogMessage& message);

}  // namespace velmaris
