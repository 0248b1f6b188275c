/*
 * Builds a dialog from a DialogSpec out of Qt widgets and turns what happens to them into
 * DialogMessage values for one callback. Widget signals pass through Notify, which drops those the
 * host caused itself, and then Deliver, which filters by the ended and busy state. The window's
 * close, move and activation events and the timers go to Deliver too. The control methods look a
 * widget up by id and do nothing, or answer a neutral value, when it is unknown. After
 * construction RunModal or ShowModeless opens the dialog, and EndDialog ends it once.
 */
#include "platform/qt/qt_dialog_host.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMoveEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace velmaris {
namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string FromQt(const QString& text) { return text.toStdString(); }

// Edit boxes keep "\n" inside; the dialogs see CR LF, as a multi-line edit control gives it.
QString ToEditText(std::string_view text) {
  QString value = ToQt(text);
  value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return value;
}

// Expects bare line feeds: a CR LF already in the text would come out as CR CR LF. ToEditText
// removes the pairs from what the host puts in.
std::string FromEditText(const QString& text) {
  QString value = text;
  value.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return FromQt(value);
}

// Marks the host's own changes of a control for as long as it lives.
class QuietScope {
 public:
  // A depth instead of a flag lets scopes nest: notices pass again only when the outermost one has
  // ended.
  explicit QuietScope(int& depth) : depth_(depth) { ++depth_; }
  ~QuietScope() { --depth_; }
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;

 private:
  int& depth_;
};

QColor ToColor(const Rgb& rgb) { return QColor(rgb.r, rgb.g, rgb.b); }

// Sets `role` to `color` for the active and inactive window, and to a grey halfway to the background for a disabled
// control, so a disabled control looks disabled whatever its colours.
void SetRoleColor(QPalette& palette, QPalette::ColorRole role, const QColor& color, const QColor& background) {
  palette.setColor(QPalette::Active, role, color);
  palette.setColor(QPalette::Inactive, role, color);
  // The mean of each channel, in whole numbers: black text (0) on white (255) gives 127.
  const QColor grey((color.red() + background.red()) / 2, (color.green() + background.green()) / 2,
                    (color.blue() + background.blue()) / 2);
  palette.setColor(QPalette::Disabled, role, grey);
}

// Qt draws each kind of widget from different palette roles, so the same two colours go to other
// roles by kind. Kinds without a case of their own get both the window and the button roles.
void ApplyColors(QWidget& widget, ControlKind kind, const ControlColors& colors) {
  QPalette palette = widget.palette();
  const QColor text = ToColor(colors.text);
  const QColor background = ToColor(colors.background);
  switch (kind) {
    case ControlKind::Button:
      SetRoleColor(palette, QPalette::ButtonText, text, background);
      palette.setColor(QPalette::Button, background);
      break;
    case ControlKind::TextBox:
    case ControlKind::EditBox:
    case ControlKind::ListBox:
      SetRoleColor(palette, QPalette::Text, text, background);
      palette.setColor(QPalette::Base, background);
      break;
    default:
      SetRoleColor(palette, QPalette::WindowText, text, background);
      palette.setColor(QPalette::Window, background);
      palette.setColor(QPalette::Button, background);
      SetRoleColor(palette, QPalette::ButtonText, text, background);
      break;
  }
  widget.setPalette(palette);
  // A child widget normally lets its parent's background show through; this makes Qt paint the
  // widget's own background colour first.
  widget.setAutoFillBackground(true);
}

// A label whose text does not fit its rectangle (a long status, a path without blanks) shows the whole text as its
// tooltip.
void FitLabelToolTip(QLabel& label) {
  const QRect room = label.contentsRect();
  // The height of 1 << 20 pixels is in effect unlimited, so the text wraps by the label's width
  // alone and the result tells the height it really needs. A word too long to wrap shows as a
  // width beyond the room.
  const QRect needed = label.fontMetrics().boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label.text());
  const bool fits = needed.width() <= room.width() && needed.height() <= room.height();
  // The empty string also removes the tooltip of an earlier, longer text.
  label.setToolTip(fits ? QString() : label.text());
}

