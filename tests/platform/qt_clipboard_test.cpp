#include "platform/qt/qt_clipboard.h"

#include <QGuiApplication>

#include <memory>

#include <gtest/gtest.h>

namespace velmaris {
namespace {

/// Holds the application object the clipboard needs (offscreen without a display) for the suite and
/// destroys it before the process's static objects go.
class QtClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QGuiApplication::instance() != nullptr) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  static void TearDownTestSuite() {
    SetClipboardBackend(nullptr);
    app_.reset();
  }

 private:
  static inline int argc_ = 1;
  static inline char name_[] = "platform_tests";
  static inline char* argv_[] = {name_, nullptr};
  static inline std::unique_ptr<QGuiApplication> app_;
};

TEST_F(QtClipboardTest, RoundTripsWideText) {
  QtClipboard clipboard;
  const std::u16string text = u"Gr\u00FC\u00DFe \U0001F600";
  ASSERT_TRUE(clipboard.SetText(text));
  std::u16string read;
  ASSERT_TRUE(clipboard.GetText(read));
  EXPECT_EQ(read, text);
}

TEST_F(QtClipboardTest, InstallMakesItTheProcessClipboard) {
  InstallQtClipboard();
  ASSERT_NE(CurrentClipboardBackend(), nullptr);
  EXPECT_TRUE(CurrentClipboardBackend()->SetText(u"x"));
}

}  // namespace
}  // namespace velmaris
