// The real Qt dialogs, built offscreen (QT_QPA_PLATFORM=offscreen) with the work area injected as 1920x1080:
// each is opened through its Show function, driven by clicking its ctl_<id> widgets, checked for texts, geometry
// and colours, and saved as a PNG in <build>/ui-shots/. QtXvfb repeats the editor as a real window under Xvfb.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "platform/qt/qt_gui_session.h"
#include "speech_test_support.h"
#include "qt_test_support.h"
#include "ui/dialog_controls.h"
#include "ui/document_editor.h"
#include "ui/quick_start.h"
#include "ui/settings_dialog.h"
#include "ui/settings_pages.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/provider_table.h"
#include "platform/process.h"
#include "providers/model_tests.h"
#include "ui/board_of_experts_dialog.h"
#include "ui/dialog_controls.h"
#include "ui/document_editor.h"
#include "ui/expert_definition_dialog.h"
#include "ui/model_test_dialog.h"
#include "ui/speech_recorder.h"
#include "ui/text_input_box.h"
#include "ui/dashboard.h"
#include "ui/project_setup.h"
#include "ui/task_chooser.h"
#include "ui/pipeline_monitor.h"
#include "ui/stage_dialogs.h"
#include "ui/todo_dialog.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTest>

namespace velmaris {
namespace {

// One desktop session for the suite, ended before the program exits (Qt must not outlive its own statics).
std::unique_ptr<QtGuiSession>& SessionSlot() {
  // Created on the first call and empty until the suite's set-up fills it. Resetting the pointer
  // ends the session at a chosen moment instead of during static destruction.
  static std::unique_ptr<QtGuiSession> session;
  return session;
}

// Valid between the suite's set-up and tear-down; outside that span the slot is empty and must not
// be dereferenced.
QtGuiSession& Session() { return *SessionSlot(); }

// Runs real dialogs from scripts. A test stores a script under the exact window title and calls
// the Show function; when a window appears, the shown hook looks its title up and runs the script
// on it. A script may open further windows, such as the recorder from the editor, which find their
// own scripts the same way, so these must be stored before the outer call.
class QtDialogsTest : public ::testing::Test {
 protected:
  // The session outlives the single test, so what a test changes on its services stays changed
  // until SetUp sets it again.
  static void SetUpTestSuite() { SessionSlot() = std::make_unique<QtGuiSession>(); }
  static void TearDownTestSuite() { SessionSlot().reset(); }

  void SetUp() override {
    QtPlatformServices& services = Session().Services();
    SetPlatformServices(&services);
    // Set anew for each test, which also undoes the tests that remove the override to use the real
    // screen.
    services.SetWorkAreaOverride(Rect{0, 0, 1920, 1080});
    // Both this factory and the hook below capture the fixture, so TearDown has to take them out
    // before the fixture is destroyed.
    services.SetRecorderFactory([this] { return audio->NewRecorder(audio); });
    services.SetShownHook([this](QtDialogHost& host) {
      const std::string title = host.Window().windowTitle().toStdString();
      auto it = scripts.find(title);
      ASSERT_NE(it, scripts.end()) << "no script for " << title;
      const QPointer<QDialog> window(&host.Window());  // a modeless dialog may be released by its script
      it->second(host);
      // The pointer turns null when the dialog is destroyed, and it is tested first because the
      // host may not be touched after that.
      if (window && !host.Ended()) host.Window().close();  // a script that forgot to finish must not hang the test
    });
    CurrentSettings().SpeechEnabled = 1;
    CurrentSettings().SpeechApiKey = "sk-qt-test";
    // From here on speech requests are answered by the scripted object, which also records them,
    // so tests can count the transcriptions.
    speech.Install();
  }
  void TearDown() override {
    // The callbacks go first, while the fixture they point to still exists, and the services
    // pointer goes last. The session itself stays up for the next test.
    Session().Services().SetShownHook(nullptr);
    Session().Services().SetRecorderFactory(nullptr);
    SetSpeechConnections(SpeechConnections{});
    SetPlatformServices(nullptr);
  }