// The parent owns the new widget; the returned pointer is only borrowed. Null comes back just for
// a kind outside the cases, and Build skips that control.
QWidget* MakeWidget(const ControlSpec& spec, QWidget& parent) {
  switch (spec.kind) {
    case ControlKind::Label: {
      auto* label = new QLabel(ToQt(LabelDisplayText(spec.caption)), &parent);
      // By default Qt guesses the format, and a caption that looks like markup would be rendered
      // as such.
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(true);
      return label;
    }
    case ControlKind::TextBox: {
      auto* edit = new QLineEdit(ToQt(spec.caption), &parent);
      if (spec.style & kStylePassword) edit->setEchoMode(QLineEdit::Password);
      edit->setReadOnly(spec.style & kStyleReadOnly);
      return edit;
    }
    case ControlKind::EditBox: {
      auto* edit = new QPlainTextEdit(&parent);
      edit->setPlainText(ToEditText(spec.caption));
      edit->setTabChangesFocus(true);
      edit->setReadOnly(spec.style & kStyleReadOnly);
      if (spec.style & kStyleVerticalScrollBar) edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      return edit;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(ToQt(spec.caption), &parent);
      // In a QDialog, push buttons are auto-default unless told otherwise, and the focused one
      // would then take over as the default button. Switched off, the default is the button whose
      // style asks for it.
      button->setAutoDefault(false);
      button->setDefault(spec.style & kStyleDefaultButton);
      return button;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(ToQt(spec.caption), &parent);
    case ControlKind::RadioButton:
      return new QRadioButton(ToQt(spec.caption), &parent);  // exclusive among the page's radio buttons
    case ControlKind::DropDownList:
      return new QComboBox(&parent);
    case ControlKind::ListBox:
      return new QListWidget(&parent);
  }
  return nullptr;
}

}  // namespace

namespace detail {

// With CustomizeWindowHint the title bar carries just the listed hints: minimise and close, but no
// maximise, in keeping with the fixed size. The window has no parent widget; SetOwner can tie it
// to another window.
QtDialogWindow::QtDialogWindow(QtDialogHost& host)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      host_(host) {}

// QDialog calls this for Escape. The base version is left out on purpose, since it would hide the
// window without the host knowing; the window stays until the callback ends the dialog.
void QtDialogWindow::reject() { host_.EscapePressed(); }

void QtDialogWindow::keyPressEvent(QKeyEvent* event) {
  // Enter on a focused button presses it (as Space does), in every dialog; elsewhere it reaches the default button.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  auto* button = qobject_cast<QPushButton*>(focusWidget());
  if (enter && event->modifiers() == Qt::NoModifier && button != nullptr && button->isEnabled() &&
      button->isVisible()) {
    // Accepting and returning keeps QDialog from pressing the default button for the same key.
    // animateClick shows the button pressed and emits the click a moment later, from the event
    // loop.
    event->accept();
    button->animateClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

// The close box only asks: the event is refused and the callback decides whether to call
// EndDialog. Once the dialog has ended the event is accepted, so a close that is part of the
// ending does not become another request.
void QtDialogWindow::closeEvent(QCloseEvent* event) {
  if (host_.Ended()) {
    event->accept();
    return;
  }
  event->ignore();
  host_.Deliver(DialogMessage{DialogEvent::CloseRequest, 0});
}

void QtDialogWindow::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // Placing the window before it is shown is not reported as a move.
  if (isVisible()) host_.Deliver(DialogMessage{DialogEvent::Moved, 0});
}

void QtDialogWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (host_.Ended() || !isVisible()) return;
  // A window restored from its minimised state is in front again, yet a window manager that gave the keyboard to no
  // other window meanwhile (openbox) leaves it the active window throughout: no activation change arrives.
  const bool restored = event->type() == QEvent::WindowStateChange &&
                        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
                        !(windowState() & Qt::WindowMinimized);
  const bool activated = event->type() == QEvent::ActivationChange && isActiveWindow();
  // A restore and an activation change are separate events, so bringing the window back can
  // deliver Activated twice; the callback has to bear that.
  if (restored || activated) host_.Deliver(DialogMessage{DialogEvent::Activated, 0});
}

}  // namespace detail

