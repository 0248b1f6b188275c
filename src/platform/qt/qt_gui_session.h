#pragma once
// The desktop session: the QApplication (created only here, and only in GUI mode), its style and font, the Qt
// services and clipboard installed for the dialogs while the session lives, and SIGTERM / SIGINT handling: a signal
// closes the open windows as their close boxes do and no further window opens.

#include <memory>

#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_platform_services.h"

class QApplication;
class QSocketNotifier;

namespace velmaris {

class QtGuiSession {
 public:
  QtGuiSession();
  ~QtGuiSession();
  QtGuiSession(const QtGuiSession&) = delete;
  QtGuiSession& operator=(const QtGuiSession&) = delete;

  QtPlatformServices& Services() { return services_; }

 private:
  void WatchStopSignals();

  int argc_ = 1;
  char program_name_[9] = "velmaris";
  char* argv_[2] = {program_name_, nullptr};
  std::unique_ptr<QApplication> application_;
  QtPlatformServices services_;
  QtClipboard clipboard_;
  int signal_pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> signal_notifier_;
};

}  // namespace velmaris
