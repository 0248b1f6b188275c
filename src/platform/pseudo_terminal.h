#pragma once
// A pseudo-terminal for a program's standard input, as a console nobody types at: the program gets its terminal
// side (TerminalFd, through ChildProcess::InputFrom); what the program writes to the terminal is read and dropped
// on a thread of its own, so that it never blocks on a full terminal; Type sends keys as if typed.

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace velmaris {

class PseudoTerminal {
 public:
  /// Opens the pair; ok() tells whether it could, error() why not.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return terminal_ >= 0; }
  const std::string& error() const { return error_; }
  /// The terminal side, the program's standard input.
  int TerminalFd() const { return terminal_; }
  /// Sends `keys` as typed at the terminal; false when they could not be written.
  bool Type(std::string_view keys);

 private:
  void DropOutput();

  int controller_ = -1;
  int terminal_ = -1;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace velmaris