  /// Runs the event loop until `done` or two seconds pass.
  static void WaitFor(const std::function<bool()>& done) {
    // The two seconds are an upper limit and running out is not reported, so callers check their
    // condition again afterwards. A condition that stays false turns the call into a plain pause
    // of two seconds in which events still run. The steady clock keeps the limit independent of
    // changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  // Declared first and therefore destroyed last, after the speech and audio objects and the
  // scripts.
  SettingsSandbox sandbox;
  ScriptedSpeech speech;
  std::shared_ptr<FakeAudioDevice> audio = std::make_shared<FakeAudioDevice>();
  // Keyed by window title. Storing a script under a title already in use replaces the earlier one,
  // which tests use to run the same dialog several times.
  std::map<std::string, std::function<void(QtDialogHost&)>> scripts;
};

TEST_F(QtDialogsTest, DocumentEditor) {
  // The file has CRLF line ends and no final one. The editor's widget works with plain line feeds,
  // and the save brings back CRLF and ends the last line, as the check at the end of the test
  // shows.
  const std::string file = sandbox.folder.Write("brief.txt", "Line A\r\nLine B && more");
  scripts["Project Brief"] = [&](QtDialogHost& editor) {
    EXPECT_EQ(editor.Window().size(), QSize(1040, 706));
    EXPECT_EQ(editor.Window().pos(), QPoint(0, 0));  // aligned and kept inside the injected work area
    EXPECT_EQ(Ctl(editor, kEditorTextId)->geometry(), QRect(24, 156, 980, 424));
    EXPECT_EQ(Ctl(editor, kEditorCloseId)->geometry(), QRect(918, 112, 86, 24));
    EXPECT_EQ(Ctl<QLabel>(editor, 3304)->text(), "Project Brief");
    EXPECT_EQ(Ctl<QLabel>(editor, 3305)->text(), "Keep it short & clear.");  // "&&" shows as one
    EXPECT_EQ(Ctl<QPlainTextEdit>(editor, kEditorTextId)->toPlainText(), "Line A\nLine B && more");
    auto* text = Ctl<QPlainTextEdit>(editor, kEditorTextId);
    // Dictated text goes in at the cursor, so the cursor is moved to the end first. No blank is
    // put before it, which is why "more" and "hello" end up joined.
    QTextCursor cursor = text->textCursor();
    cursor.movePosition(QTextCursor::End);
    text->setTextCursor(cursor);
    Click(editor, kEditorRecordId);  // the recorder's script presses Stop
    EXPECT_EQ(text->toPlainText(), "Line A\nLine B && morehello world\n");
    // "hello world" has 5 + 1 + 5 = 11 characters; the line end added after it is not counted.
    EXPECT_EQ(editor.Text(kEditorStatusId), "Transcribed 11 characters. Inserted into the editor.");
    // The whole insertion is one undo step. It is redone below so that the saved file contains the
    // dictated words.
    text->undo();
    EXPECT_EQ(text->toPlainText(), "Line A\nLine B && more");
    text->redo();
    Click(editor, kEditorSaveId);
    EXPECT_EQ(Ctl<QPlainTextEdit>(editor, kEditorStatusId)->toPlainText(), "Saved brief.txt");
    const QImage image = Shot(editor, "document_editor");
    EXPECT_EQ(image.pixelColor(16, 16), QColor(214, 230, 246));   // header band
    EXPECT_EQ(image.pixelColor(16, 80), QColor(247, 238, 204));   // toolbar band
    EXPECT_EQ(image.pixelColor(16, 690), QColor(219, 240, 228));  // status band
    Click(editor, kEditorCloseId);
  };
  // The recorder opens while the editor's script is still inside its click on Record, so this
  // script has to be stored before the editor is shown.
  scripts["Dictation Recording"] = [](QtDialogHost& recorder) { Click(recorder, kRecorderStopId); };
  std::string status;
  EXPECT_EQ(ShowDocumentEditor("Project Brief", file, "Keep it short && clear.", status), 1);
  EXPECT_EQ(status, "Saved brief.txt");
  EXPECT_EQ(sandbox.folder.Read("brief.txt"), "Line A\r\nLine B && morehello world\r\n");
}

TEST_F(QtDialogsTest, TextInputBoxInBothHeights) {
  for (bool multi_line : {false, true}) {
    SCOPED_TRACE(multi_line);
    // The buttons hang from the lower edge: OK sits at height - 36, so at 220 in the 256 pixel box
    // and at 132 in the 168 pixel one.
    const int height = multi_line ? 256 : 168;
    scripts["Name"] = [&](QtDialogHost& box) {
      EXPECT_EQ(box.Window().size(), QSize(520, height));
      EXPECT_EQ(Ctl(box, kInputOkId)->geometry(), QRect(316, height - 36, 88, 24));
      EXPECT_EQ(Ctl(box, kInputTextId)->geometry(), QRect(16, 48, 488, multi_line ? 116 : 20));
      EXPECT_EQ(Ctl<QLabel>(box, kInputPromptId)->text(), "Project name:");
      EXPECT_EQ(box.Text(kInputTextId), "default");
      box.SetText(kInputTextId, "typed");
      Shot(box, multi_line ? "text_input_multi_line" : "text_input_single_line");
      Click(box, kInputOkId);
    };
    std::string text;
    EXPECT_EQ(ShowTextInputDialog("Name", "Project name:", "default", multi_line, text), 1);
    EXPECT_EQ(text, "typed");
  }
  // The second script for this title takes the place of the one from the loop. After Cancel the
  // caller gets the default and not the typed text, although its own string was empty before the
  // call.
  scripts["Name"] = [](QtDialogHost& box) {
    box.SetText(kInputTextId, "typed");
    Click(box, kInputCancelId);
  };
  std::string text;
  EXPECT_EQ(ShowTextInputDialog("Name", "Project name:", "default", false, text), 0);
  EXPECT_EQ(text, "default");
}

TEST_F(QtDialogsTest, DictationRecorder) {
  scripts["Dictation Recording"] = [](QtDialogHost& recorder) {
    EXPECT_EQ(recorder.Window().size(), QSize(440, 168));
    EXPECT_EQ(Ctl(recorder, kRecorderStopId)->geometry(), QRect(216, 120, 92, 28));
    EXPECT_EQ(Ctl<QLabel>(recorder, kRecorderStatusId)->text(), "Recording in progress.");
    EXPECT_EQ(Ctl<QLabel>(recorder, kRecorderElapsedId)->text(), "Elapsed: 00:00");
    // The elapsed time is driven by this timer, so a window that did not start it would stay at
    // 00:00.
    EXPECT_TRUE(recorder.TimerRunning(kRecorderTimerId));
    Click(recorder, kRecorderPauseId);
    // The pause button changes its caption to the action it offers next.
    EXPECT_EQ(Ctl<QAbstractButton>(recorder, kRecorderPauseId)->text(), "Continue");
    const QPalette stop = Ctl(recorder, kRecorderStopId)->palette();
    EXPECT_EQ(stop.color(QPalette::Button), QColor(132, 32, 32));
    EXPECT_EQ(stop.color(QPalette::ButtonText), QColor(255, 226, 210));
    const QImage image = Shot(recorder, "dictation_recorder");
    EXPECT_EQ(image.pixelColor(5, 5), QColor(247, 238, 204));
    Click(recorder, kRecorderCancelId);
  };
  std::string path;
  std::string message;
  EXPECT_EQ(ShowSpeechRecordDialog(nullptr, path, message), 0);
  EXPECT_EQ(message, "Recording canceled.");
}

TEST_F(QtDialogsTest, SpeechTestWindow) {
  // These locals are written by a script that may run after the Show call has returned, so the
  // test has to wait for it before they go out of scope.
  QtDialogHost* window = nullptr;
  bool shot = false;
  scripts["OpenAI Speech Test"] = [&](QtDialogHost& test) {
    window = &test;
    EXPECT_TRUE(test.Window().isVisible());
    EXPECT_EQ(Ctl<QLabel>(test, 3201)->text(), "OpenAI Dictation Test");
    EXPECT_EQ(Ctl<QLabel>(test, 3204)->text(), "Speak a short test phrase, then press Stop to transcribe it.");
    Shot(test, "speech_test");
    shot = true;
    Click(test, kRecorderStopId);
    EXPECT_TRUE(test.Ended());
    EXPECT_FALSE(test.Window().isVisible());
  };
  std::string message;
  // The window is modeless: the result 1 says that it was opened, not how the test recording
  // ended. The wait below gives its script time to run.
  ASSERT_EQ(ShowSpeechTestDialog(nullptr, 1, message), 1);
  WaitFor([&] { return shot; });
  EXPECT_TRUE(shot);
  // The pointer is compared with null and nothing more, because the window may already have been
  // released after it ended.
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(speech.transcribe_calls.size(), 1u);
  EXPECT_EQ(CurrentSettings().SpeechEnabled, 1);
}

TEST_F(QtDialogsTest, SettingsDialogEveryPageAndItsColours) {
  // The dialog's state is shared by the process, so it is reset to keep an earlier test from
  // deciding how the window opens.
  SettingsState() = SettingsDialogState{};
  // Used with page - 1 as index to name the screenshots, so there must be one entry for each page,
  // in page order.
  const char* names[] = {"general", "providers", "stage_routing", "stub_defaults",
                         "paths", "language_presets", "speech", "bmad"};
  scripts["Velmaris Settings"] = [&](QtDialogHost& dialog) {
    EXPECT_EQ(dialog.Window().size(), QSize(1180, 760));
    EXPECT_EQ(Ctl(dialog, 1106)->geometry(), QRect(150, 54, 850, 22));
    EXPECT_EQ(Ctl(dialog, 11332)->geometry(), QRect(968, 312, 154, 28));
    EXPECT_EQ(Ctl(dialog, 1110)->geometry(), QRect(984, 704, 140, 28));
    for (int page = 1; page <= kSettingsPageCount; ++page) {
      SCOPED_TRACE(page);
      Click(dialog, SettingsPageButton(page));
      for (int id : SettingsPageControls(page)) {
        if (id == 1140 || id == 1141) continue;  // one of the two model controls is hidden per provider
        // These controls of page 2 are left out of the visibility check.
        if (page == 2 && (id == 1154 || id == 1155 || id == 1132 || id == 3035 || id == 3036)) continue;
        EXPECT_TRUE(Ctl(dialog, id)->isVisible()) << id;
      }
      // Switching must also hide what was there: page 1 is checked against the controls of page 2,
      // every other page against those of page 1. Without this, pages drawn on top of each other
      // would pass.
      for (int id : SettingsPageControls(page == 1 ? 2 : 1)) EXPECT_FALSE(Ctl(dialog, id)->isVisible()) << id;
      Shot(dialog, std::string("settings_") + std::to_string(page) + "_" + names[page - 1]);
    }
    // The loop ended on the last page, so the pages with the secret fields are opened again one by
    // one. Both fields must show masked text.
    Click(dialog, SettingsPageButton(2));
    EXPECT_EQ(Ctl<QLineEdit>(dialog, 1155)->echoMode(), QLineEdit::Password);
    Click(dialog, SettingsPageButton(7));
    EXPECT_EQ(Ctl<QLineEdit>(dialog, 3003)->echoMode(), QLineEdit::Password);

    // Expected text and background colour of one label, compared with the widget's palette rather
    // than with pixels, so hidden pages can be checked too.
    struct Sample {
      int id;
      QColor text;
      QColor background;
    };
    const Sample labels[] = {
        {3010, {24, 54, 86}, {214, 230, 246}},  {1146, {24, 54, 86}, {214, 230, 246}},
        {1117, {24, 54, 86}, {247, 238, 204}},  {3011, {92, 70, 16}, {247, 238, 204}},
        {3026, {92, 70, 16}, {247, 238, 204}},  {1129, {92, 70, 16}, {247, 238, 204}},
        {1118, {36, 66, 48}, {236, 248, 241}},  {3012, {24, 88, 58}, {219, 240, 228}},
        {1111, {24, 88, 58}, {219, 240, 228}},  {3013, {92, 70, 16}, {248, 240, 214}},
        {1186, {92, 70, 16}, {248, 240, 214}},  {3014, {24, 88, 58}, {223, 241, 231}},
        {3023, {24, 88, 58}, {223, 241, 231}},  {3009, {24, 88, 58}, {247, 238, 204}},
    };
    for (const Sample& sample : labels) {
      const QPalette palette = Ctl(dialog, sample.id)->palette();
      EXPECT_EQ(palette.color(QPalette::WindowText), sample.text) << sample.id;
      EXPECT_EQ(palette.color(QPalette::Window), sample.background) << sample.id;
    }
    // Text fields take their colours from the Text and Base roles, whereas the labels above use
    // WindowText and Window.
    const QPalette root = Ctl(dialog, 1106)->palette();
    EXPECT_EQ(root.color(QPalette::Text), QColor(24, 54, 86));
    EXPECT_EQ(root.color(QPalette::Base), QColor(236, 244, 251));
    // The palette says nothing about the painted panels, so these three are read from the picture.
    const QImage image = Shot(dialog, "settings_colours");
    EXPECT_EQ(image.pixelColor(14, 14), QColor(214, 230, 246));   // blue bar
    EXPECT_EQ(image.pixelColor(14, 660), QColor(247, 238, 204));  // page panel
    EXPECT_EQ(image.pixelColor(14, 740), QColor(219, 240, 228));  // bottom bar
    Click(dialog, kSettingsCloseId);
  };
  EXPECT_EQ(ShowSettingsDialog(), 0);
}

TEST_F(QtDialogsTest, EscapeAndTheCloseButtonAskTheCallback) {
  scripts["Name"] = [](QtDialogHost& box) {
    // Escape must count as Cancel: the result is 0 and the caller gets the default text back.
    box.Window().reject();  // Escape
  };
  std::string text;
  EXPECT_EQ(ShowTextInputDialog("Name", "Prompt", "kept", false, text), 0);
  EXPECT_EQ(text, "kept");
}

// A radio pair is drawn as radio buttons, one checked at a time, and a long value in a text box opens at its start.
TEST_F(QtDialogsTest, RadioPairsAreExclusiveAndALongTextBoxValueShowsItsBeginning) {
  const DialogSpec chooser = TaskChooserDialogSpec();
  for (const int id : {kChooserStandardId, kChooserBmadId}) EXPECT_EQ(chooser.Find(id)->kind, ControlKind::RadioButton);
  DialogSpec spec;
  spec.title = "Radios";
  spec.width = 400;
  spec.height = 120;
  spec.Add(1, ControlKind::RadioButton, "One", {10, 10, 100, 20}, kStyleTabStop)
      .Add(2, ControlKind::RadioButton, "Two", {120, 10, 100, 20}, kStyleTabStop)
      .Add(3, ControlKind::TextBox, "", {10, 40, 120, 22}, kStyleTabStop);
  // The widgets are built by the constructor, so they can be checked and clicked without the
  // window ever being shown. The callback is empty because no message matters here.
  QtDialogHost host(spec, [](DialogHost&, const DialogMessage&) {});
  EXPECT_NE(qobject_cast<QRadioButton*>(Ctl(host, 1)), nullptr);
  host.SetChecked(1, true);
  // The first button was checked through the host and the second by a click; the pair must exclude
  // each other across both ways.
  Click(host, 2);
  EXPECT_FALSE(host.IsChecked(1));
  EXPECT_TRUE(host.IsChecked(2));
  host.SetText(3, "cmd /c build.cmd --with-a-very-long-list-of-options and-more-options");
  // A Qt line edit puts its cursor at the end when its text is set, which would scroll a long
  // value to its tail. Position 0 shows that the host moves it back.
  EXPECT_EQ(Ctl<QLineEdit>(host, 3)->cursorPosition(), 0);
  host.EndDialog(0);
}

TEST_F(QtDialogsTest, HostBuildsEveryKindAndReportsOnlyUserActions) {
  DialogSpec spec;
  spec.title = "Kinds";
  spec.width = 400;
  spec.height = 300;
  // One control of each kind the host must build, plus a second drop-down that stays empty so that
  // the combo functions can be asked about a list without items.
  spec.Add(1, ControlKind::Label, "A && B", {10, 10, 200, 16})
      .Add(2, ControlKind::TextBox, "", {10, 30, 200, 20}, kStyleTabStop)
      .Add(3, ControlKind::EditBox, "", {10, 60, 200, 60}, kStyleTabStop | kStyleVerticalScrollBar)
      .Add(4, ControlKind::CheckBox, "Check", {10, 130, 200, 20}, kStyleTabStop)
      .Add(5, ControlKind::DropDownList, "", {10, 160, 200, 120}, kStyleTabStop)
      .Add(6, ControlKind::ListBox, "", {220, 10, 160, 100}, kStyleTabStop)
      .Add(7, ControlKind::DropDownList, "", {220, 160, 160, 120});
  std::vector<DialogMessage> messages;
  // Held by pointer so that the test can destroy the host halfway through and look at the message
  // this sends.
  auto host = std::make_unique<QtDialogHost>(spec, [&](DialogHost&, const DialogMessage& m) { messages.push_back(m); });
  for (const ControlSpec& control : spec.controls) {
    ASSERT_NE(Ctl(*host, control.id), nullptr);
    // Drop-downs are left out, as their widget is not required to fill the rectangle given in the
    // spec.
    if (control.kind != ControlKind::DropDownList) {
      EXPECT_EQ(Ctl(*host, control.id)->geometry(), QRect(control.rect.x, control.rect.y, control.rect.width,
                                                          control.rect.height));
    }
  }
  EXPECT_EQ(Ctl<QLabel>(*host, 1)->text(), "A & B");
  // The host gives back the caption as it was set, with both ampersands, although the label shows
  // one.
  EXPECT_EQ(host->Text(1), "A && B");

  // Changes through the host send nothing.
  host->SetText(2, "line");
  host->SetText(3, "a\r\nb");
  // The cursor stands at the start after the text is set, so the new line lands in front: "a", "b"
  // becomes "c", "a", "b". The host speaks CRLF on its side while the widget holds plain line
  // feeds.
  host->ReplaceSelection(3, "c\r\n");
  host->SetChecked(4, true);
  for (const char* item : {"x", "y"}) {
    host->AddItem(5, item);
    host->AddItem(6, item);
  }
  host->SetSelectedIndex(6, 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(host->Text(3), "c\r\na\r\nb");
  EXPECT_EQ(Ctl<QPlainTextEdit>(*host, 3)->toPlainText(), "c\na\nb");
  EXPECT_TRUE(host->IsChecked(4));

  // The dialog control operations on the Qt host.
  EXPECT_EQ(ComboHasItems(host.get(), 7), 0);
  EXPECT_EQ(ComboSelectedText(host.get(), 7), "");
  EXPECT_EQ(ComboHasItems(host.get(), 5), 1);
  // Two items and still no selection. Qt selects the first item added to an empty combo box by
  // itself, so the host has to take that back.
  EXPECT_EQ(ComboSelectedText(host.get(), 5), "");
  host->SetSelectedIndex(5, 1);
  EXPECT_EQ(ComboSelectedText(host.get(), 5), "y");
  ShowDlgControl(host.get(), 4, 0);
  EnableDlgControl(host.get(), 2, 0);
  EXPECT_FALSE(host->IsVisible(4));
  EXPECT_FALSE(host->IsEnabled(2));
  // Both controls are brought back because the user actions below use them.
  ShowDlgControl(host.get(), 4, 1);
  EnableDlgControl(host.get(), 2, 1);

  // User actions become Command messages with their notice.
  Ctl<QAbstractButton>(*host, 4)->click();
  // Qt sends this signal for a user's choice but not when the index is set from code, so the test
  // emits it itself. The same holds for the line edit's textEdited below.
  emit Ctl<QComboBox>(*host, 5)->activated(0);
  Ctl<QListWidget>(*host, 6)->setCurrentRow(1);
  emit Ctl<QListWidget>(*host, 6)->itemDoubleClicked(Ctl<QListWidget>(*host, 6)->item(1));
  emit Ctl<QLineEdit>(*host, 2)->textEdited("typed");
  Ctl<QPlainTextEdit>(*host, 3)->insertPlainText("z");
  // The notices in the order in which the actions above were made. The size is asserted before the
  // loop because the loop indexes both lists.
  const std::vector<std::pair<int, ControlNotice>> expected = {
      {4, ControlNotice::Clicked},     {5, ControlNotice::SelectionChanged}, {6, ControlNotice::SelectionChanged},
      {6, ControlNotice::DoubleClicked}, {2, ControlNotice::TextChanged},    {3, ControlNotice::TextChanged}};
  ASSERT_EQ(messages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(messages[i].event, DialogEvent::Command);
    EXPECT_EQ(messages[i].id, expected[i].first);
    EXPECT_EQ(messages[i].notice, expected[i].second);
  }
  // The box was checked through the host earlier, so the user's click must have cleared it.
  EXPECT_FALSE(host->IsChecked(4));

  messages.clear();
  host->StartTimer(9, 5);
  // With a period of 5 ms the timer may fire several times before it is stopped, so the first
  // message is checked and not their number.
  WaitFor([&] { return !messages.empty(); });
  host->StopTimer(9);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].event, DialogEvent::Timer);
  EXPECT_EQ(messages[0].id, 9);
  EXPECT_FALSE(host->TimerRunning(9));

