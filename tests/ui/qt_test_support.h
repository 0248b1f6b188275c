#pragma once
// Helpers of the offscreen Qt dialog tests: a control's widget by its ctl_<id> name, a click on it, and the
// dialog saved as a PNG in <build>/ui-shots/.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>

#include <string>

#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"

namespace velmaris {

inline std::string ShotPath(const std::string& name) {
  std::string folder = EnvironmentValue("VELMARIS_BUILD_DIR");
  folder = (folder.empty() ? std::string(".") : folder) + "/ui-shots";
  QDir().mkpath(QString::fromStdString(folder));
  return folder + "/" + name + ".png";
}

/// Saves the dialog as a PNG and returns the picture for pixel checks.
inline QImage Shot(QtDialogHost& host, const std::string& name) {
  QImage image = host.Window().grab().toImage();
  EXPECT_TRUE(image.save(QString::fromStdString(ShotPath(name)))) << name;
  return image;
}

template <typename Widget = QWidget>
Widget* Ctl(QtDialogHost& host, int id) {
  auto* widget = host.Window().findChild<Widget*>(QStringLiteral("ctl_%1").arg(id));
  EXPECT_NE(widget, nullptr) << "ctl_" << id;
  return widget;
}

inline void Click(QtDialogHost& host, int id) {
  if (auto* button = Ctl<QAbstractButton>(host, id)) button->click();
}

}  // namespace velmaris
