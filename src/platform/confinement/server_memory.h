#pragma once

// What a program makes its Wine server keep (registry values, objects, handles, window data), counted against the
// program's memory limit. The server is a process of the session, not of the program: no rlimit and no control group
// of the program holds what it grows by, and a program that writes registry values of 10 MB each would grow it
// without end. For the time of the program's run the server's data limit (RLIMIT_DATA, the soft one) is what it
// held at the start and the program's memory limit more: an allocation past it fails in the server (the program's
// request fails with STATUS_NO_MEMORY), so the server never holds more for it than its limit. A server grown to
// within kServerMemorySlackMb of that bound met the program's memory limit: the run ends the program and names the
// limit, and the session (whose server still holds it all) is made afresh. The limit is given back when the run ends.

#include <cstdint>
#include <string>

#include <sys/resource.h>

namespace velmaris {

/// How close to its bound a server's growth means the program met its memory limit through it (at most a quarter of
/// the limit): the largest request a program makes of its server (a registry value) must fit within it to be refused
/// before the bound is reached.
inline constexpr unsigned kServerMemorySlackMb = 32;

class ServerMemoryBound {
 public:
  /// Bounds the server `pid` (0: none, nothing is done) to what it holds now and `limitMb` more.
  ServerMemoryBound(int pid, unsigned limitMb);
  ~ServerMemoryBound();
  ServerMemoryBound(const ServerMemoryBound&) = delete;
  ServerMemoryBound& operator=(const ServerMemoryBound&) = delete;

  /// True the first time the server is found grown to within kServerMemorySlackMb of its bound.
  bool Tick();
  /// After the program ended: true when the server met its bound (looked at once more).
  bool Final();
  /// "The program exceeded its memory limit of N MB with what it made the Wine server keep (registry values,
  /// objects, handles)."
  std::string Reason() const;

 private:
  /// The server's data (VmData) in bytes; 0 when it cannot be read (it ended).
  uint64_t Data() const;

  int pid_ = 0;
  unsigned limitMb_ = 0;
  uint64_t start_ = 0;
  uint64_t grown_ = 0;
  bool bounded_ = false;
  bool met_ = false;
  rlimit previous_{};
};

}  // namespace velmaris
