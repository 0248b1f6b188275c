#pragma once
// A small modal dialog asking for one text (single-line or multi-line) with a prompt and a default, with dictation
// and audio import into the box.

#include <string>
#include <string_view>

#include "platform/dialog_host.h"

namespace velmaris {

inline constexpr int kInputPromptId = 2101;
inline constexpr int kInputTextId = 2102;
inline constexpr int kInputOkId = 2103;
inline constexpr int kInputCancelId = 2104;
inline constexpr int kInputDictateId = 2105;
inline constexpr int kInputImportId = 2106;

DialogSpec TextInputDialogSpec(std::string_view title, std::string_view prompt, bool multi_line);

/// 1 when OK ended the dialog (`text` is the edited text), else 0 (`text` is the unchanged default).
int ShowTextInputDialog(std::string_view title, std::string_view prompt, std::string_view default_text,
                        bool multi_line, std::string& text);

void TextInputDialogCallback(DialogHost& dialog, const DialogMessage& message);

}  // namespace velmaris
