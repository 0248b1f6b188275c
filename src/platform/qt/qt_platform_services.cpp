/*
 * Runs dialogs, message boxes and file pickers on Qt widgets, and answers questions about screens,
 * audio recording and opening a path. A modal dialog lives on the stack of its run, while modeless
 * ones belong to modeless_ until they have ended and a sweep frees them. CloseAllWindows sets
 * stopping_, after which the calls that would open a dialog, box or picker return at once with a
 * fixed answer, so their callers can unwind without waiting for the user.
 */
#include "platform/qt/qt_platform_services.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include "platform/desktop_open.h"
#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"

namespace velmaris {
namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QWidget* OwnerWidget(DialogHost* owner) {
  // The live check comes before the cast, because dynamic_cast reads the object and must not touch
  // a destroyed dialog. A null result leaves the box or picker without a parent.
  if (!IsLiveDialog(owner)) return nullptr;
  auto* host = dynamic_cast<QtDialogHost*>(owner);
  return host == nullptr ? nullptr : &host->Window();
}

// "Audio files (*.wav;*.mp3)|*.wav;*.mp3|All files (*.*)|*.*" -> "Audio files (*.wav *.mp3);;All files (*)".
QString QtFilter(std::string_view filter) {
  const QStringList parts = ToQt(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Parts are taken in pairs of description and patterns, so a trailing description without
  // patterns is dropped, and an empty filter gives an empty result.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // Cutting at the last parenthesis keeps earlier ones: "Mix (old) (*.wav)" becomes "Mix (old)".
    // A description that starts with its only parenthesis is kept whole.
    const qsizetype open = description.lastIndexOf(QLatin1Char('('));
    if (open > 0) description = description.left(open).trimmed();
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      // In Qt "*.*" would match only names with a dot, while "*" also shows files without an
      // extension.
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
    }
    filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return filters.join(QStringLiteral(";;"));
}

Rect FromQRect(const QRect& rect) { return Rect{rect.x(), rect.y(), rect.width(), rect.height()}; }

bool RunFileDialog(QFileDialog& dialog, std::string& file) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  // The caller's string is written only on acceptance, so a cancelled picker leaves it as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  file = dialog.selectedFiles().constFirst().toStdString();
  return true;
}

}  // namespace

QtPlatformServices::QtPlatformServices() = default;
QtPlatformServices::~QtPlatformServices() = default;

void QtPlatformServices::AfterShown(QtDialogHost& host) {
  if (!shown_hook_) return;
  QPointer<QDialog> window(&host.Window());
  QTimer::singleShot(0, &host.Window(), [this, &host, window] {
    // The window is tested first: the host owns it, so once the window is gone the host reference
    // is dead too. The hook is tested again because it may have been cleared since the timer was
    // set.
    if (window && !host.Ended() && shown_hook_) shown_hook_(host);
  });
}

// Modal dialogs block the whole application, so the owner only matters for placement, which the dialogs do
// themselves (AlignToMainWindow).
int QtPlatformServices::RunModal(const DialogSpec& spec, DialogCallback callback, DialogHost*) {
  if (stopping_) return 0;
  QtDialogHost host(spec, std::move(callback));
  // Queued before the run, since RunModal blocks until the dialog has ended; the timer then fires
  // inside its event loop.
  AfterShown(host);
  return host.RunModal();
}

// A modeless window opened from a modal dialog must be owned by it: a modal run blocks every other window.
DialogHost* QtPlatformServices::OpenModeless(const DialogSpec& spec, DialogCallback callback, DialogHost* owner) {
  if (stopping_) return nullptr;
  ReleaseEndedModeless();
  auto host = std::make_unique<QtDialogHost>(spec, std::move(callback));
  QtDialogHost* raw = host.get();
  raw->SetOwner(OwnerWidget(owner));
  // The handler is called while the dialog is ending, when the host may still be on the call
  // stack. The zero timer puts its destruction off to a later turn of the event loop.
  raw->SetEndedHandler([this] { QTimer::singleShot(0, [this] { ReleaseEndedModeless(); }); });
  modeless_.push_back(std::move(host));
  AfterShown(*raw);
  raw->ShowModeless();
  // The callback may already end the dialog while handling Opened; the caller then gets null
  // instead of a pointer that is due to be freed.
  return raw->Ended() ? nullptr : raw;
}

void QtPlatformServices::ReleaseEndedModeless() {
  // Removes every ended host at once, so when several sweeps are queued the later ones simply find
  // nothing.
  modeless_.remove_if([](const std::unique_ptr<QtDialogHost>& host) { return host->Ended(); });
}

void QtPlatformServices::ShowMessage(DialogHost* owner, std::string_view title, std::string_view text,
                                     MessageIcon icon) {
  if (stopping_) return;
  QMessageBox::Icon qt_icon = QMessageBox::Information;
  if (icon == MessageIcon::Warning) qt_icon = QMessageBox::Warning;
  if (icon == MessageIcon::Error) qt_icon = QMessageBox::Critical;
  if (icon == MessageIcon::Question) qt_icon = QMessageBox::Question;
  QMessageBox box(qt_icon, ToQt(title), ToQt(text), QMessageBox::Ok, OwnerWidget(owner));
  box.exec();
}

bool QtPlatformServices::AskYesNo(DialogHost* owner, std::string_view title, std::string_view text) {
  if (stopping_) return false;
  QMessageBox box(QMessageBox::Question, ToQt(title), ToQt(text), QMessageBox::Yes | QMessageBox::No,
                  OwnerWidget(owner));
  return box.exec() == QMessageBox::Yes;
}