  // The address is kept only to ask whether it still belongs to a live dialog; it is not followed
  // after the reset.
  DialogHost* handle = host.get();
  messages.clear();
  host.reset();
  EXPECT_FALSE(IsLiveDialog(handle));
  // Destroying a host that was not ended first sends exactly one message, so a dialog can release
  // what it keeps for the window.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].event, DialogEvent::Destroyed);
}

// A window shown again in front tells its dialog it is active again: after an activation change, and after a
// restore from the minimised state, which a window manager that gave the keyboard to no other window meanwhile
// (openbox) reports with no activation change at all.
TEST_F(QtDialogsTest, AWindowRestoredFromMinimisedIsActiveAgainForItsDialog) {
  DialogSpec spec;
  spec.title = "States";
  spec.width = 300;
  spec.height = 100;
  std::vector<DialogMessage> messages;
  QtDialogHost host(spec, [&](DialogHost&, const DialogMessage& m) { messages.push_back(m); });
  host.ShowModeless();
  // One change of window state and whether the dialog must be told that it is active again. Just
  // the two rows that leave the minimised state expect it, whatever state follows.
  struct Row {
    Qt::WindowStates before;
    Qt::WindowStates after;
    bool active_again;
  };
  const Row rows[] = {
      {Qt::WindowMinimized, Qt::WindowNoState, true},
      {Qt::WindowMinimized, Qt::WindowMaximized, true},
      {Qt::WindowNoState, Qt::WindowMinimized, false},
      {Qt::WindowNoState, Qt::WindowMaximized, false},
      {Qt::WindowMaximized, Qt::WindowNoState, false},
  };
  const auto activations = [&messages] {
    return std::count_if(messages.begin(), messages.end(),
                         [](const DialogMessage& m) { return m.event == DialogEvent::Activated; });
  };
  for (const Row& row : rows) {
    // This sets the state without a window manager. The list is cleared after it, because the
    // change may itself cause messages that are not meant to be counted.
    host.Window().overrideWindowState(row.after);
    messages.clear();
    // The event carries the old state and the new one is read from the window, so both have to be
    // set up to form a transition.
    QWindowStateChangeEvent change(row.before);
    QCoreApplication::sendEvent(&host.Window(), &change);
    EXPECT_EQ(activations(), row.active_again ? 1 : 0) << int(row.before) << " -> " << int(row.after);
  }
  host.Window().overrideWindowState(Qt::WindowNoState);
  host.EndDialog(0);
  // Cleared after the end so that the count covers nothing but the event below. It is the same
  // step out of the minimised state that counted above, and an ended dialog must stay silent.
  messages.clear();
  QWindowStateChangeEvent change(Qt::WindowMinimized);
  QCoreApplication::sendEvent(&host.Window(), &change);
  EXPECT_EQ(activations(), 0) << "an ended dialog";
}

/// Presses `button` of the next question box that shows (it is modal, so the click that opened it waits for it),
/// from the event loop; `pressed` turns true. A box that never shows within three seconds is left to the test's
/// check of `pressed`.
void PressQuestionBoxButton(const QString& button, bool& pressed) {
  pressed = false;
  // Kept on the heap because the attempts go on after this function has returned. For the same
  // reason the caller's flag must live until the attempts are over.
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [=, &pressed](int left) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      for (QAbstractButton* candidate : box->buttons()) {
        // Button texts may carry an ampersand that marks the shortcut key, so it is removed before
        // comparing: "&Yes" matches "Yes".
        if (candidate->text().remove('&') != button) continue;
        // Set before the click, since the click ends the box and lets the code that was waiting
        // for it go on.
        pressed = true;
        candidate->click();
        return;
      }
    }
    if (left > 0) QTimer::singleShot(100, [attempt, left] { (*attempt)(left - 1); });
  };
  // The first look comes after 100 ms with 30 retries left, and each retry waits another 100 ms,
  // which makes 31 looks in about 3.1 seconds.
  QTimer::singleShot(100, [attempt] { (*attempt)(30); });
}

