/*
 * Checks the text input box: its layout, the text it hands back, and dictation by recorder or
 * imported audio file. Scripts queued on the fake desktop act as the user, and the speech fixture
 * supplies transcripts or an error in place of a real service. Dictation opens the recorder from
 * inside the box's own script, so a recorder script must be queued before the dictate click.
 */
#include "ui/text_input_box.h"

#include <gtest/gtest.h>

#include "foundation/text_files.h"
#include "speech_test_support.h"
#include "ui/speech_recorder.h"

namespace velmaris {
namespace {

class InputBoxTest : public ::testing::Test {
 protected:
  void QueueRecorder(bool stop) {
    desktop.QueueDialog([stop](FakeDialogHost& recorder) { recorder.Click(stop ? kRecorderStopId : kRecorderCancelId); });
  }

  SpeechFixture fixture;
  // Refers into `fixture`, so it has to be declared after it.
  FakePlatformServices& desktop = fixture.desktop;
  std::string text;
};

TEST_F(InputBoxTest, LayoutFollowsTheLineMode) {
  struct Case {
    bool multi_line;
    int height;
    ControlKind kind;
    int edit_height;
  };
  for (const Case& c : {Case{false, 168, ControlKind::TextBox, 20}, Case{true, 256, ControlKind::EditBox, 116}}) {
    const DialogSpec spec = TextInputDialogSpec("Title", "Prompt", c.multi_line);
    EXPECT_EQ(spec.height, c.height);
    EXPECT_EQ(spec.Find(kInputTextId)->kind, c.kind);
    EXPECT_EQ(spec.Find(kInputTextId)->rect, (Rect{16, 48, 488, c.edit_height}));
    // The buttons hang 36 above the bottom edge: at 132 for height 168 and at 220 for height 256.
    EXPECT_EQ(spec.Find(kInputOkId)->rect, (Rect{316, c.height - 36, 88, 24}));
    EXPECT_EQ(spec.Find(kInputCancelId)->rect, (Rect{416, c.height - 36, 88, 24}));
  }
}

TEST_F(InputBoxTest, OkReturnsTheEditedTextAndCancelTheDefault) {
  struct Case {
    const char* name;
    std::function<void(FakeDialogHost&)> finish;
    int result;
    const char* text;
  };
  const Case cases[] = {
      {"ok", [](FakeDialogHost& box) { box.Click(kInputOkId); }, 1, "edited"},
      {"cancel", [](FakeDialogHost& box) { box.Click(kInputCancelId); }, 0, "default"},
      {"close", [](FakeDialogHost& box) { box.RequestClose(); }, 0, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.QueueDialog([&](FakeDialogHost& box) {
      EXPECT_EQ(box.Spec().title, "Name");
      EXPECT_EQ(box.Text(kInputPromptId), "Project name:");
      EXPECT_EQ(box.Text(kInputTextId), "default");
      box.Type(kInputTextId, "edited");
      c.finish(box);
    });
    // `text` still holds "edited" from the first case, so cancel and close must write the default
    // back, not merely leave the variable alone.
    EXPECT_EQ(ShowTextInputDialog("Name", "Project name:", "default", false, text), c.result);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(InputBoxTest, DictationInsertsAtTheCaretWithoutALineBreak) {
  fixture.speech.transcripts = {"two\r\nlines"};
  desktop.QueueDialog([&](FakeDialogHost& box) {
    box.Select(kInputTextId, 3, 6);  // replaces "aul"
    QueueRecorder(true);
    box.Click(kInputDictateId);
    // "def" and "t" remain around the inserted transcript, whose inner line break is kept and
    // which gains none at its end.
    EXPECT_EQ(box.Text(kInputTextId), "deftwo\r\nlinest");
    // A single undo takes back the whole insertion and restores the replaced letters.
    EXPECT_TRUE(box.Undo(kInputTextId));
    EXPECT_EQ(box.Text(kInputTextId), "default");
    box.Click(kInputCancelId);
  });
  EXPECT_EQ(ShowTextInputDialog("Name", "Prompt", "default", false, text), 0);
  EXPECT_EQ(text, "default");  // not the dictated text
  // The recorded call ends with the audio path after its last '|'; that recording must be gone
  // once it has been transcribed.
  const std::string& call = fixture.speech.transcribe_calls.at(0);
  EXPECT_FALSE(FileExists(call.substr(call.rfind('|') + 1)));
  EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(InputBoxTest, DictationProblemsShowMessageBoxes) {
  fixture.speech.transcripts = {""};
  fixture.speech.transcribe_error = "HTTP 401: bad key";
  const std::string audio = fixture.sandbox.folder.Write("clip.wav", "audio");
  desktop.QueueDialog([&](FakeDialogHost& box) {
    // Five clicks follow but only four messages: a cancelled recording, a failed one, a failed
    // import, a silent import without a file, and dictation while disabled.
    QueueRecorder(false);
    box.Click(kInputDictateId);
    QueueRecorder(true);
    box.Click(kInputDictateId);
    desktop.QueuePick(audio);
    box.Click(kInputImportId);
    box.Click(kInputImportId);  // no choice: nothing happens
    CurrentSettings().SpeechEnabled = 0;
    // No recorder script is queued here, since disabled speech is expected to answer with a
    // message alone.
    box.Click(kInputDictateId);
    box.Click(kInputOkId);
  });
  EXPECT_EQ(ShowTextInputDialog("Name", "Prompt", "typed", true, text), 1);
  EXPECT_EQ(text, "typed");
  ASSERT_EQ(desktop.messages.size(), 4u);
  const std::pair<const char*, MessageIcon> expected[] = {
      {"Recording canceled.", MessageIcon::Information},
      {"HTTP 401: bad key", MessageIcon::Warning},
      {"HTTP 401: bad key", MessageIcon::Warning},
      {"OpenAI speech is disabled in Settings.", MessageIcon::Information},
  };
  for (std::size_t i = 0; i < desktop.messages.size(); ++i) {
    EXPECT_EQ(desktop.messages[i].title, "Dictation");
    EXPECT_EQ(desktop.messages[i].text, expected[i].first);
    EXPECT_EQ(desktop.messages[i].icon, expected[i].second);
  }
  // The imported file belongs to the user and stays, while the box's own recording is deleted even
  // though its transcription failed.
  EXPECT_TRUE(FileExists(audio));
  const std::string& recorded = fixture.speech.transcribe_calls.at(0);
  EXPECT_FALSE(FileExists(recorded.substr(recorded.rfind('|') + 1)));
}

}  // namespace
}  // namespace velmaris
