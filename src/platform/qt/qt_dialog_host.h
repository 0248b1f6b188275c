#pragma once
// The Qt 6 Widgets dialog host: a QDialog of the dialog spec's client size with every control placed at its absolute
// rectangle, named "ctl_<id>", coloured through its palette, one QTimer per timer id.

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dialog_host.h"

class QTimer;

namespace velmaris {

class QtDialogHost;

namespace detail {
/// The dialog window; turns close, Escape and moves into messages for the host's callback.
class QtDialogWindow : public QDialog {
 public:
  explicit QtDialogWindow(QtDialogHost& host);
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QtDialogHost& host_;
};
}  // namespace detail

class QtDialogHost : public DialogHost {
 public:
  QtDialogHost(const DialogSpec& spec, DialogCallback callback);
  ~QtDialogHost() override;

  QDialog& Window() { return *window_; }
  /// The control's widget, or nullptr.
  QWidget* Control(int id) const;
  /// Hands a message to the dialog's callback (nothing once the dialog has ended, except Destroyed).
  void Deliver(const DialogMessage& message);
  /// Delivers Opened, then runs the dialog modally until it is ended; returns its result.
  int RunModal();
  /// Delivers Opened and shows the dialog without blocking.
  void ShowModeless();
  /// Makes `owner` the window's owner: it stays above it and takes input while the owner runs modally.
  void SetOwner(QWidget* owner);
  /// Called once when the dialog is ended (the services use it to release modeless dialogs).
  void SetEndedHandler(std::function<void()> handler) { ended_handler_ = std::move(handler); }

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
  Rect WindowRect() const override;
  void MoveWindow(const Rect& rect) override;
  bool IsMinimized() const override;
  void HideWindow() override;
  void ShowWindow() override;
  void EndDialog(int result) override;
  bool Ended() const override { return ended_; }
  void KeepResponsive() override;
  /// A click dropped while a long call runs: a note at the button says why it did nothing.
  void SayBusyAt(int id);
  /// Escape's close request, unless the dialog keeps its window on Escape.
  void EscapePressed();

 private:
  struct ControlEntry {
    ControlKind kind = ControlKind::Label;
    QWidget* widget = nullptr;  // owned by the window
    std::string caption;        // the text as last set, for labels, buttons and check boxes
  };

  void Build(const DialogSpec& spec);
  /// Connects the widget's user signals to Command messages of `id`.
  void ConnectNotices(QWidget* widget, int id);
  void Notify(int id, ControlNotice notice);
  const ControlEntry* Find(int id) const;

  DialogCallback callback_;
  std::unique_ptr<detail::QtDialogWindow> window_;
  std::map<int, ControlEntry> controls_;
  std::map<int, std::unique_ptr<QTimer>> timers_;
  std::function<void()> ended_handler_;
  bool modal_ = false;
  bool escape_closes_ = true;
  int close_button_id_ = 0;
  std::vector<int> free_while_busy_;
  int busy_ = 0;   // > 0 while a long call of the callback lets the window take input: commands are dropped
  int quiet_ = 0;  // > 0 while the host itself changes a control: Qt's change signals then send no message
  bool ended_ = false;
  bool hidden_while_modal_ = false;  // hidden by HideWindow during its modal run
  int result_ = 0;
};

}  // namespace velmaris
