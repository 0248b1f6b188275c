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
#include <vector>

namespace velmaris {

/// One process of a session, as this process sees it.
struct SessionProcess {
  int pid = 0;
  uint64_t started = 0;  // its start time (clock ticks since boot): tells a process id used again apart
  uint64_t runs = 0;     // how often its threads have been given a processor, all threads together
  std::string name;      // its command name
};

/// The processes in the PID namespace of `init` (the session's first process), `init` itself left out, in the
/// order of their ids. Empty when `init` is gone.
std::vector<SessionProcess> SessionProcessesOf(int init);

/// What a run left in its session, judged from the session's processes before it (`before`) and after it (`after`):
/// a process that was not there before, or one that was and ran meanwhile (`quiet` ids, the Wine server, which
/// serves every program, are left out). Empty when it left nothing; else the processes, each as "<name> (<pid>)".
std::string SessionLeftovers(const std::vector<SessionProcess>& before, const std::vector<SessionProcess>& after,
                             const std::vector<int>& quiet);

/// The processes of `after` that were not in `before` (the ones started during a run).
std::vector<int> NewSessionProcesses(const std::vector<SessionProcess>& before,
                                     const std::vector<SessionProcess>& after);

}  // namespace velmaris
