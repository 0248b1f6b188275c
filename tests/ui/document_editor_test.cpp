/*
 * Runs the document editor against a fake desktop and a sandbox folder, and checks its text, its
 * status line, the file on disk and the questions it asks. A fixture test queues a script with
 * QueueDialog and then calls ShowDocumentEditor, which plays the script on the opened dialog; each
 * script ends by closing the editor. Recorder dialogs, file picks and explicit answers are queued
 * before the click that uses them. After the call, the status string holds the last status the
 * editor showed. The final test has no desktop services and checks what the editor and the text
 * input do then.
 */
#include "ui/document_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "speech_test_support.h"
#include "ui/speech_recorder.h"
#include "ui/text_input_box.h"

namespace velmaris {
namespace {

constexpr const char* kOpenStatus =
    "Use Save to persist edits. Dictation remains visible even when Speech is not configured.";

class EditorTest : public ::testing::Test {
 protected:
  /// Queues the recorder dialog of a Record press: Stop, or Cancel when `stop` is false.
  void QueueRecorder(bool stop) {
    // The script runs later, when Record opens the recorder on top of the editor, so `stop` is
    // captured by value. Call this before the click on Record.
    desktop.QueueDialog([stop](FakeDialogHost& recorder) { recorder.Click(stop ? kRecorderStopId : kRecorderCancelId); });
  }
  FakeDialogHost& Editor() { return *desktop.dialogs.at(0); }

