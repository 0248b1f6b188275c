/*
 * Checks that windows are kept on a monitor, that dialogs are placed by the main window, and that
 * files, folders and pickers open through the platform. While no FakePlatformServices object
 * exists the helpers run in command-line mode, so the place where a test declares one matters.
 * Once it exists, it supplies screens and queued picks and records what was opened, asked and
 * shown. The main window handle and the settings are state shared between the calls.
 */
#include "foundation/window_helpers.h"

#include <gtest/gtest.h>

#include "foundation/app_settings.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/fake_platform_services.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {

// The tests set the rectangle they check with MoveWindow, so the size given here does not affect
// their results.
DialogSpec SizedSpec(int width, int height) {
  DialogSpec spec;
  spec.title = "Sized";
  spec.width = width;
  spec.height = height;
  return spec;
}

TEST(KeepWindowOnMonitor, MovesAndShrinksIntoTheWorkArea) {
  SettingsSandbox sandbox;
  FakePlatformServices services;
  struct Case {
    const char* name;
    Rect work_area;
    Rect window;
    Rect expected;
  };
  const Rect main_area{0, 0, 1920, 1040};
  // A side longer than the area is cut to it, and the window moves just far enough to fit. Past
  // the right edge, 1700 + 400 is 2100, over 1920, so left becomes 1520. The second monitor ends
  // at 1920 + 1280 = 3200, which gives 2800.
  const Case cases[] = {
      {"inside stays", main_area, {100, 100, 400, 300}, {100, 100, 400, 300}},
      {"left of the area", main_area, {-50, 100, 400, 300}, {0, 100, 400, 300}},
      {"past the right edge", main_area, {1700, 100, 400, 300}, {1520, 100, 400, 300}},
      {"past the bottom edge", main_area, {100, 900, 400, 300}, {100, 740, 400, 300}},
      {"taller than the area", main_area, {100, 200, 400, 1200}, {100, 0, 400, 1040}},
      {"wider than the area", main_area, {-10, 5, 2500, 300}, {0, 5, 1920, 300}},
      {"second monitor", {1920, 0, 1280, 1024}, {3000, 50, 400, 300}, {2800, 50, 400, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.work_areas = {c.work_area};
    FakeDialogHost window(SizedSpec(10, 10), nullptr);
    window.MoveWindow(c.window);
    KeepWindowOnMonitor(&window);
    EXPECT_EQ(window.WindowRect(), c.expected);
  }
}

TEST(KeepWindowOnMonitor, LeavesMinimisedWindowsAndUnknownScreensAlone) {
  SettingsSandbox sandbox;
  FakeDialogHost window(SizedSpec(10, 10), nullptr);
  window.MoveWindow({-500, -500, 400, 300});
  KeepWindowOnMonitor(&window);  // command-line mode: no screen at all
  EXPECT_EQ(window.WindowRect(), (Rect{-500, -500, 400, 300}));

  FakePlatformServices services;
  // Platform services exist from here on, so it is the minimised state that must keep the window
  // where it is.
  window.SetMinimized(true);
  KeepWindowOnMonitor(&window);
  EXPECT_EQ(window.WindowRect(), (Rect{-500, -500, 400, 300}));
  KeepWindowOnMonitor(nullptr);
}

TEST(MonitorWorkArea, FallsBackToThePrimaryScreen) {
  SettingsSandbox sandbox;
  FakePlatformServices services;
  services.work_areas.clear();
  services.primary_screen = {0, 0, 1280, 720};
  FakeDialogHost window(SizedSpec(10, 10), nullptr);
  Rect area;
  MonitorWorkArea(&window, area);
  EXPECT_EQ(area, (Rect{0, 0, 1280, 720}));
  MonitorWorkArea(nullptr, area);
  EXPECT_EQ(area, (Rect{0, 0, 1280, 720}));
}

TEST(AlignToMainWindow, PlacesTheDialogAtTheMainWindowsCornerOnThatMonitor) {
  SettingsSandbox sandbox;
  FakePlatformServices services;
  services.work_areas = {{0, 0, 1920, 1040}, {1920, 0, 1920, 1040}};
  FakeDialogHost main(SizedSpec(10, 10), nullptr);
  main.MoveWindow({1600, 40, 900, 700});  // spans both monitors
  SetMainWindow(&main);
  FakeDialogHost dialog(SizedSpec(10, 10), nullptr);
  dialog.MoveWindow({5, 5, 440, 168});
  // From the main window's corner at 1600 a width of 440 would reach 2040, past the first
  // monitor's edge at 1920, so left becomes 1480. The first monitor is used although 580 of the
  // main window's 900 pixels lie on the second.
  AlignToMainWindow(&dialog);
  EXPECT_EQ(dialog.WindowRect(), (Rect{1480, 40, 440, 168}));

  services.work_areas = {{0, 0, 1024, 600}};
  FakeDialogHost editor(SizedSpec(10, 10), nullptr);
  editor.MoveWindow({0, 0, 1040, 706});
  main.MoveWindow({200, 100, 900, 700});
  // The editor is larger than this area both ways, so it is cut to 1024 by 600, and 0, 0 is the
  // one corner where it fits.
  AlignToMainWindow(&editor);
  EXPECT_EQ(editor.WindowRect(), (Rect{0, 0, 1024, 600}));
  SetMainWindow(nullptr);
}

TEST(AlignToMainWindow, UsesTheRememberedRectangleWhenTheMainWindowIsGone) {
  SettingsSandbox sandbox;
  FakePlatformServices services;
  {
    auto main = std::make_unique<FakeDialogHost>(SizedSpec(10, 10), nullptr);
    main->MoveWindow({300, 200, 800, 600});
    // The rectangle is copied into the settings while the window still exists. When the block ends
    // the window is destroyed, which clears the handle too, and AlignToMainWindow has the settings
    // left to go by.
    RememberMainWindowRect(main.get());
    SetMainWindow(main.get());
  }
  EXPECT_EQ(MainWindowHandle(), nullptr);
  EXPECT_EQ(CurrentSettings().MainLeft, 300);
  EXPECT_EQ(CurrentSettings().MainHeight, 600);

  FakeDialogHost dialog(SizedSpec(10, 10), nullptr);
  dialog.MoveWindow({5, 5, 440, 168});
  AlignToMainWindow(&dialog);
  EXPECT_EQ(dialog.WindowRect(), (Rect{300, 200, 440, 168}));

  // A width of zero makes the remembered rectangle unusable, even with its corner and height still
  // set.
  CurrentSettings().MainWidth = 0;
  dialog.MoveWindow({1700, 5, 440, 168});
  AlignToMainWindow(&dialog);  // no reference: the dialog keeps its corner, kept on the monitor
  EXPECT_EQ(dialog.WindowRect(), (Rect{1480, 5, 440, 168}));
  SetMainWindow(nullptr);
}

TEST(WindowHelpers, OpenFilesAndFoldersForTheUser) {
  SettingsSandbox sandbox;
  const std::string file = sandbox.folder.File("notes/todo.txt");
  const std::string folder = sandbox.folder.File("out/logs");
  EXPECT_EQ(OpenInNotepad(file), 1);  // command-line mode: the file is made, nothing is opened
  EXPECT_TRUE(FileExists(file));

  FakePlatformServices services;
  // A missing file is neither opened nor reported in a message, as the two checks on the services
  // below confirm.
  EXPECT_FALSE(OpenExistingInNotepad(sandbox.folder.File("missing.txt")));
  EXPECT_TRUE(OpenExistingInNotepad(file));
  EXPECT_EQ(OpenInExplorer(folder), 1);
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_EQ(services.opened_paths, (std::vector<std::string>{file, folder}));
  EXPECT_TRUE(services.messages.empty());

  // An opener that cannot start (xdg-utils missing) is reported to the caller and shown to the user.
  services.opener_starts = false;
  EXPECT_EQ(OpenInNotepad(file), 0);
  EXPECT_FALSE(OpenExistingInNotepad(file));
  EXPECT_EQ(OpenInExplorer(folder), 0);
  // One message for each of the three failed calls, in call order, so index 2 belongs to the
  // folder.
  ASSERT_EQ(services.messages.size(), 3u);
  EXPECT_EQ(services.messages[0].text, std::string(kOpenerFailedText) + file);
  EXPECT_EQ(services.messages[2].text, std::string(kOpenerFailedText) + folder);
  EXPECT_EQ(services.messages[2].icon, MessageIcon::Warning);
}

TEST(WindowHelpers, PickersTrimCheckAndFallBack) {
  SettingsSandbox sandbox;
  // The old value shows that a failed pick clears the result instead of leaving it.
  std::string chosen = "stale";
  EXPECT_FALSE(PickFolder(chosen, nullptr));  // no desktop
  EXPECT_EQ(chosen, "");

  FakePlatformServices services;
  const std::string existing = sandbox.folder.Write("audio/a.wav", "x");
  services.QueuePick("  " + sandbox.folder.path() + "  ");
  EXPECT_TRUE(PickFolder(chosen, nullptr));
  EXPECT_EQ(chosen, sandbox.folder.path());
  // A folder that does not exist is refused even though the picker returned it.
  services.QueuePick(sandbox.folder.File("nowhere"));
  EXPECT_FALSE(PickFolder(chosen, nullptr));
  EXPECT_EQ(services.picks[0].title, "Select a Velmaris project folder");

  services.QueuePick(existing + " ");
  // The start folder comes from the trimmed path of the current file, and an empty filter becomes
  // the one for all files.
  EXPECT_TRUE(PickOpenFile(" " + existing, " Pick one ", "", chosen));
  EXPECT_EQ(chosen, existing);
  EXPECT_EQ(services.picks.back().start, sandbox.folder.File("audio"));
  EXPECT_EQ(services.picks.back().title, "Pick one");
  EXPECT_EQ(services.picks.back().filter, "All Files (*.*)|*.*");
  // An empty optional stands for a picker closed without a choice.
  services.QueuePick(std::nullopt);
  EXPECT_FALSE(PickOpenFile(sandbox.folder.File("gone"), "t", "Text (*.txt)|*.txt", chosen));
  EXPECT_EQ(services.picks.back().start, AppRoot());

  // Unlike a picked folder, a file to save need not exist yet; spaces and line ends around the
  // path are trimmed.
  services.QueuePick(" " + sandbox.folder.File("new.txt") + "\r\n");
  EXPECT_TRUE(PickSaveFile(sandbox.folder.path(), "new.txt", "Save", "", chosen));
  EXPECT_EQ(chosen, sandbox.folder.File("new.txt"));
  services.QueuePick(std::nullopt);
  EXPECT_FALSE(PickSaveFile(sandbox.folder.path(), "new.txt", "Save", "", chosen));
}

}  // namespace
}  // namespace velmaris
