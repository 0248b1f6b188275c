#pragma once

#include <string>

namespace velmaris {

/// The desktop's text clipboard. The GUI layer installs one at start-up; command-line mode has none.
class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  /// Replaces the clipboard's content with `text`; false when the clipboard could not be set.
  virtual bool SetText(const std::u16string& text) = 0;
  /// The clipboard's text; false when it holds no text.
  virtual bool GetText(std::u16string& text) = 0;
};

/// Installs the process's clipboard (nullptr removes it). The caller keeps ownership.
void SetClipboardBackend(ClipboardBackend* backend);
/// The installed clipboard, or nullptr when none is available.
ClipboardBackend* CurrentClipboardBackend();

}  // namespace velmaris
