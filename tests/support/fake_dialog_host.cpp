/*
 * Stands in for a dialog window in memory, so that dialog code can be tested without a desktop. A
 * test plays the user through calls such as Click, Choose and Type, which change the control first
 * and then send a message through Deliver to the dialog's callback; the callback answers through
 * the host's setters, which send no message. Deliver decides what still gets through while the
 * dialog is busy or after it has ended. Timers never fire by themselves: a test fires them.
 */
#include "support/fake_dialog_host.h"

#include <utility>

namespace velmaris {

// The size is read from spec_, not from the moved-from parameter, so spec_ must be declared before
// rect_. The callback is not called during construction.
FakeDialogHost::FakeDialogHost(DialogSpec spec, DialogCallback callback)
    : spec_(std::move(spec)), callback_(std::move(callback)), rect_{100, 80, spec_.width, spec_.height} {
  for (const ControlSpec& control : spec_.controls) {
    FakeControl& fake = controls_[control.id];
    fake.kind = control.kind;
    fake.rect = control.rect;
    fake.text = control.caption;
    fake.colors = control.colors;
  }
}

FakeDialogHost::~FakeDialogHost() {
  // Calls the callback directly, so the Destroyed message arrives even after EndDialog.
  if (callback_) callback_(*this, DialogMessage{DialogEvent::Destroyed, 0});
}

void FakeDialogHost::Deliver(const DialogMessage& message) {
  // An ended dialog hears of nothing but its destruction.
  if (ended_ && message.event != DialogEvent::Destroyed) return;
  // As the desktop host: during KeepResponsive commands and timers are dropped, the Close button closes.
  if (busy_ > 0 && (message.event == DialogEvent::Command || message.event == DialogEvent::Timer)) {
    // A click on the close button arrives as a close request instead of a command. Moves and close
    // requests are not held back at all and take the normal way below.
    if (IsCloseButtonClick(spec_.close_button_id, message) && callback_) callback_(*this, DialogMessage{DialogEvent::CloseRequest, 0});
    return;
  }
  if (callback_) callback_(*this, message);
}

// User actions go through here, since a user cannot operate a disabled or hidden control; the
// setters use Find and reach those too.
FakeControl* FakeDialogHost::Reachable(int id) {
  FakeControl* control = Find(id);
  return control != nullptr && control->enabled && control->visible ? control : nullptr;
}

void FakeDialogHost::Click(int id) {
  FakeControl* control = Reachable(id);
  if (control == nullptr) return;
  if (control->kind == ControlKind::CheckBox) control->checked = !control->checked;
  if (control->kind == ControlKind::RadioButton) {
    // All radio buttons of the dialog form one group: the clicked one is set and every other one
    // cleared.
    for (auto& [other_id, other] : controls_) {
      if (other.kind == ControlKind::RadioButton) other.checked = other_id == id;
    }
  }
  // Clicks on other kinds of control send no message.
  if (control->kind != ControlKind::Button && control->kind != ControlKind::CheckBox &&
      control->kind != ControlKind::RadioButton) {
    return;
  }
  // Sent after the check marks have changed, so the callback already reads the new state.
  Deliver(DialogMessage{DialogEvent::Command, id, ControlNotice::Clicked});
}

void FakeDialogHost::Choose(int id, int index) {
  FakeControl* control = Reachable(id);
  // With three items, the indexes 0 to 2 are accepted; anything else leaves the selection alone
  // and sends nothing.
  if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) return;
  control->selected = index;
  // Sent even when the item was selected already.
  Deliver(DialogMessage{DialogEvent::Command, id, ControlNotice::SelectionChanged});
}

void FakeDialogHost::DoubleClickItem(int id, int index) {
  FakeControl* control = Reachable(id);
  if (control == nullptr || control->kind != ControlKind::ListBox) return;
  if (index < 0 || index >= static_cast<int>(control->items.size())) return;
  control->selected = index;
  Deliver(DialogMessage{DialogEvent::Command, id, ControlNotice::DoubleClicked});
}

