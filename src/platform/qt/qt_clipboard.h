#pragma once

#include "platform/clipboard.h"

namespace velmaris {

/// The system clipboard through Qt; needs a running QGuiApplication.
class QtClipboard : public ClipboardBackend {
 public:
  bool SetText(const std::u16string& text) override;
  bool GetText(std::u16string& text) override;
};

/// Installs a process-wide QtClipboard as the clipboard backend (GUI start-up calls this).
void InstallQtClipboard();

}  // namespace velmaris
