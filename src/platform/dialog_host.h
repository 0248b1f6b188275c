#pragma once
// The toolkit-free dialog layer. A dialog is data (DialogSpec: ids, kinds, captions, pixel rectangles, colours)
// plus one callback that receives its messages (opened, command, timer, moved, close request, destroyed) and
// drives the dialog through a DialogHost. The Qt backend (platform/qt/) and the tests' fake host implement it, so
// the dialogs' logic in ui/ never sees a toolkit.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// A rectangle in pixels: left, top, width, height.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

/// Text colour on background colour of one control.
struct ControlColors {
  Rgb text;
  Rgb background;
  bool operator==(const ControlColors&) const = default;
};

enum class ControlKind {
  Label,         // static text, left-aligned; "&&" shows as "&"
  TextBox,       // single-line edit
  EditBox,       // multi-line edit (CR LF line ends in and out)
  Button,        // push button
  CheckBox,      // automatic check box
  RadioButton,   // automatic radio button: checking one unchecks the dialog's other radio buttons
  DropDownList,  // non-editable combo box, items in insertion order
  ListBox,       // single-selection list, items in insertion order
};

/// Style bits of a control (kinds ignore the bits that do not apply to them).
enum ControlStyle : unsigned {
  kStyleNone = 0,
  kStyleTabStop = 1u << 0,
  kStyleVerticalScrollBar = 1u << 1,
  kStyleBorder = 1u << 2,
  kStyleReadOnly = 1u << 3,
  kStylePassword = 1u << 4,
  kStyleDefaultButton = 1u << 5,  // Enter in the dialog presses this button
};

struct ControlSpec {
  int id = 0;
  ControlKind kind = ControlKind::Label;
  std::string caption;
  Rect rect;
  unsigned style = kStyleNone;
  std::optional<ControlColors> colors;
};

/// A dialog as data: caption, client-area size and the controls in creation (tab) order.
struct DialogSpec {
  std::string title;
  int width = 0;
  int height = 0;
  std::vector<ControlSpec> controls;
  /// Escape sends the close request, as the close box does; false for a window that holds the user's unsaved input
  /// or ends the program, where Escape does nothing.
  bool escape_closes = true;
  /// The window's own Close button (0: none). While a long call keeps the window responsive, a click on it is a
  /// close request, as the close box is; the other commands are dropped then, a click on a button with a note at
  /// the button that says why.
  int close_button_id = 0;
  /// Buttons that only show something (open a file, a folder or a review): they still work while a long call keeps
  /// the window responsive.
  std::vector<int> free_while_busy = {};

  /// Appends a control (creation order is tab order).
  DialogSpec& Add(int id, ControlKind kind, std::string caption, Rect rect, unsigned style = kStyleNone,
                  std::optional<ControlColors> colors = std::nullopt);
  /// The control of that id, or nullptr.
  const ControlSpec* Find(int id) const;
};

enum class DialogEvent {
  Opened,        // controls exist, the window is not shown yet
  Command,       // the user acted on a control (id = the control, notice = what was done)
  Timer,         // a timer fired (id = the timer)
  Moved,         // the window was moved by the user or the window manager
  Activated,     // the window became the active one again (the user came back to it from another window or program)
  CloseRequest,  // the window's close button or Escape; the dialog stays unless the callback ends it
  Destroyed,     // the window is going away; the callback must not end or change it any more
};

/// What the user did to the control of a Command message. Changes made through the host send nothing.
enum class ControlNotice {
  Clicked,           // a button was pressed or a check box toggled
  SelectionChanged,  // another item of a drop-down list or list box was chosen
  TextChanged,       // a text box or edit box was edited
  DoubleClicked,     // an item of a list box was double-clicked
};

struct DialogMessage {
  DialogEvent event = DialogEvent::Opened;
  int id = 0;
  ControlNotice notice = ControlNotice::Clicked;
};

class DialogHost;
using DialogCallback = std::function<void(DialogHost&, const DialogMessage&)>;

/// One open dialog as its callback sees it. Every control call on an id the dialog does not have does nothing
/// and returns the empty result (0, false, -1 for a selection, empty text).
class DialogHost {
 public:
  DialogHost();
  virtual ~DialogHost();
  DialogHost(const DialogHost&) = delete;
  DialogHost& operator=(const DialogHost&) = delete;

  virtual bool HasControl(int id) const = 0;

  virtual void SetText(int id, std::string_view text) = 0;
  virtual std::string Text(int id) const = 0;
  /// Sets the text and repaints the control at once, so a status line shows while a long call still runs.
  virtual void SetTextNow(int id, std::string_view text) = 0;
  virtual void SetColors(int id, const ControlColors& colors) = 0;

  virtual void Show(int id, bool visible) = 0;
  virtual bool IsVisible(int id) const = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetFocus(int id) = 0;

  // Drop-down lists and list boxes.
  virtual void ClearItems(int id) = 0;
  virtual void AddItem(int id, std::string_view text) = 0;
  virtual int ItemCount(int id) const = 0;
  virtual std::string ItemText(int id, int index) const = 0;
  /// The selected item's index, -1 when nothing is selected.
  virtual int SelectedIndex(int id) const = 0;
  /// Selects an item; -1 clears the selection.
  virtual void SetSelectedIndex(int id, int index) = 0;

  /// Edit boxes: replaces the selection at the caret by `text` as one undoable edit.
  virtual void ReplaceSelection(int id, std::string_view text) = 0;
  /// List boxes: scrolls so that the last item is in view (the selection stays).
  virtual void ShowLastItem(int /*id*/) {}

  /// Starts (or restarts) the timer `timer_id`; one timer per id.
  virtual void StartTimer(int timer_id, int period_ms) = 0;
  virtual void StopTimer(int timer_id) = 0;
  virtual bool TimerRunning(int timer_id) const = 0;

  /// Sets the program's icon on the window; false when no icon could be loaded.
  virtual bool SetProgramIcon() = 0;
  /// The window's rectangle on the screen, frame included.
  virtual Rect WindowRect() const = 0;
  /// Moves and sizes the window without activating it.
  virtual void MoveWindow(const Rect& rect) = 0;
  virtual bool IsMinimized() const = 0;
  /// Hides the whole window (a modeless dialog stays alive until it is ended).
  virtual void HideWindow() = 0;
  /// Shows a hidden window again; a modal run hidden meanwhile goes on until the dialog is ended.
  virtual void ShowWindow() = 0;
  /// Ends the dialog: a modal run returns `result`; a modeless window closes.
  virtual void EndDialog(int result) = 0;
  virtual bool Ended() const = 0;

  /// Called now and then by a long call of the callback: repaints the window and takes the user's input meanwhile.
  /// Commands and timers arriving then are dropped (the long call is still running), except a click on the dialog's
  /// `close_button_id`, which arrives as a close request; a close request reaches the callback as usual, which may
  /// end the dialog so that the long call sees Ended() and stops.
  virtual void KeepResponsive() {}
};

/// True for a click on the window's own Close button (`close_button_id`, 0 for none): what a host delivers as a close
/// request while a long call keeps the window responsive.
bool IsCloseButtonClick(int close_button_id, const DialogMessage& message);

/// True while `host` is an open dialog (a handle that has not been destroyed).
bool IsLiveDialog(const DialogHost* host);

/// The caption as a label shows it: "&&" becomes "&", a single "&" (a mnemonic mark) is dropped.
std::string LabelDisplayText(std::string_view caption);

}  // namespace velmaris
