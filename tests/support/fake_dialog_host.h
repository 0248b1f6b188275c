#pragma once
// A dialog host without a toolkit: controls are plain records built from the dialog spec, the test presses buttons,
// fires timers, moves and closes the window by hand, and reads back texts, states, colours and the undo history.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

namespace velmaris {

struct FakeControl {
  ControlKind kind = ControlKind::Label;
  Rect rect;
  std::string text;
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  std::optional<ControlColors> colors;
  std::vector<std::string> items;
  int selected = -1;
  std::size_t selection_start = 0;  // caret and selection in bytes of `text`
  std::size_t selection_end = 0;
  std::vector<std::string> undo;  // the text before each undoable edit
  int immediate_repaints = 0;     // SetTextNow calls
  bool last_item_shown = false;   // ShowLastItem since the last item was added
};

class FakeDialogHost : public DialogHost {
 public:
  FakeDialogHost(DialogSpec spec, DialogCallback callback);
  ~FakeDialogHost() override;

  /// Hands a message to the callback (nothing after the end, except Destroyed).
  void Deliver(const DialogMessage& message);
  /// Presses a button or toggles a check box; a hidden, disabled or missing one does nothing, as on the screen.
  void Click(int id);
  /// The user chooses item `index` of a drop-down list or list box.
  void Choose(int id, int index);
  /// The user double-clicks item `index` of a list box.
  void DoubleClickItem(int id, int index);
  /// Fires a running timer.
  void FireTimer(int timer_id);
  /// The window's close button.
  void RequestClose();
  /// The Escape key: the close request, unless the dialog keeps its window on Escape.
  void PressEscape();
  /// The user moves the window to `rect`.
  void UserMove(const Rect& rect);
  /// The user types: the edit box holds `text` with the caret at its end (a TextChanged message).
  void Type(int id, std::string_view text);
  /// Selects bytes [start, end) of an edit box (start == end puts the caret there).
  void Select(int id, std::size_t start, std::size_t end);
  /// Undoes the last undoable edit of an edit box; false when there is none.
  bool Undo(int id);
  void SetMinimized(bool minimized) { minimized_ = minimized; }
  /// Called after every SetTextNow with the control and its text, so a test sees the dialog while a long call runs.
  std::function<void(int id, const std::string& text)> on_repaint;
  /// Called by KeepResponsive, so a test can act (close the window) while a long call runs.
  std::function<void()> on_keep_responsive;
  /// KeepResponsive calls so far.
  int keep_responsive_calls = 0;

  const DialogSpec& Spec() const { return spec_; }
  const FakeControl* Control(int id) const;
  int Result() const { return result_; }
  bool Hidden() const { return hidden_; }
  bool IconSet() const { return icon_set_; }
  int TimerPeriod(int timer_id) const;
  /// The control the last SetFocus named; 0 before any.
  int Focused() const { return focused_; }

  bool HasControl(int id) const override;
  void SetText(int id, std::string_view text) override;
  std::string Text(int id) const override;
  void SetTextNow(int id, std::string_view text) override;
  void SetColors(int id, const ControlColors& colors) override;
  void Show(int id, bool visible) override;
  bool IsVisible(int id) const override;
  void Enable(int id, bool enabled) override;
  bool IsEnabled(int id) const override;
  void SetChecked(int id, bool checked) override;
  bool IsChecked(int id) const override;
  void SetFocus(int id) override;
  void ClearItems(int id) override;
  void AddItem(int id, std::string_view text) override;
  int ItemCount(int id) const override;
  std::string ItemText(int id, int index) const override;
  int SelectedIndex(int id) const override;
  void SetSelectedIndex(int id, int index) override;
  void ReplaceSelection(int id, std::string_view text) override;
  void ShowLastItem(int id) override;
  void StartTimer(int timer_id, int period_ms) override;
  void StopTimer(int timer_id) override;
  bool TimerRunning(int timer_id) const override;
  bool SetProgramIcon() override;
  Rect WindowRect() const override { return rect_; }
  void MoveWindow(const Rect& rect) override { rect_ = rect; }
  bool IsMinimized() const override { return minimized_; }
  void HideWindow() override { hidden_ = true; }
  void ShowWindow() override { hidden_ = false; }
  void EndDialog(int result) override;
  bool Ended() const override { return ended_; }
  void KeepResponsive() override;

 private:
  FakeControl* Find(int id);
  /// The control when the user can reach it (visible and enabled).
  FakeControl* Reachable(int id);

  DialogSpec spec_;
  DialogCallback callback_;
  std::map<int, FakeControl> controls_;
  std::map<int, int> timers_;  // running timers and their periods
  Rect rect_;
  bool minimized_ = false;
  bool hidden_ = false;
  bool icon_set_ = false;
  bool ended_ = false;
  int busy_ = 0;  // > 0 inside KeepResponsive
  int result_ = 0;
  int focused_ = 0;
};

}  // namespace velmaris