// Under Xvfb (the ctest label xvfb runs this with QT_QPA_PLATFORM=xcb): the editor as a real window.
TEST_F(QtDialogsTest, QuickStartStepsAsPngs) {
  // The folder exists beforehand, so the wizard has no reason to ask whether it should be created.
  MakeFolderTree(sandbox.folder.File("work"));
  scripts["Velmaris - Quick Start"] = [&](QtDialogHost& wizard) {
    EXPECT_EQ(wizard.Window().size(), QSize(720, 520));
    EXPECT_EQ(Ctl(wizard, kQsGoalId)->geometry(), QRect(24, 140, 660, 190));
    EXPECT_GT(Ctl<QListWidget>(wizard, kQsProviderListId)->count(), 0);
    QImage image = Shot(wizard, "quick_start_step1");
    EXPECT_EQ(image.pixelColor(4, 4), QColor(214, 230, 246));     // header band
    EXPECT_EQ(image.pixelColor(16, 500), QColor(241, 230, 184));  // bottom band
    Click(wizard, kQsNextId);
    wizard.SetText(kQsFolderId, sandbox.folder.File("work"));
    Shot(wizard, "quick_start_step2");
    EXPECT_TRUE(Ctl(wizard, kQsFolderId)->isVisible());
    // Each step must also hide the controls of the step before it.
    EXPECT_FALSE(Ctl(wizard, kQsProviderListId)->isVisible());
    Click(wizard, kQsNextId);
    wizard.SetText(kQsGoalId, "A small tool that lists files.");
    image = Shot(wizard, "quick_start_step3");
    // On the last step the Next button becomes Start while keeping its id, which is why later
    // tests press Next to start.
    EXPECT_EQ(Ctl<QAbstractButton>(wizard, kQsNextId)->text(), "&Start");
    EXPECT_EQ(image.pixelColor(30, 345), QColor(219, 240, 228));  // the tip line
    // Cancel with a typed goal asks first (a modal box the click waits for); Discard closes without the goal.
    bool asked = false;
    // The helper has to be armed before the click, because the click does not return until the
    // question is answered.
    PressQuestionBoxButton("Discard", asked);
    Click(wizard, kQsCancelId);
    EXPECT_TRUE(asked) << "Cancel with a typed goal closed without asking";
  };
  EXPECT_EQ(ShowQuickStartDialog(), 0);
}

/// Types `text` as a fast typist does: each key goes to the window that has the keyboard when the key comes (a
/// question box, once it is up), as the keyboard's keys do.
void TypeIntoFocusedWindow(const QString& text, QWindow* fallback) {
  // Looked up again for every key, because a window may open between two of them. The fallback is
  // for the case that no window has the keyboard. A character outside Latin-1 turns into 0 here,
  // so the text must keep to that range.
  for (const QChar c : text) {
    QWindow* target = QGuiApplication::focusWindow() != nullptr ? QGuiApplication::focusWindow() : fallback;
    QTest::keyClick(target, c.toLatin1());
  }
}

// The goal typed at full speed right after Next on a folder that does not exist yet arrives whole: its keys come
// while Next is being handled, and a question coming up then would take them (its space pressing Yes, the keys
// before it lost). Start then asks about the folder, and Yes makes the project with the whole goal.
TEST_F(QtDialogsTest, AGoalTypedAtFullSpeedRightAfterNextArrivesWhole) {
  // Neither the folder nor its parent exists, so creating it needs the user's consent first.
  const std::string missing = sandbox.folder.File("typed_ahead/Adder");
  const QString goal = "A tool that prints the sum of the numbers given on its command line, and exits 1 on bad input";
  bool questionDuringTyping = false;
  scripts["Velmaris - Quick Start"] = [&](QtDialogHost& wizard) {
    Click(wizard, kQsNextId);
    wizard.SetText(kQsFolderId, missing);
    // The Enter below must come from the folder field, as it does for someone who has just typed
    // the path.
    Ctl(wizard, kQsFolderId)->setFocus();
    QWindow* window = wizard.Window().windowHandle();
    // The keys after Enter are already waiting when Next is handled: they are delivered as soon as events run, also
    // inside a question box's own loop. A box still up after them is noted and closed, so the test cannot hang.
    QTimer::singleShot(0, [&, window] {
      TypeIntoFocusedWindow(goal, window);
      // Queued behind the typing, so it runs once the keys have been delivered and finds a box
      // that came up in between.
      QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          questionDuringTyping = true;
          box->reject();
        }
      });
    });
    // Sent to the window rather than to a widget, so it takes the same way as a key from the
    // keyboard. The typing queued above starts as soon as events run.
    QTest::keyClick(window, Qt::Key_Return);
    // Waits for the full length of the goal or the two second limit. If keys were lost, the
    // comparison of the texts below reports it.
    WaitFor([&] { return Ctl<QPlainTextEdit>(wizard, kQsGoalId)->toPlainText().size() >= goal.size(); });
    EXPECT_FALSE(questionDuringTyping) << "a question came up while the goal was typed";
    EXPECT_EQ(CurrentQuickStart().Step, 3);
    EXPECT_EQ(wizard.Text(kQsGoalId), goal.toStdString());
    EXPECT_FALSE(FolderExists(missing)) << "made before anyone was asked";
    bool asked = false;
    PressQuestionBoxButton("Yes", asked);
    Click(wizard, kQsNextId);  // Start
    EXPECT_TRUE(asked) << "Start made a missing folder without asking";
  };
  EXPECT_EQ(ShowQuickStartDialog(), 1);
  // The goal is written with a line end added. Its place below the typed folder also shows that
  // the folder was created after Yes.
  EXPECT_EQ(sandbox.folder.Read("typed_ahead/Adder/.Velmaris/10_Definition/10_User_Description.txt"),
            goal.toStdString() + "\r\n");
  // The wizard left its project open for the whole process, while its files lie in this test's
  // sandbox, so the record is emptied for the tests that follow.
  CurrentProject() = ProjectStateRecord{};
}

TEST_F(QtDialogsTest, QtXvfbQuickStartCreatesAProject) {
  // Leaves the test at once, before any setting is touched. The same executable also runs
  // offscreen, where real clicks and exposed windows are not available.
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  // Without the override the real screen decides where the window goes. SetUp puts the injected
  // area back for the next test.
  Session().Services().SetWorkAreaOverride(std::nullopt);
  const std::string folder = sandbox.folder.File("xvfb_project");
  MakeFolderTree(folder);
  scripts["Velmaris - Quick Start"] = [&](QtDialogHost& wizard) {
    // The native window does not exist until the dialog is shown, so the handle is tested before
    // it is asked whether the window is exposed.
    WaitFor([&] { return wizard.Window().windowHandle() && wizard.Window().windowHandle()->isExposed(); });
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    Click(wizard, kQsNextId);
    wizard.SetText(kQsFolderId, folder);
    Click(wizard, kQsNextId);
    wizard.SetText(kQsGoalId, "Show a greeting window.");
    Shot(wizard, "quick_start_xvfb");
    // The folder exists already, so Start creates the project without a question and no helper is
    // armed here.
    Click(wizard, kQsNextId);
  };
  EXPECT_EQ(ShowQuickStartDialog(), 1);
  EXPECT_EQ(sandbox.folder.Read("xvfb_project/.Velmaris/10_Definition/10_User_Description.txt"),
            "Show a greeting window.\r\n");
  CurrentProject() = ProjectStateRecord{};
}

