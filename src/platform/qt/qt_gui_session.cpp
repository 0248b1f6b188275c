/*
 * Sets up the Qt application with its style and font and installs the session's own services and
 * clipboard objects for the dialogs; the destructor undoes the installation. A stop signal travels
 * as one byte from the handler through a pipe to a socket notifier, so the windows are closed from
 * the event loop, outside the signal handler.
 */
#include "platform/qt/qt_gui_session.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QSocketNotifier>
#include <QStyleFactory>

// Resources of a static library are registered by hand, outside any namespace.
static void RegisterVelmarisResources() { Q_INIT_RESOURCE(velmaris); }

namespace velmaris {
namespace {

// The write end of the session's signal pipe: the handler may only write a byte, the event loop does the rest.
volatile sig_atomic_t g_signal_write_fd = -1;

void OnStopSignal(int) {
  const int fd = g_signal_write_fd;
  if (fd < 0) return;
  const char byte = 1;
  // The pipe does not block: when it is full the byte is lost, but those already waiting still
  // wake the notifier.
  [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

void SetStopHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

QtGuiSession::QtGuiSession() {
  RegisterVelmarisResources();
  if (QApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(argc_, argv_);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  QApplication::setFont(font);
  SetPlatformServices(&services_);
  SetClipboardBackend(&clipboard_);
  WatchStopSignals();
}

QtGuiSession::~QtGuiSession() {
  if (signal_notifier_) {
    // Default handling returns before the pipe closes, so a late signal cannot write to a closed
    // or reused descriptor.
    SetStopHandler(SIG_DFL);
    g_signal_write_fd = -1;
    signal_notifier_.reset();
    ::close(signal_pipe_[0]);
    ::close(signal_pipe_[1]);
  }
  if (CurrentPlatformServices() == &services_) SetPlatformServices(nullptr);
  if (CurrentClipboardBackend() == &clipboard_) SetClipboardBackend(nullptr);
}

void QtGuiSession::WatchStopSignals() {
  if (g_signal_write_fd >= 0 || ::pipe2(signal_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_signal_write_fd = signal_pipe_[1];
  signal_notifier_ = std::make_unique<QSocketNotifier>(signal_pipe_[0], QSocketNotifier::Read);
  QObject::connect(signal_notifier_.get(), &QSocketNotifier::activated, [this] {
    char bytes[16];
    // Emptying the pipe turns a burst of signals into one close request.
    while (::read(signal_pipe_[0], bytes, sizeof bytes) > 0) {
    }
    services_.CloseAllWindows();
  });
  SetStopHandler(OnStopSignal);
}

}  // namespace velmaris