  // Must stay the first member: `desktop` and `file` are initialised from it, and members are
  // initialised in the order they are declared.
  SpeechFixture fixture;
  FakePlatformServices& desktop = fixture.desktop;
  std::string file = fixture.sandbox.folder.File("project/10_Brief/brief.txt");
  std::string status;
};

TEST_F(EditorTest, OpensOnAMissingFileAndShowsItsParts) {
  desktop.QueueDialog([this](FakeDialogHost& editor) {
    // The script runs while the editor is open, so the file exists from opening on, before any
    // save.
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(editor.Spec().title, "Project Brief");
    EXPECT_EQ(editor.Text(3304), "Project Brief");
    EXPECT_EQ(editor.Text(3305), "Describe the program.");
    EXPECT_EQ(editor.Text(3306), file);
    EXPECT_EQ(editor.Text(kEditorTextId), "");
    EXPECT_EQ(editor.Text(kEditorStatusId), kOpenStatus);
    EXPECT_EQ(editor.Control(3301)->colors, (ControlColors{{24, 54, 86}, {214, 230, 246}}));
    EXPECT_EQ(editor.Control(kEditorStatusId)->colors, (ControlColors{{24, 88, 58}, {219, 240, 228}}));
    EXPECT_EQ(editor.Control(kEditorTextId)->rect, (Rect{24, 156, 980, 424}));
    // The status is a read-only scrolled box: a refused save's whole message is read there.
    EXPECT_EQ(editor.Control(kEditorStatusId)->kind, ControlKind::EditBox);
    // Comparing with both flags fails if either one is missing; other style bits are ignored.
    EXPECT_EQ(editor.Spec().Find(kEditorStatusId)->style & (kStyleReadOnly | kStyleVerticalScrollBar),
              kStyleReadOnly | kStyleVerticalScrollBar);
    editor.Click(kEditorCloseId);
  });
  EXPECT_EQ(ShowDocumentEditor("Project Brief", file, "Describe the program.", status), 1);
  EXPECT_EQ(status, kOpenStatus);
}

TEST_F(EditorTest, SaveReloadAndCloseWithoutSaving) {
  fixture.sandbox.folder.Write("project/10_Brief/brief.txt", "line one\r\nline two\r\n\r\n");
  desktop.QueueDialog([this](FakeDialogHost& editor) {
    // Loading drops the line breaks at the end: the file ends in two CRLF pairs and the box shows
    // neither, while the break between the lines stays.
    EXPECT_EQ(editor.Text(kEditorTextId), "line one\r\nline two");
    editor.Type(kEditorTextId, "changed\r\ntext");
    editor.Click(kEditorSaveId);
    EXPECT_EQ(editor.Text(kEditorStatusId), "Saved brief.txt");
    // Saving writes the text as it stands in the box and adds no final line break.
    EXPECT_EQ(fixture.sandbox.folder.Read("project/10_Brief/brief.txt"), "changed\r\ntext");
    editor.Type(kEditorTextId, "unsaved");
    editor.Click(kEditorReloadId);  // no question queued: answered No
    EXPECT_EQ(editor.Text(kEditorTextId), "unsaved");
    EXPECT_EQ(editor.Text(kEditorStatusId), "Reload canceled: the text typed here is kept, not saved.");
    // back() on an empty vector is undefined, hence ASSERT. It leaves only this lambda, not the
    // whole test.
    ASSERT_FALSE(desktop.messages.empty());
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest of its wording free.
    EXPECT_EQ(desktop.messages.back().text.rfind("Reload brief.txt from disk?", 0), 0u) << desktop.messages.back().text;
    // Yes gives up "unsaved" and brings back the text last saved.
    desktop.QueueAnswer(true);
    editor.Click(kEditorReloadId);
    EXPECT_EQ(editor.Text(kEditorTextId), "changed\r\ntext");
    EXPECT_EQ(editor.Text(kEditorStatusId), "Reloaded from disk.");
    const std::size_t asked = desktop.messages.size();
    editor.Click(kEditorReloadId);  // nothing unsaved: reloads without a question
    EXPECT_EQ(desktop.messages.size(), asked);
    EXPECT_EQ(editor.Text(kEditorStatusId), "Reloaded from disk.");
    editor.Type(kEditorTextId, "dropped");
    // No answer is queued for the unsaved "dropped". The editor still closes, and the checks after
    // the call show that nothing was written: the status is still that of the reload and the file
    // keeps the saved text.
    editor.RequestClose();
  });
  EXPECT_EQ(ShowDocumentEditor("Brief", file, "", status), 1);
  EXPECT_EQ(status, "Reloaded from disk.");
  EXPECT_EQ(fixture.sandbox.folder.Read("project/10_Brief/brief.txt"), "changed\r\ntext");
}

TEST_F(EditorTest, AFailedSaveIsReportedAndTheTextStays) {
  const std::string folder = ParentFolder(file);
  desktop.QueueDialog([&](FakeDialogHost& editor) {
    editor.Type(kEditorTextId, "new text");
    // The file's folder turns into a plain file: nothing can be written beside the file any more.
    RemoveFolderTree(folder);
    WriteTextFile(folder, "not a folder");
    editor.Click(kEditorSaveId);
    EXPECT_EQ(editor.Text(kEditorStatusId), "Could not save brief.txt.");
    EXPECT_EQ(editor.Text(kEditorTextId), "new text");
    EXPECT_FALSE(editor.Ended());
    // The text is still unsaved here. Closing without a queued answer does not save again, so the
    // failure stays as the final status.
    editor.Click(kEditorCloseId);
  });
  ShowDocumentEditor("Brief", file, "", status);
  EXPECT_EQ(status, "Could not save brief.txt.");
}

TEST_F(EditorTest, DictationInsertsAtTheCaretAsOneUndoableEdit) {
  fixture.sandbox.folder.Write("project/10_Brief/brief.txt", "Start. End.");
  fixture.speech.transcripts = {"first", "second\r\n"};
  std::vector<std::string> recordings;
  desktop.QueueDialog([&](FakeDialogHost& editor) {
    // Offset 7 is just after "Start. " (six characters and a space), with an empty selection, so
    // the dictation is inserted there and replaces nothing.
    editor.Select(kEditorTextId, 7, 7);
    QueueRecorder(true);
    editor.Click(kEditorRecordId);
    // Counts the transcript "first" alone, not the CRLF that the editor adds after it.
    EXPECT_EQ(editor.Text(kEditorStatusId), "Transcribed 5 characters. Inserted into the editor.");
    QueueRecorder(true);
    editor.Click(kEditorRecordId);
    // The caret moved behind the first insertion, so the second follows it. "second" already ends
    // in CRLF and gets no further one.
    EXPECT_EQ(editor.Text(kEditorTextId), "Start. first\r\nsecond\r\nEnd.");
    // One undo takes back the whole second insertion, line break included, and leaves the first.
    EXPECT_TRUE(editor.Undo(kEditorTextId));
    EXPECT_EQ(editor.Text(kEditorTextId), "Start. first\r\nEnd.");
    editor.Click(kEditorCloseId);
  });
  ShowDocumentEditor("Brief", file, "", status);
  // Eight is "second" (6) plus the CRLF that came with the transcript (2). The undo did not change
  // the status.
  EXPECT_EQ(status, "Transcribed 8 characters. Inserted into the editor.");
  ASSERT_EQ(fixture.speech.transcribe_calls.size(), 2u);
  for (const std::string& call : fixture.speech.transcribe_calls) {
    // The recording's path is the part of the logged call after the last '|'.
    EXPECT_FALSE(FileExists(call.substr(call.rfind('|') + 1)));  // each recording is deleted
  }
}

TEST_F(EditorTest, RecordingIsDeletedWhenTranscriptionFailsAndCancelIsReported) {
  fixture.speech.transcripts = {""};
  fixture.speech.transcribe_error = "HTTP 500: server error";
  desktop.QueueDialog([&](FakeDialogHost& editor) {
    QueueRecorder(true);
    editor.Click(kEditorRecordId);
    EXPECT_EQ(editor.Text(kEditorStatusId), "HTTP 500: server error");
    EXPECT_EQ(editor.Text(kEditorTextId), "");
    QueueRecorder(false);
    editor.Click(kEditorRecordId);
    EXPECT_EQ(editor.Text(kEditorStatusId), "Recording canceled.");
    // Changed while the editor is open: the next press of Record must already see it. No recorder
    // is queued, as none should open.
    CurrentSettings().SpeechEnabled = 0;
    editor.Click(kEditorRecordId);
    EXPECT_EQ(editor.Text(kEditorStatusId), "OpenAI speech is disabled in Settings.");
    editor.Click(kEditorCloseId);
  });
  ShowDocumentEditor("Brief", file, "", status);
  // Only the first press got as far as transcription; the canceled and the disabled one made no
  // call.
  ASSERT_EQ(fixture.speech.transcribe_calls.size(), 1u);
  const std::string& call = fixture.speech.transcribe_calls[0];
  EXPECT_FALSE(FileExists(call.substr(call.rfind('|') + 1)));
}

TEST_F(EditorTest, ImportedAudioStaysAndOpenFolderOpensTheFilesFolder) {
  const std::string audio = fixture.sandbox.folder.Write("voice.m4a", "audio");
  MakeFolderTree(SpeechArtifactFolder());
  desktop.QueueDialog([&](FakeDialogHost& editor) {
    desktop.QueuePick(audio);
    editor.Click(kEditorImportId);
    // The transcript has no line break of its own, so one is added, and the status counts only the
    // 11 characters of "hello world".
    EXPECT_EQ(editor.Text(kEditorTextId), "hello world\r\n");
    EXPECT_EQ(editor.Text(kEditorStatusId), "Transcribed 11 characters. Inserted into the editor.");
    // An empty pick stands for a file chooser closed without a choice.
    desktop.QueuePick(std::nullopt);
    editor.Click(kEditorImportId);
    EXPECT_EQ(editor.Text(kEditorStatusId), "Audio import canceled.");
    editor.Click(kEditorOpenFolderId);
    // Only the hand-over is known now; an opener that ends without success (no handler: exit code 3) is shown
    // afterwards with the path to open by hand.
    EXPECT_EQ(editor.Text(kEditorStatusId), "Asked the desktop to open the owning folder.");
    EXPECT_TRUE(desktop.messages.empty());
    desktop.EndOpeners(3);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, OpenerEndedText(ParentFolder(file), 3));
    EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Warning);
    desktop.opener_starts = false;  // xdg-open missing: the editor does not claim it opened anything
    editor.Click(kEditorOpenFolderId);
    EXPECT_EQ(editor.Text(kEditorStatusId), "Could not open the owning folder.");
    // The imported text was never saved, so Close asks, and No discards it.
    desktop.QueueChoice(Answer::No);
    editor.Click(kEditorCloseId);
  });
  ShowDocumentEditor("Brief", file, "", status);
  // Unlike a recording made by the editor, an imported file must survive its transcription.
  EXPECT_TRUE(FileExists(audio));
  ASSERT_EQ(desktop.picks.size(), 2u);
  EXPECT_EQ(desktop.picks[0].title, "Select audio file for transcription");
  EXPECT_EQ(desktop.picks[0].start, SpeechArtifactFolder());
  EXPECT_EQ(desktop.picks[0].filter, AudioFileFilter());
  // The fake logs the request even when the opener does not start, so both clicks appear.
  EXPECT_EQ(desktop.opened_paths, (std::vector<std::string>{ParentFolder(file), ParentFolder(file)}));
  ASSERT_EQ(desktop.messages.size(), 3u);  // the two warnings, then the question about the imported text
  EXPECT_EQ(desktop.messages[1].text, std::string(kOpenerFailedText) + ParentFolder(file));
}