TEST_F(QtDialogsTest, QtXvfbEditorAsARealWindow) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  const std::string file = sandbox.folder.Write("real.txt", "A real window.");
  scripts["Real Window"] = [](QtDialogHost& editor) {
    WaitFor([&] { return editor.Window().windowHandle() && editor.Window().windowHandle()->isExposed(); });
    // Checked again because the wait above ends silently when its time is up.
    EXPECT_TRUE(editor.Window().windowHandle()->isExposed());
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    const QImage image = Shot(editor, "document_editor_xvfb");
    EXPECT_EQ(image.pixelColor(16, 16), QColor(214, 230, 246));
    Click(editor, kEditorCloseId);
  };
  std::string status;
  // Closing without edits raises no question, so the script can end with a plain click on Close.
  EXPECT_EQ(ShowDocumentEditor("Real Window", file, "Shown under Xvfb.", status), 1);
}

// The dashboard's snapshot boxes show their whole texts in a real window: the two project lines, the six route
// lines of a program running with the test providers and the eight status lines of an open project.
TEST_F(QtDialogsTest, QtXvfbTheDashboardsSnapshotBoxesShowTheirWholeTexts) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  const std::string workspace = sandbox.folder.File("snapshot/.Velmaris");
  // The project is written to disk as well as set in memory, with the same name and folder in both
  // places.
  sandbox.folder.Write("snapshot/.Velmaris/00_Project_State.cfg",
                       "[Project]\r\nProjectName=Snapshot\r\nProjectFolder=" + workspace + "\r\n");
  CurrentProject().ProjectName = "Snapshot";
  CurrentProject().ProjectFolder = workspace;
  // A switch for the whole process, turned off again after the dashboard has closed so that later
  // tests do not run with it.
  CurrentCliRun().UseTestProviders = 1;
  scripts["Velmaris Dashboard"] = [](QtDialogHost& dashboard) {
    WaitFor([&] { return dashboard.Window().windowHandle() && dashboard.Window().windowHandle()->isExposed(); });
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    // Each box with the number of lines it must hold.
    const std::pair<int, int> boxes[] = {{kDashActiveProjectId, 2}, {kDashRoutesId, 6}, {kDashStageStatusId, 8}};
    for (const auto& [id, lines] : boxes) {
      auto* box = Ctl<QPlainTextEdit>(dashboard, id);
      // This counts lines of text and not wrapped rows. A line that wraps leaves the count alone
      // but needs more height, which the scroll bar check below catches: a maximum of 0 means that
      // everything fits.
      EXPECT_EQ(box->document()->blockCount(), lines) << id << ": " << box->toPlainText().toStdString();
      EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << id << " needs scrolling";
    }
    Shot(dashboard, "dashboard_snapshot_xvfb");
    dashboard.Window().close();
  };
  ShowDashboard();
  CurrentCliRun().UseTestProviders = 0;
  CurrentProject() = ProjectStateRecord{};
}

TEST_F(QtDialogsTest, ModelTestDialogWhileAWorkerRuns) {
  const std::string rows =
      "DEEPSEEK|alpha-coder|97|yes|12-14-2026 10:00:00|65|32|32768|ok\r\n"
      "DEEPSEEK|beta-chat|56|no|12-14-2026 10:02:10|40|16|16384|patch failed;\r\n";
  // Two stored results below the header line. The dialog must list 2 entries, so the header is not
  // taken for a result.
  sandbox.folder.Write("Config/ModelTests/DEEPSEEK-ModelTests.psv", std::string(ModelTestsHeader) + "\r\n" + rows);
  const std::string progress = sandbox.folder.File("Config/ModelTests/DEEPSEEK-ModelTests-Progress.cfg");
  // A stand-alone script plays the worker. It writes its progress to a second file and renames
  // that into place, so the dialog cannot read a half-written one. The long sleep keeps it running
  // until the test cancels it.
  const std::string worker = sandbox.folder.Write(
      "worker.sh", "#!/bin/sh\nprintf '[ModelTest]\\r\\nStatus=Running\\r\\nCurrentModel=gamma-mini\\r\\n"
                   "Completed=2\\r\\nTotal=3\\r\\nDetail=Testing gamma-mini...\\r\\n' > " +
                       ShellQuote(progress + ".tmp") + " && mv " + ShellQuote(progress + ".tmp") + " " +
                       ShellQuote(progress) + "\nsleep 30\n");
  ::chmod(worker.c_str(), 0755);
  detail::SetModelTestWorkerProgram(worker);
  scripts["DeepSeek Model Test"] = [](QtDialogHost& dialog) {
    EXPECT_EQ(dialog.Window().size(), QSize(900, 520));
    EXPECT_EQ(Ctl(dialog, kModelTestResultsId)->geometry(), QRect(18, 58, 856, 350));
    EXPECT_EQ(Ctl<QListWidget>(dialog, kModelTestResultsId)->count(), 2);
    Click(dialog, kModelTestRunId);
    // Put together from the progress file: status, completed of total, current model and detail,
    // separated by bars.
    const std::string running = "Status: Running | 2/3 | gamma-mini | Testing gamma-mini...";
    WaitFor([&] { return Ctl<QLabel>(dialog, kModelTestStatusId)->text().toStdString() == running; });
    EXPECT_EQ(Ctl<QLabel>(dialog, kModelTestStatusId)->text().toStdString(), running);
    // While the worker runs, a second start is barred and the Close button offers Cancel instead.
    EXPECT_FALSE(Ctl(dialog, kModelTestRunId)->isEnabled());
    EXPECT_EQ(Ctl<QAbstractButton>(dialog, kModelTestCloseId)->text(), "Cancel");
    Shot(dialog, "model_test");
    Click(dialog, kModelTestCloseId);
  };
  EXPECT_EQ(ShowModelTestDialog(kProviderDeepSeek), 1);
  // The replacement is global and points into the sandbox, so it is taken back before the test
  // ends.
  detail::SetModelTestWorkerProgram("");
  // The script would sleep for 30 seconds, so a worker that is gone by now was stopped by the
  // cancel. The progress file must say so too and not stay at "Running".
  EXPECT_FALSE(ModelTestWorkerRunning());
  EXPECT_EQ(IniRead(progress, "ModelTest", "Status", ""), "Canceled");
}

TEST_F(QtDialogsTest, ExpertDefinitionDialog) {
  // The test opens one of the built-in experts by its id, so they have to be in place before the
  // dialog is shown.
  EnsureBuiltInExperts();
  scripts["Expert Definition"] = [](QtDialogHost& dialog) {
    EXPECT_EQ(dialog.Window().size(), QSize(900, 612));
    EXPECT_EQ(Ctl(dialog, kExpertExpertiseId)->geometry(), QRect(16, 82, 860, 84));
    EXPECT_EQ(Ctl<QLineEdit>(dialog, kExpertNameId)->text(), "QA Reviewer");
    EXPECT_TRUE(Ctl<QAbstractButton>(dialog, kExpertEnabledId)->isChecked());
    EXPECT_EQ(Ctl<QLabel>(dialog, kExpertStatusId)->text(), "Editing QA Reviewer.");
    Shot(dialog, "expert_definition");
    Click(dialog, kExpertSaveId);
  };
  std::string savedId, message;
  EXPECT_EQ(ShowExpertDefinitionDialog("QA_REVIEWER", savedId, message), 1);
  // Saving an existing expert keeps its id, so boards that refer to it still find it.
  EXPECT_EQ(savedId, "QA_REVIEWER");
  EXPECT_EQ(message, "Expert saved.");
}

TEST_F(QtDialogsTest, BoardOfExpertsDialog) {
  scripts["Board of Experts"] = [](QtDialogHost& dialog) {
    EXPECT_EQ(dialog.Window().size(), QSize(1040, 648));
    EXPECT_EQ(Ctl(dialog, kBoardMemberListId)->geometry(), QRect(586, 148, 424, 262));
    EXPECT_TRUE(Ctl(dialog, kBoardPlaceholderId)->isVisible());
    auto* boards = Ctl<QComboBox>(dialog, kBoardTemplateListId);
    const int scratch = boards->findText("Start New Project Board");
    // A text that is not found gives -1, and 0 would be the first entry, which must be something
    // else. A failure leaves just the script; the shown hook then closes the window.
    ASSERT_GT(scratch, 0);
    boards->setCurrentIndex(scratch);
    // Setting the index from code does not count as a user's choice in Qt, so the signal is
    // emitted by hand. The dialog reacts to it by filling the members and hiding the placeholder.
    emit boards->activated(scratch);
    EXPECT_GT(Ctl<QListWidget>(dialog, kBoardMemberListId)->count(), 0);
    EXPECT_FALSE(Ctl(dialog, kBoardPlaceholderId)->isVisible());
    EXPECT_EQ(Ctl<QLineEdit>(dialog, kBoardNameId)->text(), "Start New Project Board");
    const QImage image = Shot(dialog, "board_of_experts");
    EXPECT_EQ(image.pixelColor(14, 14), QColor(220, 234, 247));   // header band
    EXPECT_EQ(image.pixelColor(18, 94), QColor(248, 240, 214));   // left panel
    EXPECT_EQ(image.pixelColor(1020, 94), QColor(223, 241, 231)); // right panel
    EXPECT_EQ(image.pixelColor(14, 620), QColor(246, 239, 236));  // status band
    Click(dialog, kBoardCloseId);
  };
  ShowBoardOfExpertsDialog();
}


