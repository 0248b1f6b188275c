/*
 * Drives the clipboard functions against an in-memory backend that refuses a chosen number of
 * writes. A test installs the fake, calls the library and then looks at the fake's counters or at
 * the recorded error; one test installs none.
 */
#include "http_test_support.h"
#include "platform/clipboard.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;

/// A clipboard that fails a given number of times before it takes the text.
class FakeClipboard : public ClipboardBackend {
 public:
  bool SetText(const std::u16string& text) override {
    ++calls;
    if (failures_left > 0) {
      --failures_left;
      return false;
    }
    content = text;
    has_text = true;
    return true;
  }
  bool GetText(std::u16string& text) override {
    text = content;
    return has_text;
  }
  int failures_left = 0;
  int calls = 0;
  bool has_text = false;
  std::u16string content;
};

class ClipboardTest : public HttpTest {
 protected:
  // The library is given a pointer to fake_, which dies with the fixture, so the pointer is taken
  // back first.
  void TearDown() override {
    SetClipboardBackend(nullptr);
    HttpTest::TearDown();
  }
  FakeClipboard fake_;
};

TEST_F(ClipboardTest, SetsAndReadsText) {
  SetClipboardBackend(&fake_);
  // Two refusals and one success make three calls.
  fake_.failures_left = 2;
  HTP_SetClipboard(u"caf\u00E9");
  EXPECT_EQ(fake_.calls, 3);
  EXPECT_EQ(HTP_GetClipboard(), u"caf\u00E9");
  EXPECT_EQ(HTP_SetClipboardUtf8("\xC3\xA4"), 1);
  EXPECT_EQ(fake_.content, u"\u00E4");
  EXPECT_EQ(HTP_GetLastErrorCode(), 0);
}

TEST_F(ClipboardTest, EmptyTextLeavesTheClipboardAlone) {
  SetClipboardBackend(&fake_);
  HTP_SetClipboard(u"");
  EXPECT_EQ(HTP_SetClipboardUtf8(""), 1);
  EXPECT_EQ(fake_.calls, 0);
  EXPECT_EQ(HTP_GetLastErrorCode(), 0);
}

TEST_F(ClipboardTest, FailureAfterFiveTriesIsRecorded) {
  SetClipboardBackend(&fake_);
  // Five refusals use up all five tries, so the text is never stored.
  fake_.failures_left = 5;
  HTP_SetClipboard(u"x");
  EXPECT_EQ(fake_.calls, 5);
  EXPECT_NE(HTP_GetLastError().find("HTP_SetClipboard (URL: CLIPBOARD SET TEXT failed after retries)"),
            std::string::npos);
}

TEST_F(ClipboardTest, NoClipboardFailsAsUnavailable) {
  HTP_SetClipboard(u"x");
  EXPECT_NE(HTP_GetLastErrorCode(), 0);
  EXPECT_NE(HTP_GetLastError().find("CLIPBOARD SET TEXT failed after retries"), std::string::npos);
  // The result is 1 even with no clipboard, so it does not tell whether the text was stored.
  EXPECT_EQ(HTP_SetClipboardUtf8("y"), 1);
  EXPECT_EQ(HTP_GetClipboard(), u"");
}

}  // namespace
}  // namespace velmaris