// The window keeps a reference to this host and so must not outlive it. No Opened message is sent
// here: that waits for RunModal or ShowModeless, when all controls exist.
QtDialogHost::QtDialogHost(const DialogSpec& spec, DialogCallback callback)
    : callback_(std::move(callback)), window_(std::make_unique<detail::QtDialogWindow>(*this)) {
  Build(spec);
}

// Timers stop first so that no tick follows. Destroyed is sent while the window still exists,
// which lets the callback read the controls one last time.
QtDialogHost::~QtDialogHost() {
  for (auto& [id, timer] : timers_) timer->stop();
  if (callback_) callback_(*this, DialogMessage{DialogEvent::Destroyed, 0});
  timers_.clear();
  window_.reset();
}

void QtDialogHost::Build(const DialogSpec& spec) {
  window_->setWindowTitle(ToQt(spec.title));
  window_->setFixedSize(spec.width, spec.height);
  escape_closes_ = spec.escape_closes;
  close_button_id_ = spec.close_button_id;
  free_while_busy_ = spec.free_while_busy;
  // The controls sit on a page of the layout's size inside a scroll area: a window cut to a small screen's work
  // area scrolls to every control instead of hiding the ones beyond its edge.
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(window_.get());
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setObjectName(QStringLiteral("dialog_scroll"));
  scroll->setFocusPolicy(Qt::NoFocus);  // the Tab order runs through the controls only
  auto* page = new QWidget;
  page->setFixedSize(spec.width, spec.height);
  for (const ControlSpec& control : spec.controls) {
    QWidget* widget = MakeWidget(control, *page);
    if (widget == nullptr) continue;
    // Gives the widget a findable name: id 12 becomes "ctl_12".
    widget->setObjectName(QStringLiteral("ctl_%1").arg(control.id));
    int height = control.rect.height;
    // For a drop-down the given height is an upper bound: 200 with a size hint of 26 gives 26,
    // while 20 stays 20.
    if (control.kind == ControlKind::DropDownList) height = std::min(height, widget->sizeHint().height());
    widget->setGeometry(control.rect.x, control.rect.y, control.rect.width, height);
    // Must follow setGeometry, because the text is measured against the label's rectangle.
    if (auto* label = qobject_cast<QLabel*>(widget)) FitLabelToolTip(*label);
    // Without the tab-stop style a control takes the focus by mouse only. Buttons are exempt and
    // stay reachable by Tab whatever their style says.
    if (!(control.style & kStyleTabStop) && control.kind != ControlKind::Button) widget->setFocusPolicy(Qt::ClickFocus);
    if (control.colors) ApplyColors(*widget, control.kind, *control.colors);
    // Connected after MakeWidget has filled in the caption, so the initial text raises no notice.
    ConnectNotices(widget, control.id);
    // Ids have to be unique: a repeated one replaces the earlier entry, whose widget stays on the
    // page but can no longer be reached by id.
    controls_[control.id] = ControlEntry{control.kind, widget, control.caption};
  }
  // The scroll area takes ownership of the page, so the controls live as long as the window and
  // controls_ merely borrows them.
  scroll->setWidget(page);
  layout->addWidget(scroll);
}

// A raised quiet_ means the signal comes from one of the host's own setters; dropping it keeps a
// callback that changes a control from being called again for that change.
void QtDialogHost::Notify(int id, ControlNotice notice) {
  if (quiet_ == 0) Deliver(DialogMessage{DialogEvent::Command, id, notice});
}