// Escape sends the close request only from windows that hold no typed input and do not end the program (the
// document editor's and Board of Experts' close requests ask about unsaved input themselves); it then acts as the
// close box does.
TEST_F(QtDialogsTest, EscapeKeepsWindowsWithTypedInputAndTheDashboard) {
  // A window and whether Escape may ask it to close.
  struct Case {
    const char* name;
    DialogSpec spec;
    bool closes;
  };
  const Case cases[] = {
      {"document editor", DocumentEditorSpec("Brief"), true},
      {"board of experts", BoardOfExpertsDialogSpec(), true},  // closes as Close does, asking when unsaved
      {"settings", SettingsDialogSpec(), false},
      {"expert definition", ExpertDefinitionDialogSpec(), false},
      {"quick start", QuickStartDialogSpec(), false},
      {"dashboard", DashboardDialogSpec(1040, 730), false},
      {"logs / status", LogsStatusDialogSpec(), true},
      {"text input box", TextInputDialogSpec("Name", "Name:", false), true},
  };
  for (const Case& c : cases) {
    int close_requests = 0;
    // The callback counts requests and does not act on them, so the window stays open and can be
    // asked a second time with the close box.
    QtDialogHost host(c.spec, [&close_requests](DialogHost&, const DialogMessage& message) {
      if (message.event == DialogEvent::CloseRequest) ++close_requests;
    });
    host.ShowModeless();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&host.Window(), &escape);
    EXPECT_EQ(close_requests, c.closes ? 1 : 0) << c.name;
    host.Window().close();  // the close box always asks
    // The count runs on from the Escape check: 1 + 1 = 2 where Escape closes, 0 + 1 = 1 where it
    // does not.
    EXPECT_EQ(close_requests, c.closes ? 2 : 1) << c.name;
    host.EndDialog(0);
  }
}

// On a 1024 x 768 screen every dialog fits its work area, and every control (Settings' Close and provider buttons
// among them) can be scrolled into the window.
TEST_F(QtDialogsTest, EveryDialogFitsA1024By768ScreenAndScrollsToEachControl) {
  // Smaller than several of the dialogs: Settings alone is designed 1180 pixels wide. Such a
  // window has to shrink and scroll its contents.
  Session().Services().SetWorkAreaOverride(Rect{0, 0, 1024, 768});
  const std::pair<const char*, DialogSpec> specs[] = {
      {"settings", SettingsDialogSpec()},
      {"dashboard", DashboardDialogSpec(1040, 730)},
      {"todo / interfaces", TodoInterfacesDialogSpec()},
      {"board of experts", BoardOfExpertsDialogSpec()},
      {"document editor", DocumentEditorSpec("Brief")},
      {"quick start", QuickStartDialogSpec()},
      {"expert definition", ExpertDefinitionDialogSpec()},
      {"task chooser", TaskChooserDialogSpec()},
      {"pipeline", PipelineDialogSpec()},
      {"definition", DefinitionDialogSpec()},
      {"project setup", ProjectSetupDialogSpec()},
      {"model test", ModelTestDialogSpec(kProviderDeepSeek)},
  };
  for (const auto& [name, spec] : specs) {
    SCOPED_TRACE(name);
    QtDialogHost host(spec, [](DialogHost&, const DialogMessage&) {});
    host.ShowModeless();
    // Called after the window is shown, when its outer frame is known. The checks below use that
    // frame and not just the client area.
    KeepWindowOnMonitor(&host);
    const QRect frame = host.Window().frameGeometry();
    EXPECT_LE(frame.width(), 1024);
    EXPECT_LE(frame.height(), 768);
    EXPECT_GE(frame.left(), 0);
    EXPECT_GE(frame.top(), 0);
    auto* scroll = host.Window().findChild<QScrollArea*>("dialog_scroll");
    ASSERT_NE(scroll, nullptr);
    for (const ControlSpec& control : spec.controls) {
      QWidget* widget = host.Window().findChild<QWidget*>(QStringLiteral("ctl_%1").arg(control.id));
      // A control wider than 1000 or higher than 700 pixels may not fit into the visible part as a
      // whole, so it cannot be held to the rule below.
      if (widget == nullptr || control.rect.width > 1000 || control.rect.height > 700) continue;  // bands
      scroll->ensureWidgetVisible(widget, 0, 0);
      // Lets the scrolling take effect before the position is read.
      QApplication::processEvents();
      const QRect shown(widget->mapTo(&host.Window(), QPoint(0, 0)), widget->size());
      // The whole rectangle must lie in the visible part; a control that is cut at one edge counts
      // as out of reach.
      EXPECT_TRUE(scroll->viewport()->geometry().contains(shown)) << "ctl_" << control.id << " cannot be reached";
    }
    host.EndDialog(0);
  }
}

TEST_F(QtDialogsTest, EnterInTheTextInputBoxPressesOk) {
  scripts["Name"] = [](QtDialogHost& box) {
    auto* line = Ctl<QLineEdit>(box, kInputTextId);
    line->setFocus();
    line->setText("typed");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes to the text field, where it arrives when someone is typing, so the field has to
    // pass it on to the OK button. This is the single-line form of the box.
    QCoreApplication::sendEvent(line, &enter);
  };
  std::string text;
  EXPECT_EQ(ShowTextInputDialog("Name", "Project name:", "default", false, text), 1);
  EXPECT_EQ(text, "typed");
}

/// A dialog of that title and client size without controls yet.
DialogSpec BareSpec(const std::string& title, int width, int height) {
  // Gives tests a spec to which they add just the controls they need.
  DialogSpec spec;
  spec.title = title;
  spec.width = width;
  spec.height = height;
  return spec;
}

TEST_F(QtDialogsTest, DisabledControlsShowGreyedTextWhateverTheirColours) {
  DialogSpec spec = BareSpec("Colours", 300, 100);
  // Text colour first, background second. The text is nearly black so that it stands well apart
  // from the grey of a disabled control.
  const ControlColors dark{{20, 20, 20}, {240, 240, 240}};
  spec.Add(1, ControlKind::Button, "Start", {10, 10, 120, 28}, kStyleTabStop, dark)
      .Add(2, ControlKind::Label, "Status", {10, 50, 120, 16}, kStyleNone, dark);
  QtDialogHost host(spec, [](DialogHost&, const DialogMessage&) {});
  host.ShowModeless();
  const struct {
    int id;
    QPalette::ColorRole role;
  } controls[] = {{1, QPalette::ButtonText}, {2, QPalette::WindowText}};
  for (const auto& control : controls) {
    host.Enable(control.id, false);
    const QPalette palette = Ctl(host, control.id)->palette();
    EXPECT_EQ(palette.color(QPalette::Active, control.role), QColor(20, 20, 20)) << control.id;
    // Active and inactive windows must use the same colour, or the text would change whenever
    // another window takes the keyboard.
    EXPECT_EQ(palette.color(QPalette::Inactive, control.role), QColor(20, 20, 20)) << control.id;
    EXPECT_EQ(palette.color(QPalette::Disabled, control.role), QColor(130, 130, 130)) << control.id;
  }
  // On the screen: the darkest pixel of the disabled caption is the grey, not the enabled black.
  const QImage image = Shot(host, "disabled_button");
  int darkest = 255;
  // The button covers x from 10 to 129 and y from 10 to 37. The loops stay two pixels inside it,
  // so that its border does not count as text.
  for (int x = 12; x < 128; ++x) {
    for (int y = 12; y < 36; ++y) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  }
  // The limit lies between the enabled text at 20 and the disabled text at 130. Smoothed letter
  // edges mix with the light background and only get brighter than the text.
  EXPECT_GT(darkest, 100);
  host.EndDialog(0);
}

