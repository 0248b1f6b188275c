#pragma once
// A pseudo-terminal for a program's standard handles, as a console nobody types at: the program gets its terminal
// side (TerminalFd, through ChildProcess::InputFrom and OutputTo); what the program writes to the terminal is read
// on a thread of its own, so that it never blocks on a full terminal, and dropped, or kept (within a bound) for a
// console whose output is read; Type sends keys as if typed.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace velmaris {

class PseudoTerminal {
 public:
  /// Opens the pair; ok() tells whether it could, error() why not. With `keepLimit` above 0, what the program writes
  /// is kept (its first `keepLimit` bytes) and the terminal is as wide as a line of that many bytes (at most 32766,
  /// the widest console Wine makes), so that the console wraps no line; else it is dropped.
  explicit PseudoTerminal(size_t keepLimit = 0);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return terminal_ >= 0; }
  const std::string& error() const { return error_; }
  /// The terminal side, the program's standard input (and output and error for a console whose output is read).
  int TerminalFd() const { return terminal_; }
  /// Sends `keys` as typed at the terminal; false when they could not be written.
  bool Type(std::string_view keys);
  /// How many bytes the program has written to the terminal so far (kept or not).
  size_t WrittenBytes() const { return written_; }
  /// How many bytes of what the program wrote were kept, once nothing more came for `quietMs` (at most ten times
  /// as long): what a program that ended had written, read to its end.
  size_t SettledSize(int quietMs);
  /// Where the kept bytes hold the title sequence of `title` (its escape's offset), waiting for it at most `waitMs`
  /// or until the terminal ends; npos when it did not come.
  size_t TitleSequenceAt(std::string_view title, int waitMs);
  /// Once the program and every process that held the terminal has ended (or been ended): closes this side's copy of
  /// the terminal, reads what is left (at most `graceMs` more) and gives what was kept.
  std::string Finish(int graceMs);

 private:
  void ReadOutput();

  int controller_ = -1;
  int terminal_ = -1;
  size_t keepLimit_ = 0;
  std::string error_;
  std::mutex keptLock_;
  std::string kept_;
  std::atomic<size_t> written_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> closing_{false};
  std::thread reader_;
};

/// The text a console shows for what a program wrote to it through Wine's console (its escape sequences applied):
/// each screen line as written, ended by a line feed (the last one only when a line end followed it); blanks that
/// the console draws by moving its cursor (a tab, a run of spaces) are spaces; cursor, colour and title sequences
/// show nothing.
std::string ConsoleScreenText(std::string_view written);

/// `shown`, a console's UTF-8 text, with the characters Wine's C run-time made of a program's UTF-8 bytes read back
/// as those bytes: printing at a console, it turns each byte into the character of the ANSI code page 1252 (the code
/// page of Wine's default locale), whatever the console's code page. A run of such characters whose bytes are one
/// UTF-8 character of more than one byte is that character; any other character stays as it is (one the program
/// wrote through the console's own code page, UTF-8 for the run, or as a wide character).
std::string ConsoleTextAsWritten(std::string_view shown);

}  // namespace velmaris