// Close, the close box and Escape share one path: without edits the editor closes at once; with unsaved edits it
// asks Save / Discard / Cancel, and only Cancel (or a failed save) keeps it open with the typed text.
TEST_F(EditorTest, ClosingWithUnsavedEditsAsksSaveDiscardOrCancel) {
  struct Case {
    const char* way;
    std::function<void(FakeDialogHost&)> close;
  };
  const std::vector<Case> ways = {
      {"Close", [](FakeDialogHost& editor) { editor.Click(kEditorCloseId); }},
      {"close box", [](FakeDialogHost& editor) { editor.RequestClose(); }},
      {"Escape", [](FakeDialogHost& editor) { editor.PressEscape(); }},
  };
  for (const Case& way : ways) {
    SCOPED_TRACE(way.way);
    // Each round ends with "saved on close" in the file, so it is written afresh for the next way
    // of closing.
    fixture.sandbox.folder.Write("project/10_Brief/brief.txt", "kept");
    // Drops the questions of the previous round; the counts below are for this way only.
    desktop.messages.clear();
    desktop.QueueDialog([&](FakeDialogHost& editor) {
      way.close(editor);  // no edits: no question
      EXPECT_TRUE(editor.Ended());
    });
    ShowDocumentEditor("Brief", file, "", status);
    EXPECT_TRUE(desktop.messages.empty());

    desktop.QueueDialog([&](FakeDialogHost& editor) {
      editor.Type(kEditorTextId, "typed text");
      desktop.QueueChoice(Answer::Cancel);
      way.close(editor);
      EXPECT_FALSE(editor.Ended());
      EXPECT_EQ(editor.Text(kEditorTextId), "typed text");
      desktop.QueueChoice(Answer::No);  // Discard
      way.close(editor);
      EXPECT_TRUE(editor.Ended());
    });
    ShowDocumentEditor("Brief", file, "", status);
    // One question for Cancel and one for No.
    ASSERT_EQ(desktop.messages.size(), 2u);
    EXPECT_EQ(desktop.messages[0].title, "Brief");
    EXPECT_EQ(desktop.messages[0].text, "Save the changes to brief.txt?");
    EXPECT_EQ(fixture.sandbox.folder.Read("project/10_Brief/brief.txt"), "kept");

    desktop.QueueDialog([&](FakeDialogHost& editor) {
      editor.Type(kEditorTextId, "saved on close");
      desktop.QueueChoice(Answer::Yes);  // Save
      way.close(editor);
      EXPECT_TRUE(editor.Ended());
    });
    ShowDocumentEditor("Brief", file, "", status);
    EXPECT_EQ(fixture.sandbox.folder.Read("project/10_Brief/brief.txt"), "saved on close");
    EXPECT_EQ(status, "Saved brief.txt");
  }
}