TEST_F(QtDialogsTest, ALabelThatCannotShowItsWholeTextOffersItAsTooltip) {
  DialogSpec spec = BareSpec("Labels", 400, 200);
  // Same width, different heights: 16 pixels hold one line, 60 pixels hold three.
  spec.Add(1, ControlKind::Label, "", {10, 10, 200, 16}).Add(2, ControlKind::Label, "", {10, 40, 200, 60});
  QtDialogHost host(spec, [](DialogHost&, const DialogMessage&) {});
  const std::string sentence =
      "Board rejected after 2 retries and self-correction failed: the rework provider gave no answer.";
  const std::string path = "/home/user/TargetProjects/Testing/AVeryLongProjectName/.Velmaris/90_Logs/board.log";
  struct Case {
    int id;
    std::string text;
    bool cut;
  };
  // The order matters, since the labels are reused. The empty text comes last, on a label that has
  // just been given a tooltip, and shows that an old tooltip is taken away again.
  const Case cases[] = {
      {1, "Ready.", false},  {1, sentence, true},  {2, sentence, false},  // three lines fit 60 pixels
      {1, path, true},       {2, path, false},    {1, "", false},  // a path without blanks wraps anywhere
  };
  for (const Case& c : cases) {
    host.SetText(c.id, c.text);
    EXPECT_EQ(Ctl(host, c.id)->toolTip().toStdString(), c.cut ? c.text : "") << c.id << " " << c.text;
  }
}

// The captions of these dialogs fit their controls in the dialogs' font: every button's text and every fixed
// label is shown whole.
TEST_F(QtDialogsTest, CaptionsFitTheirControls) {
  const std::pair<const char*, DialogSpec> dialogs[] = {
      {"todo", TodoInterfacesDialogSpec()},
      {"project setup", ProjectSetupDialogSpec()},
      {"board of experts", BoardOfExpertsDialogSpec()},
  };
  for (const auto& [name, spec] : dialogs) {
    QtDialogHost host(spec, [](DialogHost&, const DialogMessage&) {});
    for (const ControlSpec& control : spec.controls) {
      QWidget* widget = host.Control(control.id);
      if (auto* button = qobject_cast<QPushButton*>(widget)) {
        // The width of the text plus 12 pixels for the button's edges. An ampersand that marks a
        // shortcut is measured as well, so the estimate is rather too wide than too narrow.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 12;
        EXPECT_LE(needed, button->width()) << name << " " << control.caption;
      } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Relies on the rule of the test above: a label gets a tooltip just when its text does not
        // fit, so an empty one means that the caption is shown whole.
        EXPECT_TRUE(label->toolTip().isEmpty()) << name << " " << control.caption;
      }
    }
  }
}

TEST_F(QtDialogsTest, QtXvfbSpeechTestTakesRealClicksWhileSettingsIsOpen) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  SettingsState() = SettingsDialogState{};
  // The scripted service offers two models and the settings name the first of them, so the
  // configured model is one that the service knows.
  speech.models = "gpt-4o-mini-transcribe\r\nwhisper-1\r\n";
  CurrentSettings().SpeechModel = "gpt-4o-mini-transcribe";
  bool stopped = false;
  scripts["OpenAI Speech Test"] = [&](QtDialogHost& test) {
    WaitFor([&] { return test.Window().windowHandle() && test.Window().windowHandle()->isExposed(); });
    ScreenShot("xvfb_speech_test_over_settings");
    const QPointer<QDialog> window(&test.Window());  // released once it has ended
    // A click sent straight to the widget would get through even if the modal Settings dialog
    // blocked the window. The pointer goes through the display, so it shows whether the user could
    // press the button.
    RealClick(test, kRecorderStopId);  // a real click, with the modal Settings dialog open behind
    WaitFor([&] { return !window || !window->isVisible(); });
    // Worked out again because the wait does not say whether it ended in time. The Settings script
    // waits for this flag before it goes on.
    stopped = !window || !window->isVisible();
  };
  scripts["Velmaris Settings"] = [&](QtDialogHost& settings) {
    WaitFor([&] { return settings.Window().windowHandle() && settings.Window().windowHandle()->isExposed(); });
    Click(settings, SettingsPageButton(7));
    Click(settings, 3008);  // Test Speech Settings opens the modeless test window
    WaitFor([&] { return stopped; });
    // The button is disabled while the test window is open and has to come back once that window
    // has ended.
    WaitFor([&] { return Ctl(settings, 3008)->isEnabled(); });
    EXPECT_TRUE(Ctl(settings, 3008)->isEnabled()) << "the test window gave the button back";
    WaitFor([] { return false; });  // the uncovered part of Settings repaints
    ScreenShot("xvfb_settings_after_speech_test");
    Click(settings, kSettingsCloseId);
  };
  ShowSettingsDialog();
  EXPECT_TRUE(stopped) << "the Stop button of the test window took no click";
  EXPECT_EQ(speech.transcribe_calls.size(), 1u);
}

/// Watches for the question box titled `title` from the event loop (it is modal, so the click that opened it waits
/// for it): takes a screenshot named `shot` and presses its `button` with the real pointer. `answered` turns true.
void AnswerQuestionBoxWith(const QString& title, const QString& button, const std::string& shot, bool& answered) {
  // Cleared on each call, so one flag can serve several questions in a row. It is captured by
  // reference and must outlive the attempts.
  answered = false;
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [=, &answered](int left) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      // Matching the title as well keeps the pointer from answering some other box that happens to
      // be open.
      if (box == nullptr || !box->isVisible() || box->windowTitle() != title) continue;
      for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text().remove('&') != button) continue;
        ScreenShot(shot);
        // The pointer tool works in screen coordinates, so the middle of the button is converted
        // from the widget's own.
        const QPoint at = candidate->mapToGlobal(candidate->rect().center());
        XdoTool("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " sleep 0.1 click 1");
        // Says that the click was sent, not that the box has handled it. The event still has to
        // come back through the display, so callers let events run before they look at the result.
        answered = true;
        return;
      }
    }
    if (left > 0) QTimer::singleShot(100, [attempt, left] { (*attempt)(left - 1); });
  };
  QTimer::singleShot(100, [attempt] { (*attempt)(30); });
}

// Typed text is never lost: Close and Escape with unsaved edits ask Save / Discard / Cancel under a real window;
// Cancel keeps the editor and its text, Save writes it and closes.
TEST_F(QtDialogsTest, QtXvfbClosingTheEditorWithTypedTextAsks) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  const std::string file = sandbox.folder.Write("escape.txt", "Saved line.");
  scripts["Escape Test"] = [](QtDialogHost& editor) {
    WaitFor([&] { return editor.Window().windowHandle() && editor.Window().windowHandle()->isExposed(); });
    // Clicking into the text gives it the keyboard; the words typed next go to whatever has the
    // focus on the display.
    RealClick(editor, kEditorTextId);
    XdoTool("type --delay 5 ' and unsaved words'");
    bool answered = false;
    AnswerQuestionBoxWith("Escape Test", "Cancel", "xvfb_editor_close_question", answered);
    RealClick(editor, kEditorCloseId);
    WaitFor([&] { return answered; });
    WaitFor([] { return false; });  // time for the answer to arrive
    EXPECT_TRUE(answered) << "Close asked nothing";
    EXPECT_FALSE(editor.Ended()) << "Cancel closed the editor";
    EXPECT_NE(editor.Text(kEditorTextId).find("unsaved words"), std::string::npos) << editor.Text(kEditorTextId);
    // Arms the same helper for the second question, this time with Save. Its flag starts at false
    // again, so the check below cannot pass on the first answer.
    AnswerQuestionBoxWith("Escape Test", "Save", "xvfb_editor_escape_question", answered);
    RealKey(editor, "Escape");
    // Waiting for the window to end covers both the answer and the save that comes before the
    // close.
    WaitFor([&] { return editor.Ended(); });
    EXPECT_TRUE(answered) << "Escape asked nothing";
    EXPECT_TRUE(editor.Ended()) << "Save did not close the editor";
  };
  std::string status;
  EXPECT_EQ(ShowDocumentEditor("Escape Test", file, "Escape must not drop this text.", status), 1);
  // The words must be in the file and not just in the window, which would have been closed either
  // way.
  EXPECT_NE(sandbox.folder.Read("escape.txt").find("unsaved words"), std::string::npos);
  EXPECT_EQ(status, "Saved escape.txt");
}

