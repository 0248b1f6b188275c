#include "platform/qt/qt_gui_session.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

// Resources of a static library are registered by hand, outside any namespace.
static void RegisterVelmarisResources() { Q_INIT_RESOURCE(velmaris); }

namespace velmaris {

QtGuiSession::QtGuiSession() {
  RegisterVelmarisResources();
  if (QApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(argc_, argv_);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  QApplication::setFont(font);
  SetPlatformServices(&services_);
  SetClipboardBackend(&clipboard_);
}

QtGuiSession::~QtGuiSession() {
  if (CurrentPlatformServices() == &services_) SetPlatformServices(nullptr);
  if (CurrentClipboardBackend() == &clipboard_) SetClipboardBackend(nullptr);
}

}  // namespace velmaris