// The clicked, activated and textEdited signals come from the user alone, but currentRowChanged
// and textChanged also fire when the program changes the widget, which is why the setters hold a
// QuietScope. Labels match no branch and send nothing.
void QtDialogHost::ConnectNotices(QWidget* widget, int id) {
  QObject* context = window_.get();
  // Builds a slot for one notice. It takes no arguments, so it fits signals with different
  // parameters.
  const auto notify = [this, id](ControlNotice notice) { return [this, id, notice] { Notify(id, notice); }; };
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QObject::connect(button, &QAbstractButton::clicked, context, notify(ControlNotice::Clicked));
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QObject::connect(combo, &QComboBox::activated, context, notify(ControlNotice::SelectionChanged));
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    QObject::connect(list, &QListWidget::currentRowChanged, context, notify(ControlNotice::SelectionChanged));
    QObject::connect(list, &QListWidget::itemDoubleClicked, context, notify(ControlNotice::DoubleClicked));
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    QObject::connect(line, &QLineEdit::textEdited, context, notify(ControlNotice::TextChanged));
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, context, notify(ControlNotice::TextChanged));
  }
}

const QtDialogHost::ControlEntry* QtDialogHost::Find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

// Null for an unknown id. qobject_cast passes null through, so callers can cast the result without
// checking it first.
QWidget* QtDialogHost::Control(int id) const {
  const auto* control = Find(id);
  return control == nullptr ? nullptr : control->widget;
}

// The gate before the callback. After the end only Destroyed passes. While busy_ is above 0,
// commands and timer ticks are held back, but moves, activations and close requests still go
// through.
void QtDialogHost::Deliver(const DialogMessage& message) {
  if (ended_ && message.event != DialogEvent::Destroyed) return;
  // Only a command can be free: a timer whose number equals a listed control id is still held
  // back.
  const bool free = message.event == DialogEvent::Command &&
                    std::find(free_while_busy_.begin(), free_while_busy_.end(), message.id) != free_while_busy_.end();
  if (busy_ > 0 && !free && (message.event == DialogEvent::Command || message.event == DialogEvent::Timer)) {
    // The window's own Close button still closes it, as the close box does.
    if (IsCloseButtonClick(close_button_id_, message) && callback_) {
      callback_(*this, DialogMessage{DialogEvent::CloseRequest, 0});
    } else if (message.event == DialogEvent::Command && message.notice == ControlNotice::Clicked) {
      SayBusyAt(message.id);
    }
    // What is held back is dropped, not queued; a running timer simply ticks again after its next
    // period.
    return;
  }
  if (callback_) callback_(*this, message);
}

int QtDialogHost::RunModal() {
  modal_ = true;
  // Sent before the window is shown, so the callback can fill the controls unseen. It may also end
  // the dialog right here, in which case the window never appears.
  Deliver(DialogMessage{DialogEvent::Opened, 0});
  if (ended_) return result_;
  // The focus is drawn from the start, not only after a first key: the keyboard user sees where Enter and Space go.
  // Set once the window is shown and has given its first control the focus (showing clears the mark).
  QWidget* window = &*window_;
  // With the window as context, the call is cancelled if the window is deleted first.
  QTimer::singleShot(0, window, [window] {
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = window->focusWidget()) focused->update();
  });
  // Hiding a modal window leaves its loop; a window shown again runs on until it is ended.
  do {
    // Cleared for each round, so that only a HideWindow made during this exec can cause another
    // one.
    hidden_while_modal_ = false;
    window_->exec();
  } while (!ended_ && hidden_while_modal_ && window_->isVisible());
  // The loop was left without EndDialog, for instance by hiding the window for good. Ending with 0
  // here still stops the timers and runs the ended handler.
  if (!ended_) EndDialog(0);
  return result_;
}

// Returns while the dialog is open, so the caller has to keep this host alive: its destructor
// takes the window down.
void QtDialogHost::ShowModeless() {
  modal_ = false;
  Deliver(DialogMessage{DialogEvent::Opened, 0});
  if (!ended_) window_->show();
}

void QtDialogHost::SetOwner(QWidget* owner) {
  if (owner == nullptr) return;
  window_->winId();  // the native windows must exist to be tied together
  owner->window()->winId();
  // A transient parent ties the two windows for the window manager only; the owner does not come
  // to own the dialog, which stays with window_.
  if (QWindow* own = window_->windowHandle()) own->setTransientParent(owner->window()->windowHandle());
}