// Typed input is not dropped unasked in Expert Definition, the Board of Experts and Settings either: under real
// windows their Close button or close box with unsaved input asks the editor's Save / Discard / Cancel. Cancel keeps
// the window and its input, Save writes and closes, Discard closes and writes nothing.
TEST_F(QtDialogsTest, QtXvfbClosingWithTypedInputAsksInExpertsBoardsAndSettings) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  // Shared by the three scripts: input sent before a window is on the screen would go nowhere.
  const auto exposed = [](QtDialogHost& host) {
    WaitFor([&] { return host.Window().windowHandle() && host.Window().windowHandle()->isExposed(); });
  };
  bool answered = false;
  scripts["Expert Definition"] = [&](QtDialogHost& expert) {
    exposed(expert);
    RealClick(expert, kExpertNameId);
    XdoTool("type --delay 5 'Xvfb Reviewer'");
    AnswerQuestionBoxWith("Expert Definition", "Cancel", "xvfb_expert_cancel_question", answered);
    RealClick(expert, kExpertCancelId);
    WaitFor([&] { return answered; });
    WaitFor([] { return false; });  // time for the answer to arrive
    EXPECT_TRUE(answered) << "Cancel asked nothing";
    EXPECT_FALSE(expert.Ended()) << "Cancel in the question closed the window";
    EXPECT_EQ(expert.Text(kExpertNameId), "Xvfb Reviewer");
    // Save closes this window through its close box, after the Cancel button was used for the
    // first question, so both ways out are covered.
    AnswerQuestionBoxWith("Expert Definition", "Save", "xvfb_expert_close_box_question", answered);
    expert.Window().close();  // as the close box does
    WaitFor([&] { return expert.Ended(); });
    EXPECT_TRUE(answered) << "the close box asked nothing";
  };
  std::string savedId, message;
  // An empty id opens the dialog for a new expert, and the id it was given comes back through
  // savedId.
  EXPECT_EQ(ShowExpertDefinitionDialog("", savedId, message), 1);
  EXPECT_FALSE(savedId.empty());
  EXPECT_EQ(ExpertDisplayName(savedId), "Xvfb Reviewer");

  scripts["Board of Experts"] = [&](QtDialogHost& boards) {
    exposed(boards);
    RealClick(boards, kBoardNameId);
    // Selecting everything first makes the typed name replace what the field holds instead of
    // adding to it.
    XdoTool("key ctrl+a type --delay 5 'Xvfb Board'");
    Ctl<QListWidget>(boards, kBoardAvailableListId)->setCurrentRow(0);
    RealClick(boards, kBoardAddId);
    // The added member must have arrived before Close is pressed, so that both the name and the
    // member list are unsaved.
    WaitFor([&] { return boards.ItemCount(kBoardMemberListId) == 1; });
    AnswerQuestionBoxWith("Board of Experts", "Discard", "xvfb_boards_close_question", answered);
    RealClick(boards, kBoardCloseId);
    WaitFor([&] { return boards.Ended(); });
    EXPECT_TRUE(answered) << "Close asked nothing";
  };
  ShowBoardOfExpertsDialog();
  // Discard must write nothing, so no board with an id made from the typed name may be listed.
  EXPECT_EQ(ListBoardIds().find("XVFB"), std::string::npos) << ListBoardIds();

  scripts["Velmaris Settings"] = [&](QtDialogHost& settings) {
    exposed(settings);
    RealClick(settings, kSettingsProjectsRootId);
    XdoTool("key ctrl+a type --delay 5 '/xvfb/root'");
    AnswerQuestionBoxWith("Velmaris Settings", "Save", "xvfb_settings_close_question", answered);
    RealClick(settings, kSettingsCloseId);
    WaitFor([&] { return settings.Ended(); });
    EXPECT_TRUE(answered) << "Close asked nothing";
  };
  ShowSettingsDialog();
  // Read from the settings file itself, since the value in memory would not show that Save had
  // written it.
  EXPECT_EQ(IniRead(AppConfigPath(), "App", "ProjectsRoot", ""), "/xvfb/root");
}

// xdg-open that finds no handler starts, and exits 3 a while later: the editor says only that it asked the
// desktop, stays usable meanwhile, and shows the failure with the path once the opener has ended.
TEST_F(QtDialogsTest, QtXvfbAnOpenerThatFindsNoHandlerIsShownWithThePath) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  const std::string file = sandbox.folder.Write("handler.txt", "Open my folder.");
  const std::string opener = sandbox.folder.Write("no-handler/xdg-open", "#!/bin/sh\nsleep 1\nexit 3\n");
  ::chmod(opener.c_str(), 0755);
  // The folder with the scripted opener comes first, so it wins over an installed one. The system
  // folders stay in the list because the script needs them to find sleep. The old value returns at
  // the end of the scope.
  ScopedEnvironment path("PATH", sandbox.folder.File("no-handler") + ":/usr/bin:/bin");
  std::string warning;
  scripts["Handler Test"] = [&](QtDialogHost& editor) {
    WaitFor([&] { return editor.Window().windowHandle() && editor.Window().windowHandle()->isExposed(); });
    // Looks for the warning from the event loop and stores its text before closing it. It holds
    // itself by pointer so that it can schedule its own next attempt.
    const auto look = std::make_shared<std::function<void(int)>>();
    *look = [&, look](int left) {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible()) {
          warning = box->text().toStdString();
          ScreenShot("xvfb_opener_found_no_handler");
          box->close();
          return;
        }
      }
      if (left > 0) QTimer::singleShot(100, [look, left] { (*look)(left - 1); });
    };
    RealClick(editor, kEditorOpenFolderId);
    // The editor opens with a hint that starts with "Use Save", so any other text means that the
    // click has been handled.
    WaitFor([&] { return !editor.Text(kEditorStatusId).starts_with("Use Save"); });
    EXPECT_EQ(editor.Text(kEditorStatusId), "Asked the desktop to open the owning folder.");
    EXPECT_TRUE(warning.empty()) << "the click waited for the opener";
    // 60 retries at 100 ms cover about six seconds, the same span as the loop below. The opener
    // needs one second to fail, and the usual two second wait would leave little room on a busy
    // machine.
    QTimer::singleShot(0, [look] { (*look)(60); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (warning.empty() && std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    Click(editor, kEditorCloseId);
  };
  std::string status;
  EXPECT_EQ(ShowDocumentEditor("Handler Test", file, "", status), 1);
  // The expected text is built from the owning folder and the exit code 3 of the script, so a
  // warning that named the wrong path or code would fail.
  EXPECT_EQ(warning, OpenerEndedText(ParentFolder(file), 3));
}

TEST_F(QtDialogsTest, QtXvfbOpenFolderWithoutTheDesktopOpenerIsShown) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  const std::string file = sandbox.folder.Write("open.txt", "Open my folder.");
  ScopedEnvironment path("PATH", sandbox.folder.File("no-opener"));  // no xdg-open to start
  bool warned = false;
  scripts["Open Test"] = [&](QtDialogHost& editor) {
    WaitFor([&] { return editor.Window().windowHandle() && editor.Window().windowHandle()->isExposed(); });
    // The warning box is modal: it is looked for and closed from a timer while the click waits for it, every 100 ms
    // for up to 60 s, as a busy machine may take long to show it.
    const auto look = std::make_shared<std::function<void(int)>>();
    *look = [&, look](int left) {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The warning is told apart by its title, and the editor itself is ruled out by its
        // address.
        if (widget->isVisible() && widget->windowTitle() == "Velmaris" && widget != &editor.Window()) {
          ScreenShot("xvfb_open_folder_without_opener");
          warned = true;
          widget->close();
          return;
        }
      }
      if (left > 0) QTimer::singleShot(100, [look, left] { (*look)(left - 1); });
    };
    // 550 retries at 100 ms end after about 55 seconds, within the 60 seconds for which the loop
    // below keeps events running. The watch starts before the click, because the click waits for
    // the box.
    QTimer::singleShot(0, [look] { (*look)(550); });
    RealClick(editor, kEditorOpenFolderId);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!warned && std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The failure must stay readable in the editor after the warning has been closed.
    EXPECT_EQ(editor.Text(kEditorStatusId), "Could not open the owning folder.");
    ScreenShot("xvfb_editor_open_folder_status");
    Click(editor, kEditorCloseId);
  };
  std::string status;
  EXPECT_EQ(ShowDocumentEditor("Open Test", file, "", status), 1);
  EXPECT_TRUE(warned) << "no warning was shown";
}

// The chooser under a real keyboard: the first Tab moves the focus to a control that shows it.
TEST_F(QtDialogsTest, QtXvfbTheChoosersFirstTabShowsWhereTheFocusIs) {
  if (EnvironmentValue("VELMARIS_XVFB") != "1") GTEST_SKIP() << "runs only under xvfb-run (ctest label xvfb)";
  Session().Services().SetWorkAreaOverride(std::nullopt);
  std::string before, after;
  scripts["Velmaris - Choose Your Task"] = [&](QtDialogHost& chooser) {
    WaitFor([&] { return chooser.Window().windowHandle() && chooser.Window().windowHandle()->isExposed(); });
    // A pause so that the focus has settled before it is read; the window being on the screen does
    // not mean that it has the keyboard yet.
    WaitFor([] { return false; });
    QWidget* focus = QApplication::focusWidget();
    // The widget's object name contains its control id, so the focus can be compared after the
    // window is gone. No focus at all gives an empty text, which fails the checks below.
    before = focus != nullptr ? focus->objectName().toStdString() : "";
    // A key through the display, since the point is where the first Tab leads with a real window
    // and a real focus.
    RealKey(chooser, "Tab");
    WaitFor([] { return false; });
    focus = QApplication::focusWidget();
    after = focus != nullptr ? focus->objectName().toStdString() : "";
    ScreenShot("xvfb_chooser_first_tab");
    Click(chooser, kChooserDashboardId);
  };
  ShowTaskChooserDialog();
  // The task list has the focus first (no frame around the controls takes it); the first Tab reaches the radio
  // pair, which draws its focus frame (see the screenshot).
  EXPECT_EQ(before, "ctl_" + std::to_string(kChooserListId));
  EXPECT_EQ(after, "ctl_" + std::to_string(kChooserStandardId));
}

}  // namespace
}  // namespace velmaris
