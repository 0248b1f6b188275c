#pragma once
// SIGINT and SIGTERM of a command-line run: the first one is handed to a stop procedure that runs on a thread of its
// own (the handler only writes the signal's number into a close-on-exec pipe, which that thread reads), so the run
// can end its children and Wine sessions, record the stop and say so, whatever its main thread is waiting for. A
// second signal ends the process at once (the default action of that signal). Processes forked from this one without
// an exec keep the default action.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmaris {

class StopSignalWatch {
 public:
  /// Catches SIGINT and SIGTERM until the object goes; `onStop` gets the first signal's number. It runs on the
  /// watch's thread and is expected to end the process; if it returns, the process ends with 128 + the signal. The
  /// signals are let through in the calling thread once caught (ReleaseStopSignals), a pending one included.
  explicit StopSignalWatch(std::function<void(int signal)> onStop);
  /// Gives both signals back their default action and lets the thread go (waiting for a stop that has begun).
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  /// False when the pipe or the thread could not be made (the signals then keep their default action).
  bool ok() const { return thread_.joinable(); }

  /// Makes `onStop` the procedure of a signal from now on (an empty one: the process ends with 128 + the signal at
  /// once); a stop that has begun goes on with its own.
  void Replace(std::function<void(int signal)> onStop);

 private:
  struct Procedure {
    std::mutex mutex;
    std::function<void(int signal)> onStop;
  };
  std::shared_ptr<Procedure> procedure_ = std::make_shared<Procedure>();
  std::thread thread_;
};

/// Holds SIGINT and SIGTERM back in the calling thread (blocked: one that comes stays pending) until a
/// StopSignalWatch takes them or ReleaseStopSignals lets them act: called by the executable before any code of its
/// own, so that a signal from its first instruction on reaches the watch made later. A watch (or the release) also
/// takes one that was pending when the process started (sent while the process that started it held it back).
void HoldStopSignals();
/// Lets SIGINT and SIGTERM act again in the calling thread (their action as it is now; one pending acts at once).
void ReleaseStopSignals();

/// "SIGTERM", "SIGINT", ... or "signal N".
std::string SignalName(int signal);

/// Sends SIGTERM to every process that descends from this one and does not ignore SIGTERM (the guards and keepers
/// of Wine sessions ignore it and stay to end what they watch), and to the process group each of them leads. Returns
/// how many processes it signalled.
int AskDescendantsToEnd();

}  // namespace velmaris
