/*
 * Checks the helper functions that read and change a dialog's controls by handle and id, and the
 * fake dialog host they run on. The first three tests start from the dialog of MakeDialog, call
 * the helpers and compare their results or the state the fake then reports. A null handle, an
 * unknown id and the handle of a destroyed dialog must all be harmless. The last test acts as the
 * user and compares the notices that reach the dialog's handler.
 */
#include "ui/dialog_controls.h"

#include <gtest/gtest.h>

#include "support/fake_dialog_host.h"

namespace velmaris {
namespace {

constexpr int kEmptyCombo = 10;
constexpr int kUnselectedCombo = 11;
constexpr int kSelectedCombo = 12;
constexpr int kButton = 13;
// MakeDialog adds no control with this id.
constexpr int kMissing = 99;

FakeDialogHost MakeDialog() {
  DialogSpec spec;
  spec.title = "Controls";
  spec.width = 200;
  spec.height = 100;
  spec.controls = {{kEmptyCombo, ControlKind::DropDownList, "", {0, 0, 50, 100}, kStyleNone, std::nullopt},
                   {kUnselectedCombo, ControlKind::DropDownList, "", {0, 30, 50, 100}, kStyleNone, std::nullopt},
                   {kSelectedCombo, ControlKind::DropDownList, "", {0, 60, 50, 100}, kStyleNone, std::nullopt},
                   {kButton, ControlKind::Button, "Go", {60, 0, 50, 24}, kStyleNone, std::nullopt}};
  return FakeDialogHost(spec, nullptr);
}

TEST(DialogControls, CombosReportItemsAndSelection) {
  FakeDialogHost dialog = MakeDialog();
  dialog.AddItem(kUnselectedCombo, "alpha");
  dialog.AddItem(kSelectedCombo, "alpha");
  dialog.AddItem(kSelectedCombo, "beta");
  dialog.SetSelectedIndex(kSelectedCombo, 1);

  struct Case {
    DialogHost* dialog;
    int id;
    // A flag, not a count: kSelectedCombo holds two items and still expects 1.
    int has_items;
    const char* selected;
  };
  const Case cases[] = {
      {&dialog, kEmptyCombo, 0, ""},       {&dialog, kUnselectedCombo, 1, ""}, {&dialog, kSelectedCombo, 1, "beta"},
      {&dialog, kMissing, 0, ""},          {nullptr, kSelectedCombo, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ComboHasItems(c.dialog, c.id), c.has_items);
    EXPECT_EQ(ComboSelectedText(c.dialog, c.id), c.selected);
  }
}

TEST(DialogControls, ShowAndEnableFollowTheFlagAndIgnoreMissingTargets) {
  FakeDialogHost dialog = MakeDialog();
  ShowDlgControl(&dialog, kButton, 0);
  EnableDlgControl(&dialog, kButton, 0);
  EXPECT_FALSE(dialog.IsVisible(kButton));
  EXPECT_FALSE(dialog.IsEnabled(kButton));
  // Nonzero means on: 7 shows the button and -1 enables it.
  ShowDlgControl(&dialog, kButton, 7);
  EnableDlgControl(&dialog, kButton, -1);
  EXPECT_TRUE(dialog.IsVisible(kButton));
  EXPECT_TRUE(dialog.IsEnabled(kButton));

  // These calls pass 0, so one that reached kButton by mistake would leave it hidden or disabled
  // in the checks below.
  ShowDlgControl(nullptr, kButton, 0);
  EnableDlgControl(nullptr, kButton, 0);
  ShowDlgControl(&dialog, kMissing, 0);
  EnableDlgControl(&dialog, kMissing, 0);
  EXPECT_TRUE(dialog.IsVisible(kButton));
  EXPECT_TRUE(dialog.IsEnabled(kButton));
}

TEST(DialogControls, AClosedDialogCountsAsNoDialog) {
  auto dialog = std::make_unique<FakeDialogHost>(MakeDialog().Spec(), nullptr);
  // After reset() this pointer dangles, so the helpers must recognise a closed dialog without
  // reading through it. The item added before makes a stale lookup show up as 1 instead of 0.
  DialogHost* handle = dialog.get();
  dialog->AddItem(kSelectedCombo, "alpha");
  dialog.reset();
  EXPECT_EQ(ComboHasItems(handle, kSelectedCombo), 0);
  EXPECT_EQ(ComboSelectedText(handle, kSelectedCombo), "");
}

TEST(FakeDialogHost, UserActionsReachOnlyUsableControls) {
  DialogSpec spec;
  spec.Add(1, ControlKind::CheckBox, "Check", {})
      .Add(2, ControlKind::ListBox, "", {})
      .Add(3, ControlKind::TextBox, "", {})
      .Add(4, ControlKind::Button, "Go", {});
  std::vector<std::pair<int, ControlNotice>> seen;
  FakeDialogHost dialog(spec, [&](DialogHost&, const DialogMessage& m) {
    if (m.event == DialogEvent::Command) seen.emplace_back(m.id, m.notice);
  });
  dialog.AddItem(2, "a");
  dialog.AddItem(2, "b");
  dialog.Click(1);
  dialog.Choose(2, 1);
  // Double-clicking row 0 also moves the selection from 1 to 0, yet raises DoubleClicked alone,
  // with no second SelectionChanged.
  dialog.DoubleClickItem(2, 0);
  dialog.Type(3, "x");
  dialog.Enable(4, false);
  dialog.Click(4);
  dialog.Show(1, false);
  dialog.Click(1);
  // The list has two rows, so index 5 is out of range: no notice, and row 0 stays selected.
  dialog.Choose(2, 5);
  const std::vector<std::pair<int, ControlNotice>> expected = {{1, ControlNotice::Clicked},
                                                                {2, ControlNotice::SelectionChanged},
                                                                {2, ControlNotice::DoubleClicked},
                                                                {3, ControlNotice::TextChanged}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(dialog.IsChecked(1));
  EXPECT_EQ(dialog.SelectedIndex(2), 0);
  EXPECT_EQ(dialog.Text(2), "a");
}

}  // namespace
}  // namespace velmaris