void QtDialogHost::SayBusyAt(int id) {
  auto* button = qobject_cast<QAbstractButton*>(Control(id));
  if (button == nullptr) return;
  // The ampersand that marks the shortcut letter is removed from a copy of the caption: "&Run"
  // reads "Run waits: ...".
  const QString text = QStringLiteral("%1 waits: a step of this window is running. It works once the step has "
                                      "ended; Close stops the step.")
                           .arg(button->text().remove(QLatin1Char('&')));
  QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), text, button);
}

// For a long step running on the GUI thread, which calls this now and then so that the window
// repaints and can be closed.
void QtDialogHost::KeepResponsive() {
  if (ended_) return;
  ++busy_;
  // Handles pending events for at most 50 ms. The raised busy_ makes Deliver hold back commands
  // that would start a second step inside the first. The callback may end the dialog during this
  // pass, hence the new check of ended_ below.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  --busy_;
  // The keyboard's Alt+letter presses the Close button and releases it (the click) only after a short delay, which
  // would fall into the next pass here, one step of the long call later than the mouse's click: a Close button held
  // down counts as clicked now.
  if (ended_) return;
  if (auto* close = qobject_cast<QAbstractButton*>(Control(close_button_id_)); close != nullptr && close->isDown()) {
    if (callback_) callback_(*this, DialogMessage{DialogEvent::CloseRequest, 0});
  }
}

void QtDialogHost::EscapePressed() {
  if (escape_closes_) Deliver(DialogMessage{DialogEvent::CloseRequest, 0});
}

bool QtDialogHost::HasControl(int id) const { return Find(id) != nullptr; }

void QtDialogHost::SetText(int id, std::string_view text) {
  auto it = controls_.find(id);
  if (it == controls_.end()) return;
  // Filling an edit box emits textChanged, which would otherwise reach the callback as if the user
  // had typed.
  QuietScope quiet(quiet_);
  ControlEntry& control = it->second;
  switch (control.kind) {
    case ControlKind::Label:
      // Kept as given, because the label shows LabelDisplayText of it, which can differ; Text
      // answers with this caption.
      control.caption = std::string(text);
      static_cast<QLabel*>(control.widget)->setText(ToQt(LabelDisplayText(text)));
      FitLabelToolTip(*static_cast<QLabel*>(control.widget));
      break;
    case ControlKind::Button:
      control.caption = std::string(text);
      static_cast<QPushButton*>(control.widget)->setText(ToQt(text));
      break;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      control.caption = std::string(text);
      static_cast<QAbstractButton*>(control.widget)->setText(ToQt(text));
      break;
    case ControlKind::TextBox: {
      auto* line = static_cast<QLineEdit*>(control.widget);
      line->setText(ToQt(text));
      line->setCursorPosition(0);  // a long value (a command, a path) shows its beginning, not its end
      break;
    }
    case ControlKind::EditBox:
      // Replaces the whole content and resets the undo history, unlike ReplaceSelection.
      static_cast<QPlainTextEdit*>(control.widget)->setPlainText(ToEditText(text));
      break;
    case ControlKind::DropDownList:
    case ControlKind::ListBox:
      break;  // a list's text is its selected item
  }
}

std::string QtDialogHost::Text(int id) const {
  const auto* control = Find(id);
  if (control == nullptr) return {};
  switch (control->kind) {
    case ControlKind::Label:
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return control->caption;
    case ControlKind::TextBox:
      return FromQt(static_cast<QLineEdit*>(control->widget)->text());
    case ControlKind::EditBox:
      return FromEditText(static_cast<QPlainTextEdit*>(control->widget)->toPlainText());
    case ControlKind::DropDownList:
      return FromQt(static_cast<QComboBox*>(control->widget)->currentText());
    case ControlKind::ListBox: {
      const QListWidgetItem* item = static_cast<QListWidget*>(control->widget)->currentItem();
      // No selection and a selected item without text both give an empty string; SelectedIndex
      // tells them apart.
      return item == nullptr ? std::string() : FromQt(item->text());
    }
  }
  return {};
}

