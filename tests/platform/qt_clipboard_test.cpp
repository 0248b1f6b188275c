#include "platform/qt/qt_clipboard.h"

#include <QGuiApplication>

#include <memory>

#include <gtest/gtest.h>

namespace velmaris {
namespace {

/// The application object the clipboard needs (offscreen under the test environment).
QGuiApplication& Application() {
  static int argc = 1;
  static char name[] = "platform_tests";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app;
  if (QGuiApplication::instance() == nullptr) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  return *qobject_cast<QGuiApplication*>(QGuiApplication::instance());
}

TEST(QtClipboardTest, RoundTripsWideText) {
  Application();
  QtClipboard clipboard;
  const std::u16string text = u"Gr\u00FC\u00DFe \U0001F600";
  ASSERT_TRUE(clipboard.SetText(text));
  std::u16string read;
  ASSERT_TRUE(clipboard.GetText(read));
  EXPECT_EQ(read, text);
}

TEST(QtClipboardTest, InstallMakesItTheProcessClipboard) {
  Application();
  InstallQtClipboard();
  ASSERT_NE(CurrentClipboardBackend(), nullptr);
  EXPECT_TRUE(CurrentClipboardBackend()->SetText(u"x"));
  SetClipboardBackend(nullptr);
}

}  // namespace
}  // namespace velmaris