void FakeDialogHost::FireTimer(int timer_id) {
  // A timer that was never started or has been stopped stays silent, and EndDialog stops them all.
  if (timers_.count(timer_id) != 0) Deliver(DialogMessage{DialogEvent::Timer, timer_id});
}

void FakeDialogHost::RequestClose() { Deliver(DialogMessage{DialogEvent::CloseRequest, 0}); }

void FakeDialogHost::PressEscape() {
  if (spec_.escape_closes) RequestClose();
}

void FakeDialogHost::ShowLastItem(int id) {
  if (FakeControl* control = Find(id)) control->last_item_shown = true;
}

void FakeDialogHost::KeepResponsive() {
  ++keep_responsive_calls;
  // A counter rather than a flag, so a nested call does not end the busy state of the outer one.
  ++busy_;
  // The hook runs while the host is busy, so clicks a test makes in it meet the restrictions in
  // Deliver.
  if (on_keep_responsive && !ended_) on_keep_responsive();
  --busy_;
}

void FakeDialogHost::UserMove(const Rect& rect) {
  rect_ = rect;
  Deliver(DialogMessage{DialogEvent::Moved, 0});
}

void FakeDialogHost::Type(int id, std::string_view text) {
  FakeControl* control = Reachable(id);
  if (control == nullptr) return;
  control->text = std::string(text);
  // Typing replaces the whole text and leaves the caret at its end, whereas SetText puts it at the
  // start.
  control->selection_start = control->selection_end = control->text.size();
  Deliver(DialogMessage{DialogEvent::Command, id, ControlNotice::TextChanged});
}

void FakeDialogHost::Select(int id, std::size_t start, std::size_t end) {
  if (FakeControl* control = Find(id)) {
    control->selection_start = std::min(start, control->text.size());
    // Keeps start <= end <= length, which ReplaceSelection relies on. In "hello", 2 to 99 becomes
    // 2 to 5, and 3 to 1 becomes an empty selection at 3.
    control->selection_end = std::min(std::max(start, end), control->text.size());
  }
}

bool FakeDialogHost::Undo(int id) {
  FakeControl* control = Find(id);
  if (control == nullptr || control->undo.empty()) return false;
  // Each entry is the complete text from before one ReplaceSelection, so one step takes back one
  // replacement.
  control->text = control->undo.back();
  control->undo.pop_back();
  control->selection_start = control->selection_end = control->text.size();
  return true;
}

const FakeControl* FakeDialogHost::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

FakeControl* FakeDialogHost::Find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

int FakeDialogHost::TimerPeriod(int timer_id) const {
  auto it = timers_.find(timer_id);
  // A period of 0 means the timer is not running.
  return it == timers_.end() ? 0 : it->second;
}

bool FakeDialogHost::HasControl(int id) const { return Control(id) != nullptr; }

void FakeDialogHost::SetText(int id, std::string_view text) {
  FakeControl* control = Find(id);
  // The text of a list is its selected item, so it can only change through the selection.
  if (control == nullptr || control->kind == ControlKind::DropDownList || control->kind == ControlKind::ListBox) return;
  control->text = std::string(text);
  control->selection_start = control->selection_end = 0;
}

std::string FakeDialogHost::Text(int id) const {
  const FakeControl* control = Control(id);
  if (control == nullptr) return {};
  if (control->kind == ControlKind::DropDownList || control->kind == ControlKind::ListBox) {
    // The index can be used unchecked because Choose and SetSelectedIndex keep it in range and
    // ClearItems resets it to -1.
    return control->selected >= 0 ? control->items[static_cast<std::size_t>(control->selected)] : std::string();
  }
  return control->text;
}

void FakeDialogHost::SetTextNow(int id, std::string_view text) {
  SetText(id, text);
  // Counted for every existing control, including lists, whose text SetText leaves as it was.
  if (FakeControl* control = Find(id)) ++control->immediate_repaints;
  if (on_repaint) on_repaint(id, std::string(text));
}

