#pragma once
// Helpers of the offscreen Qt dialog tests: a control's widget by its ctl_<id> name, a click on it, the dialog
// saved as a PNG in <build>/ui-shots/, and a fixture that runs each opened dialog's script by its title.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <cstdlib>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "platform/qt/qt_gui_session.h"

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

// Real input and screenshots on the X server of the QtXvfb tests (xdotool and ImageMagick's import).

/// The X tools come from the system's folders, whatever PATH a test set for the program under test.
inline std::string XTool(const std::string& command) {
  return "PATH=/usr/local/bin:/usr/bin:/bin; export PATH; " + command;
}

/// Runs xdotool with `arguments`.
inline void XdoTool(const std::string& arguments) {
  EXPECT_EQ(std::system(XTool("xdotool " + arguments).c_str()), 0) << arguments;
}

/// Moves the real pointer onto the middle of the control and presses the left button there.
inline void RealClick(QtDialogHost& host, int id) {
  QWidget* widget = Ctl(host, id);
  if (widget == nullptr) return;
  const QPoint at = widget->mapToGlobal(widget->rect().center());
  XdoTool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " sleep 0.1 click 1");
}

/// Gives the dialog the keyboard focus and presses a key on the real keyboard.
inline void RealKey(QtDialogHost& host, const std::string& key) {
  XdoTool("windowfocus --sync " + std::to_string(host.Window().winId()) + " key " + key);
}

/// The whole X screen as a PNG in <build>/ui-shots/.
inline void ScreenShot(const std::string& name) {
  const std::string file = ShotPath(name);
  EXPECT_EQ(std::system(XTool("import -window root '" + file + "'").c_str()), 0) << file;
}

/// One Qt session per test suite with its services installed (work area 1920 x 1080) for each test; every dialog
/// that opens runs the script of its title, and one left open afterwards is closed as by its close box.
class QtScriptedDialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SessionSlot() = std::make_unique<QtGuiSession>(); }
  static void TearDownTestSuite() { SessionSlot().reset(); }
  static QtGuiSession& Session() { return *SessionSlot(); }

  void SetUp() override {
    QtPlatformServices& services = Session().Services();
    SetPlatformServices(&services);
    services.SetWorkAreaOverride(Rect{0, 0, 1920, 1080});
    services.SetShownHook([this](QtDialogHost& host) {
      const std::string title = host.Window().windowTitle().toStdString();
      auto it = scripts.find(title);
      ASSERT_NE(it, scripts.end()) << "no script for " << title;
      it->second(host);
      if (!host.Ended()) host.Window().close();  // a script that forgot to finish must not hang the test
    });
  }
  void TearDown() override {
    Session().Services().SetShownHook(nullptr);
    SetPlatformServices(nullptr);
  }

  std::map<std::string, std::function<void(QtDialogHost&)>> scripts;

 private:
  static std::unique_ptr<QtGuiSession>& SessionSlot() {
    static std::unique_ptr<QtGuiSession> session;
    return session;
  }
};

}  // namespace velmaris
