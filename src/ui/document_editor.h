#pragma once
// The document editor: a modal dialog that edits one text file of the project with Save and Reload, and inserts
// dictated or imported audio transcripts at the caret. Nothing is saved unless the user presses Save.

#include <string>
#include <string_view>

#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kEditorTextId = 3307;
inline constexpr int kEditorSaveId = 3308;
inline constexpr int kEditorReloadId = 3309;
inline constexpr int kEditorRecordId = 3310;
inline constexpr int kEditorImportId = 3311;
inline constexpr int kEditorOpenFolderId = 3312;
inline constexpr int kEditorCloseId = 3313;
inline constexpr int kEditorStatusId = 3314;

DialogSpec DocumentEditorSpec(std::string_view title);

/// Runs the editor on `path` (created empty, with its folders, when missing); 1 once it has closed, with the last
/// status line shown in `last_status`.
int ShowDocumentEditor(std::string_view title, std::string_view path, std::string_view hint, std::string& last_status);

void DocumentEditorCallback(DialogHost& dialog, const DialogMessage& message);

}  // namespace velmaris