TEST_F(EditorTest, SavingOnCloseThatFailsKeepsTheEditorOpen) {
  const std::string folder = ParentFolder(file);
  desktop.QueueDialog([&](FakeDialogHost& editor) {
    editor.Type(kEditorTextId, "new text");
    RemoveFolderTree(folder);
    WriteTextFile(folder, "not a folder");
    // Yes asks for a save, which must fail because the file's folder is now a plain file. The
    // editor may then not close, or the typed text would be lost.
    desktop.QueueChoice(Answer::Yes);
    editor.Click(kEditorCloseId);
    EXPECT_FALSE(editor.Ended());
    EXPECT_EQ(editor.Text(kEditorStatusId), "Could not save brief.txt.");
    editor.Click(kEditorSaveId);  // still unsaved: the question comes again
    desktop.QueueChoice(Answer::No);
    editor.Click(kEditorCloseId);
    EXPECT_TRUE(editor.Ended());
  });
  ShowDocumentEditor("Brief", file, "", status);
}

TEST_F(EditorTest, MovingTheWindowKeepsItOnItsMonitor) {
  desktop.QueueDialog([](FakeDialogHost& editor) {
    editor.UserMove({1500, 900, 1040, 706});
    // The size is kept and only the position moves: 880 + 1040 = 1920 and 374 + 706 = 1080, so the
    // window ends exactly at the right and bottom edges of the screen area.
    EXPECT_EQ(editor.WindowRect(), (Rect{880, 374, 1040, 706}));
    editor.Click(kEditorCloseId);
  });
  ShowDocumentEditor("Brief", file, "", status);
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

TEST(EditorWithoutDesktop, CreatesTheFileAndSaysWhyNothingOpened) {
  SettingsSandbox sandbox;  // command-line mode: no desktop services installed
  const std::string file = sandbox.folder.File("notes/new.txt");
  std::string status;
  // The result is 1 although no window opened, so only the status tells the caller what happened.
  EXPECT_EQ(ShowDocumentEditor("Notes", file, "", status), 1);
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(status, "The document editor needs the desktop; it is not available in command-line mode.");
  std::string text;
  // Here the result is 0, as for no input, yet `text` still receives the default.
  EXPECT_EQ(ShowTextInputDialog("Name", "Prompt", "default", false, text), 0);
  EXPECT_EQ(text, "default");
}

}  // namespace
}  // namespace velmaris