void QtDialogHost::SetTextNow(int id, std::string_view text) {
  SetText(id, text);
  // Draws at once instead of waiting for the event loop, so a status set in the middle of a long
  // call is seen before the call returns.
  if (QWidget* widget = Control(id)) widget->repaint();
}

void QtDialogHost::SetColors(int id, const ControlColors& colors) {
  if (const auto* control = Find(id)) ApplyColors(*control->widget, control->kind, colors);
}

void QtDialogHost::Show(int id, bool visible) {
  if (QWidget* widget = Control(id)) widget->setVisible(visible);
}

bool QtDialogHost::IsVisible(int id) const {
  QWidget* widget = Control(id);
  // Asks for the control's own setting. isVisible would be false for every control while the
  // window itself is not shown, as during Opened.
  return widget != nullptr && !widget->isHidden();
}

void QtDialogHost::Enable(int id, bool enabled) {
  if (QWidget* widget = Control(id)) widget->setEnabled(enabled);
}

bool QtDialogHost::IsEnabled(int id) const {
  QWidget* widget = Control(id);
  return widget != nullptr && widget->isEnabled();
}

void QtDialogHost::SetChecked(int id, bool checked) {
  QuietScope quiet(quiet_);
  const auto* control = Find(id);
  if (control != nullptr && (control->kind == ControlKind::CheckBox || control->kind == ControlKind::RadioButton)) {
    // Checking a radio button unchecks the others on the page. Where there are several, Qt ignores
    // false for the checked one; check another instead.
    static_cast<QAbstractButton*>(control->widget)->setChecked(checked);
  }
}

bool QtDialogHost::IsChecked(int id) const {
  const auto* control = Find(id);
  if (control == nullptr || (control->kind != ControlKind::CheckBox && control->kind != ControlKind::RadioButton)) {
    return false;
  }
  return static_cast<QAbstractButton*>(control->widget)->isChecked();
}

void QtDialogHost::SetFocus(int id) {
  if (QWidget* widget = Control(id)) widget->setFocus();
}

void QtDialogHost::ClearItems(int id) {
  // Clearing a list box takes its current row to -1, which would otherwise be reported as a
  // selection change.
  QuietScope quiet(quiet_);
  QWidget* widget = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->clear();
  if (auto* list = qobject_cast<QListWidget*>(widget)) list->clear();
}

void QtDialogHost::AddItem(int id, std::string_view text) {
  QuietScope quiet(quiet_);
  QWidget* widget = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // A drop-down list starts with nothing selected, as the dialogs expect; adding keeps that.
    const int selected = combo->currentIndex();
    // Qt makes the first item of an empty box current: the index goes from -1 to 0 here and back
    // to -1 on the next line, while a selection of 2 stays 2.
    combo->addItem(ToQt(text));
    combo->setCurrentIndex(selected);
    // The open list is as wide as its longest item, so that a long model id is never cut there.
    combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 24);
  }
  if (auto* list = qobject_cast<QListWidget*>(widget)) list->addItem(ToQt(text));
}

int QtDialogHost::ItemCount(int id) const {
  QWidget* widget = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->count();
  if (auto* list = qobject_cast<QListWidget*>(widget)) return list->count();
  return 0;
}

std::string QtDialogHost::ItemText(int id, int index) const {
  QWidget* widget = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    return index >= 0 && index < combo->count() ? FromQt(combo->itemText(index)) : std::string();
  }
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    // item() gives null outside the range, so the index is checked before the result is used.
    return index >= 0 && index < list->count() ? FromQt(list->item(index)->text()) : std::string();
  }
  return {};
}

// The answer is -1 for no selection, for an unknown id and for a control that is not a list.
int QtDialogHost::SelectedIndex(int id) const {
  QWidget* widget = Control(id);
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentIndex();
  if (auto* list = qobject_cast<QListWidget*>(widget)) return list->currentRow();
  return -1;
}

void QtDialogHost::SetSelectedIndex(int id, int index) {
  QuietScope quiet(quiet_);
  QWidget* widget = Control(id);
  // An index past the end clears the selection: with 3 items, 2 selects the last and 3 becomes -1.
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setCurrentIndex(index < combo->count() ? index : -1);
  if (auto* list = qobject_cast<QListWidget*>(widget)) list->setCurrentRow(index < list->count() ? index : -1);
}