void FakeDialogHost::SetColors(int id, const ControlColors& colors) {
  if (FakeControl* control = Find(id)) control->colors = colors;
}

void FakeDialogHost::Show(int id, bool visible) {
  if (FakeControl* control = Find(id)) control->visible = visible;
}

bool FakeDialogHost::IsVisible(int id) const {
  const FakeControl* control = Control(id);
  return control != nullptr && control->visible;
}

void FakeDialogHost::Enable(int id, bool enabled) {
  if (FakeControl* control = Find(id)) control->enabled = enabled;
}

bool FakeDialogHost::IsEnabled(int id) const {
  const FakeControl* control = Control(id);
  return control != nullptr && control->enabled;
}

void FakeDialogHost::SetChecked(int id, bool checked) {
  if (FakeControl* control = Find(id);
      control != nullptr && (control->kind == ControlKind::CheckBox || control->kind == ControlKind::RadioButton)) {
    control->checked = checked;
  }
}

bool FakeDialogHost::IsChecked(int id) const {
  const FakeControl* control = Control(id);
  return control != nullptr && control->checked;
}

void FakeDialogHost::SetFocus(int id) { focused_ = id; }

void FakeDialogHost::ClearItems(int id) {
  if (FakeControl* control = Find(id)) {
    control->items.clear();
    // An old index would point past the end of the emptied list.
    control->selected = -1;
  }
}

void FakeDialogHost::AddItem(int id, std::string_view text) {
  if (FakeControl* control = Find(id)) {
    control->items.emplace_back(text);
    // The new item lies below the one shown last, so ShowLastItem has to be called again after
    // adding.
    control->last_item_shown = false;
  }
}

int FakeDialogHost::ItemCount(int id) const {
  const FakeControl* control = Control(id);
  return control == nullptr ? 0 : static_cast<int>(control->items.size());
}

std::string FakeDialogHost::ItemText(int id, int index) const {
  const FakeControl* control = Control(id);
  if (control == nullptr || index < 0 || index >= static_cast<int>(control->items.size())) return {};
  return control->items[static_cast<std::size_t>(index)];
}

int FakeDialogHost::SelectedIndex(int id) const {
  const FakeControl* control = Control(id);
  return control == nullptr ? -1 : control->selected;
}

void FakeDialogHost::SetSelectedIndex(int id, int index) {
  if (FakeControl* control = Find(id)) {
    // An index out of range clears the selection, unlike in Choose, where it is ignored.
    control->selected = index >= 0 && index < static_cast<int>(control->items.size()) ? index : -1;
  }
}

void FakeDialogHost::ReplaceSelection(int id, std::string_view text) {
  FakeControl* control = Find(id);
  if (control == nullptr || (control->kind != ControlKind::EditBox && control->kind != ControlKind::TextBox)) return;
  // Saved before the change, so that Undo can bring it back.
  control->undo.push_back(control->text);
  control->text.replace(control->selection_start, control->selection_end - control->selection_start, text);
  // The caret ends up behind the inserted text: replacing 1 to 3 of "abcdef" with "XYZ" gives
  // "aXYZdef" and a caret at 4.
  control->selection_start += text.size();
  control->selection_end = control->selection_start;
}

// Starting a running timer again only replaces its period.
void FakeDialogHost::StartTimer(int timer_id, int period_ms) { timers_[timer_id] = period_ms; }

void FakeDialogHost::StopTimer(int timer_id) { timers_.erase(timer_id); }

bool FakeDialogHost::TimerRunning(int timer_id) const { return timers_.count(timer_id) != 0; }

bool FakeDialogHost::SetProgramIcon() {
  icon_set_ = true;
  return true;
}

void FakeDialogHost::EndDialog(int result) {
  // The first result stands; later calls change nothing.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  timers_.clear();
}

}  // namespace velmaris
