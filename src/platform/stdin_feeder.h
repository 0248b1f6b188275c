#pragma once
// Writes a text to a child's input pipe on a thread of its own, so that a child that prints a lot before it has
// read all of its input never blocks the caller, then closes the pipe so the child sees the end of its input.

#include <atomic>
#include <string>
#include <thread>

namespace velmaris {

class StdinFeeder {
 public:
  StdinFeeder() = default;
  ~StdinFeeder();
  StdinFeeder(const StdinFeeder&) = delete;
  StdinFeeder& operator=(const StdinFeeder&) = delete;

  /// Takes ownership of `fd` and starts writing `text` to it; an empty text closes it at once.
  void Start(int fd, std::string text);
  /// Gives up on what is not written yet, closes the pipe and waits for the thread.
  void Stop();

 private:
  void Run(int fd, std::string text);
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace velmaris