// With nothing selected the text goes in at the cursor. Controls other than the two edit kinds are
// left alone.
void QtDialogHost::ReplaceSelection(int id, std::string_view text) {
  QuietScope quiet(quiet_);
  QWidget* widget = Control(id);
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    QTextCursor cursor = edit->textCursor();
    cursor.insertText(ToEditText(text));  // one undo step
    // textCursor gave a copy; handing it back puts the box's own cursor behind the new text and
    // scrolls it into view.
    edit->setTextCursor(cursor);
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->insert(ToQt(text));
  }
}

void QtDialogHost::ShowLastItem(int id) {
  if (auto* list = qobject_cast<QListWidget*>(Control(id))) list->scrollToBottom();
}

void QtDialogHost::StartTimer(int timer_id, int period_ms) {
  std::unique_ptr<QTimer>& timer = timers_[timer_id];
  // The timer is made and connected once for each id. Connecting on every start would deliver
  // several messages per tick; a later start only restarts the timer with the new period.
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, window_.get(),
                     [this, timer_id] { Deliver(DialogMessage{DialogEvent::Timer, timer_id}); });
  }
  timer->start(period_ms);
}

void QtDialogHost::StopTimer(int timer_id) {
  auto it = timers_.find(timer_id);
  // The stopped timer stays in the map with its connection, ready for another StartTimer.
  if (it != timers_.end()) it->second->stop();
}

bool QtDialogHost::TimerRunning(int timer_id) const {
  auto it = timers_.find(timer_id);
  return it != timers_.end() && it->second->isActive();
}

bool QtDialogHost::SetProgramIcon() {
  const QIcon icon(QStringLiteral(":/velmaris/velmaris.png"));
  if (icon.isNull()) return false;
  window_->setWindowIcon(icon);
  return true;
}

Rect QtDialogHost::WindowRect() const {
  const QRect frame = window_->frameGeometry();
  return Rect{frame.x(), frame.y(), frame.width(), frame.height()};
}

// The rectangle includes the window frame, as in WindowRect, but Qt sizes the area inside it, so
// the frame's share is taken off. With a frame of 410 by 330 around 400 by 300, a rectangle of 500
// by 400 gives 490 by 370.
void QtDialogHost::MoveWindow(const Rect& rect) {
  const QRect frame = window_->frameGeometry();
  const QSize client = window_->size();
  const int new_width = client.width() + rect.width - frame.width();
  const int new_height = client.height() + rect.height - frame.height();
  if (new_width != client.width() || new_height != client.height()) {
    // The size is fixed, so a plain resize would have no effect. A rectangle smaller than the
    // frame could give zero or less, hence the minimum of 1. The page keeps its size and scrolls.
    window_->setFixedSize(std::max(new_width, 1), std::max(new_height, 1));
  }
  window_->move(rect.x, rect.y);
}

bool QtDialogHost::IsMinimized() const { return window_->isMinimized(); }

void QtDialogHost::HideWindow() {
  // Set before hiding, because hiding makes exec return and RunModal then reads the flag to tell a
  // hidden window from a finished one.
  if (modal_ && !ended_) hidden_while_modal_ = true;
  window_->hide();
}

void QtDialogHost::ShowWindow() { window_->show(); }

// The first call wins; later ones change neither the result nor anything else. The window is
// hidden, not deleted, so the controls can be read until the host is destroyed.
void QtDialogHost::EndDialog(int result) {
  if (ended_) return;
  // Set before the window is closed, so that messages caused by the closing are stopped in
  // Deliver.
  ended_ = true;
  result_ = result;
  for (auto& [id, timer] : timers_) timer->stop();
  if (modal_) {
    // Also makes exec return in RunModal, whose loop then stops because ended_ is set.
    window_->done(result);
  } else {
    window_->hide();
  }
  // Runs last, when the result is stored and the window is already hidden.
  if (ended_handler_) ended_handler_();
}

}  // namespace velmaris
