#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Puts wide text on the clipboard (5 tries, 50 ms apart); an empty text leaves it unchanged.
/// Without a clipboard (command-line mode, no display) the failure is recorded in the HTTP error state.
void HTP_SetClipboard(std::u16string_view text);
/// 1 after an attempt, 0 when the UTF-8 conversion failed.
int32_t HTP_SetClipboardUtf8(std::string_view bytes);
/// The clipboard's text; empty when it holds none or there is no clipboard.
std::u16string HTP_GetClipboard();

}  // namespace velmaris
