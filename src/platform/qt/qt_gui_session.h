#pragma once
// The desktop session: the QApplication (created only here, and only in GUI mode), its style and font, and the Qt
// services and clipboard installed for the dialogs while the session lives.

#include <memory>

#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_platform_services.h"

class QApplication;

namespace velmaris {

class QtGuiSession {
 public:
  QtGuiSession();
  ~QtGuiSession();
  QtGuiSession(const QtGuiSession&) = delete;
  QtGuiSession& operator=(const QtGuiSession&) = delete;

  QtPlatformServices& Services() { return services_; }

 private:
  int argc_ = 1;
  char program_name_[9] = "velmaris";
  char* argv_[2] = {program_name_, nullptr};
  std::unique_ptr<QApplication> application_;
  QtPlatformServices services_;
  QtClipboard clipboard_;
};

}  // namespace velmaris