Answer QtPlatformServices::AskYesNoCancel(DialogHost* owner, std::string_view title, std::string_view text) {
  if (stopping_) return Answer::Cancel;
  QMessageBox box(QMessageBox::Question, ToQt(title), ToQt(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, OwnerWidget(owner));
  const int answer = box.exec();
  if (answer == QMessageBox::Yes) return Answer::Yes;
  return answer == QMessageBox::No ? Answer::No : Answer::Cancel;
}

Answer QtPlatformServices::AskSaveDiscardCancel(DialogHost* owner, std::string_view title, std::string_view text) {
  if (stopping_) return Answer::No;  // the program is being ended: its windows close as they stand
  QMessageBox box(QMessageBox::Question, ToQt(title), ToQt(text),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, OwnerWidget(owner));
  box.setDefaultButton(QMessageBox::Save);
  const int answer = box.exec();
  // Save comes back as Yes and Discard as No; closing the box without choosing counts as Cancel,
  // so nothing is discarded by accident.
  if (answer == QMessageBox::Save) return Answer::Yes;
  return answer == QMessageBox::Discard ? Answer::No : Answer::Cancel;
}

void QtPlatformServices::CloseAllWindows() {
  // Set before the first close, because callbacks run by the closing windows may try to open
  // another dialog or ask a question.
  stopping_ = true;
  // Message boxes and pickers first, so the dialogs behind them get their close request from their own run.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && dynamic_cast<detail::QtDialogWindow*>(widget) == nullptr) widget->close();
  }
  // A dialog hidden behind the one it opened (the dashboard while the pipeline window is open) is asked too: it
  // would otherwise be shown again when that one closes and keep the program running. An ended dialog ignores it.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() || dynamic_cast<detail::QtDialogWindow*>(widget) != nullptr) widget->close();
  }
}

bool QtPlatformServices::PickFolder(DialogHost* owner, std::string_view title, std::string& folder) {
  if (stopping_) return false;
  QFileDialog dialog(OwnerWidget(owner), ToQt(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!folder.empty()) dialog.setDirectory(ToQt(folder));
  return RunFileDialog(dialog, folder);
}

bool QtPlatformServices::PickOpenFile(DialogHost* owner, std::string_view start_folder, std::string_view title,
                                      std::string_view filter, std::string& file) {
  if (stopping_) return false;
  QFileDialog dialog(OwnerWidget(owner), ToQt(title), ToQt(start_folder), QtFilter(filter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  // This concerns the picker, not the chosen file: the user cannot rename, delete or create
  // entries from it.
  dialog.setOption(QFileDialog::ReadOnly, true);
  return RunFileDialog(dialog, file);
}

bool QtPlatformServices::PickSaveFile(DialogHost* owner, std::string_view initial_folder,
                                      std::string_view default_name, std::string_view title, std::string_view filter,
                                      std::string& file) {
  if (stopping_) return false;
  QFileDialog dialog(OwnerWidget(owner), ToQt(title), ToQt(initial_folder), QtFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Lets the user type a name that does not exist yet; for an existing one Qt asks before
  // accepting it.
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!default_name.empty()) dialog.selectFile(ToQt(default_name));
  return RunFileDialog(dialog, file);
}

bool QtPlatformServices::OpenWithDesktop(std::string_view path, std::function<void(int exit_code)> on_failure) {
  int report = -1;
  if (!OpenWithDesktopOpener(path, on_failure ? &report : nullptr)) return false;
  // Without on_failure no report is requested, so report stays -1 and there is nothing to watch.
  if (report < 0) return true;
  // The exit report becomes readable when the opener ends; the notifier goes with its first answer.
  auto* notifier = new QSocketNotifier(report, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, report, on_failure] {
    // Disabled at once so it cannot fire again before the deferred delete, which is needed because
    // this code runs inside the notifier's own signal. A true result can therefore still be
    // followed by on_failure, later and from the event loop.
    notifier->setEnabled(false);
    notifier->deleteLater();
    const int code = ReadOpenerExit(report);
    if (code != 0) on_failure(code);
  });
  return true;
}

bool QtPlatformServices::WorkArea(const Rect& near, Rect& area) {
  if (work_area_override_) {
    area = *work_area_override_;
    return true;
  }
  // The centre decides, then the top left corner, then the primary screen. With a 1920 wide screen
  // at 0,0, a rectangle at x 1900 and 200 wide has its centre at x 2000: it belongs to a screen on
  // the right if there is one, otherwise its corner finds the first.
  QScreen* screen = QGuiApplication::screenAt(QPoint(near.x + near.width / 2, near.y + near.height / 2));
  if (screen == nullptr) screen = QGuiApplication::screenAt(QPoint(near.x, near.y));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return false;
  area = FromQRect(screen->availableGeometry());
  return true;
}

bool QtPlatformServices::PrimaryScreen(Rect& screen) {
  if (work_area_override_) {
    screen = *work_area_override_;
    return true;
  }
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return false;
  // The full screen including panels, unlike WorkArea, which leaves out the space they reserve.
  screen = FromQRect(primary->geometry());
  return true;
}

std::unique_ptr<AudioRecorder> QtPlatformServices::NewAudioRecorder() {
  // A factory that is set takes precedence; otherwise the device name is asked for again with each
  // new recorder.
  if (recorder_factory_) return recorder_factory_();
  return NewAlsaRecorder(AudioDeviceName());
}

}  // namespace velmaris
