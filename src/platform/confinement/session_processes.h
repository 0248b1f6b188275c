#pragma once

// The processes of a Wine session's sandbox, seen from outside it: what a program's run left in its session. A
// program can make the session's own processes start others on its behalf (a Windows service through the service
// manager, a scheduled task, a COM server), which carry neither its mark nor its control group, or make them run
// code of its own (a service registered with the manager, a driver, a thread written into another process). The
// exe runner takes the session's processes before a program starts and again once its run has ended: a process that
// was not there before, or one of the session's own processes that ran meanwhile, tells a run that left something in
// the session, and the session is ended then (every process of it with it) and made afresh for the next program.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// One thread of a session's process.
struct SessionThread {
  int tid = 0;        // its id in the session
  uint64_t runs = 0;  // how often it has been given a processor
};

/// One process of a session.
struct SessionProcess {
  int pid = 0;           // its id in the session (the session's own /proc names it so)
  int parent = 0;        // its parent's id in the session; 0 for a parent outside it (a program's first process)
  uint64_t started = 0;  // its start time (clock ticks since boot): tells a process id used again apart
  std::string name;      // its command name
  std::vector<SessionThread> threads;  // its threads, in the order of their ids (empty for a lighter look)
};

/// The session's own /proc, seen through its first process `init` (this process's id for it): it lists the
/// session's processes only, by their ids in the session.
std::string SessionProcFolder(int init);

/// The processes of the session of `init` (the session's first process), by their ids in the session, `init` itself
/// left out, in the order of their ids. Empty when `init` is gone. Without `withThreads`, `threads` stays empty (a
/// lighter look: no thread of any process is read).
std::vector<SessionProcess> SessionProcessesOf(int init, bool withThreads = true);

/// The id in its session of the process this process knows as `pid`; 0 when it cannot be read.
int SessionIdOf(int pid);

/// This process's id for the process `sessionId` of the session of `init`; 0 when there is none (a look at every
/// process of the host: for the rare process a session started for a program).
int HostIdOf(int init, int sessionId);

/// The threads that the process `pid` of `after` has and had not in `before` (the same process: its start time too),
/// as "<name> (<pid>) with a new thread <tid>[,<tid>...]"; empty when it has none new or was not there before. For
/// the Wine server, which keeps its threads: one it did not have is code a program put into it.
std::string NewThreadsOf(const std::vector<SessionProcess>& before, const std::vector<SessionProcess>& after,
                         int pid);

/// What a run did to its session, judged from the session's processes before it (`before`) and after it (`after`):
/// a process that was not there before (one started on the program's behalf, or one that shed the run's mark); one
/// of the session's own processes that has a thread not there before (a thread started in it: a program's code, or
/// a request it serves) or a thread that ran meanwhile (it acted for the program, or ran code the program put into
/// it: nothing wakes these processes on their own while a program runs); a process whose command name starts with
/// `watch` (the session watch, see session_watch.h) that has ended. A thread that ended is no sign (the session's
/// processes end threads they started before the program), nor another process that ended (the last of an earlier
/// program going). `quiet` ids in the session (the Wine server, which serves every program) may run: only a thread of theirs
/// that was not there before counts (code put into the server). Empty when
/// the run did nothing to the session; else the processes, each as "<name> (<pid>)" (and " ended", or
/// " with a new thread <tids>" for a quiet one).
std::string SessionLeftovers(const std::vector<SessionProcess>& before, const std::vector<SessionProcess>& after,
                             const std::vector<int>& quiet, std::string_view watch);

/// The processes of `after` that were not in `before` and that a process of the session started (a program's first
/// process, whose parent waits outside the session, is left out).
std::vector<int> NewSessionProcesses(const std::vector<SessionProcess>& before,
                                     const std::vector<SessionProcess>& after);

}  // namespace velmaris
