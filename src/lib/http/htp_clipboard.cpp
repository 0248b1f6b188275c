/*
 * Moves text to and from the platform clipboard, retrying writes that fail and leaving a lasting
 * failure in the HTTP error state.
 */
#include "lib/http/htp_clipboard.h"

#include <chrono>
#include <thread>

#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"
#include "platform/clipboard.h"

namespace velmaris {
namespace {

constexpr int kTries = 5;
constexpr auto kPause = std::chrono::milliseconds(50);
constexpr int32_t kClipboardUnavailable = 1418;

}  // namespace

void HTP_SetClipboard(std::u16string_view text) {
  if (text.empty()) return;
  ClipboardBackend* clipboard = CurrentClipboardBackend();
  if (clipboard != nullptr) {
    const std::u16string value(text);
    for (int attempt = 0; attempt < kTries; ++attempt) {
      if (clipboard->SetText(value)) return;
      // Each failed try sleeps, the last included, so a refused write blocks the caller for at
      // least 250 ms.
      std::this_thread::sleep_for(kPause);
    }
  }
  HTP_SetError("HTP_SetClipboard", kClipboardUnavailable, "CLIPBOARD SET TEXT failed after retries", "");
}

int32_t HTP_SetClipboardUtf8(std::string_view bytes) {
  const std::u16string text = HTP_Utf8ToWide(bytes);
  if (!bytes.empty() && text.empty() && HTP_GetLastErrorCode() != 0) return 0;
  HTP_SetClipboard(text);
  // Also 1 when the write itself failed; that shows only in the error state.
  return 1;
}

std::u16string HTP_GetClipboard() {
  ClipboardBackend* clipboard = CurrentClipboardBackend();
  std::u16string text;
  if (clipboard == nullptr || !clipboard->GetText(text)) return {};
  return text;
}

}  // namespace velmaris
