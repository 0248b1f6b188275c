#include "platform/confinement/session_processes.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>

#include "platform/files.h"

namespace velmaris {
namespace {

/// The numeric entries of a /proc folder (process or thread ids), read straight: no sorting, no stat.
std::vector<std::string> NumericEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

/// The start time (field 22) of a process's stat line and its command name; false when it cannot be read or the
/// process has ended (a zombie waiting to be reaped, or one going).
bool ReadStat(const std::string& process, SessionProcess& out) {
  std::string stat;
  if (!ReadFileBytes(process + "/stat", stat)) return false;
  const size_t open = stat.find('(');
  const size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  out.name = stat.substr(open + 1, close - open - 1);
  const char state = close + 2 < stat.size() ? stat[close + 2] : 'X';
  if (state == 'Z' || state == 'X' || state == 'x') return false;
  // After ") " come the fields from the third on: the parent's id is the 2nd of them, the start time the 20th.
  size_t at = close + 2;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) {
    if (field == 4) out.parent = std::atoi(stat.c_str() + at);
    at = stat.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return false;
  out.started = std::strtoull(stat.c_str() + at, nullptr, 10);
  return true;
}

/// The threads of a process, each with how often it has been given a processor (the third field of its
/// schedstat), in the order of their ids.
std::vector<SessionThread> Threads(const std::string& process) {
  std::vector<SessionThread> threads;
  for (const std::string& thread : NumericEntries(process + "/task")) {
    std::string text;
    if (!ReadFileBytes(process + "/task/" + thread + "/schedstat", text)) continue;
    const size_t last = text.rfind(' ');
    if (last == std::string::npos) continue;
    threads.push_back({std::atoi(thread.c_str()), std::strtoull(text.c_str() + last + 1, nullptr, 10)});
  }
  std::sort(threads.begin(), threads.end(), [](const SessionThread& a, const SessionThread& b) { return a.tid < b.tid; });
  return threads;
}

/// True when `now` has a thread that `was` did not have, or one that ran since.
bool ThreadsActed(const std::vector<SessionThread>& was, const std::vector<SessionThread>& now) {
  for (const SessionThread& thread : now) {
    const auto at = std::lower_bound(was.begin(), was.end(), thread.tid,
                                     [](const SessionThread& known, int tid) { return known.tid < tid; });
    if (at == was.end() || at->tid != thread.tid || at->runs != thread.runs) return true;
  }
  return false;
}

/// The ids of the threads of `now` that `was` did not have, separated by commas; empty when there is none.
std::string NewThreads(const std::vector<SessionThread>& was, const std::vector<SessionThread>& now) {
  std::string ids;
  for (const SessionThread& thread : now) {
    const auto at = std::lower_bound(was.begin(), was.end(), thread.tid,
                                     [](const SessionThread& known, int tid) { return known.tid < tid; });
    if (at != was.end() && at->tid == thread.tid) continue;
    if (!ids.empty()) ids += ',';
    ids += std::to_string(thread.tid);
  }
  return ids;
}

std::string Named(const SessionProcess& process) { return process.name + " (" + std::to_string(process.pid) + ")"; }

const SessionProcess* Find(const std::vector<SessionProcess>& processes, const SessionProcess& process) {
  const auto at = std::find_if(processes.begin(), processes.end(), [&process](const SessionProcess& known) {
    return known.pid == process.pid && known.started == process.started;
  });
  return at == processes.end() ? nullptr : &*at;
}

/// The last number of a process's "NSpid:" line in a status text (its id in the innermost PID namespace); 0 when
/// there is none.
int InnermostId(const std::string& status) {
  const size_t line = status.find("\nNSpid:");
  if (line == std::string::npos) return 0;
  const size_t end = status.find('\n', line + 1);
  const std::string ids = status.substr(line + 7, end == std::string::npos ? std::string::npos : end - line - 7);
  const size_t last = ids.find_last_of(" \t");
  return std::atoi(ids.c_str() + (last == std::string::npos ? 0 : last + 1));
}

uint64_t PidNamespaceInode(const std::string& process) {
  struct stat st {};
  return ::stat((process + "/ns/pid").c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

std::string SessionProcFolder(int init) { return "/proc/" + std::to_string(init) + "/root/proc"; }

std::vector<SessionProcess> SessionProcessesOf(int init, bool withThreads) {
  std::vector<SessionProcess> processes;
  if (init <= 0) return processes;
  const std::string proc = SessionProcFolder(init);
  for (const std::string& name : NumericEntries(proc)) {
    SessionProcess found;
    found.pid = std::atoi(name.c_str());
    if (found.pid == 1 || !ReadStat(proc + "/" + name, found)) continue;
    if (withThreads) found.threads = Threads(proc + "/" + name);
    processes.push_back(std::move(found));
  }
  std::sort(processes.begin(), processes.end(),
            [](const SessionProcess& a, const SessionProcess& b) { return a.pid < b.pid; });
  return processes;
}

int SessionIdOf(int pid) {
  std::string status;
  return pid > 0 && ReadFileBytes("/proc/" + std::to_string(pid) + "/status", status) ? InnermostId(status) : 0;
}

int HostIdOf(int init, int sessionId) {
  const uint64_t space = PidNamespaceInode("/proc/" + std::to_string(init));
  for (const std::string& name : space == 0 ? std::vector<std::string>{} : NumericEntries("/proc")) {
    const std::string process = "/proc/" + name;
    std::string status;
    if (PidNamespaceInode(process) == space && ReadFileBytes(process + "/status", status) &&
        InnermostId(status) == sessionId) {
      return std::atoi(name.c_str());
    }
  }
  return 0;
}

std::string NewThreadsOf(const std::vector<SessionProcess>& before, const std::vector<SessionProcess>& after,
                         int pid) {
  const auto now = std::find_if(after.begin(), after.end(), [pid](const SessionProcess& p) { return p.pid == pid; });
  const SessionProcess* was = now == after.end() ? nullptr : Find(before, *now);
  const std::string added = was == nullptr ? std::string() : NewThreads(was->threads, now->threads);
  return added.empty() ? added : Named(*now) + " with a new thread " + added;
}

std::string SessionLeftovers(const std::vector<SessionProcess>& before, const std::vector<SessionProcess>& after,
                             const std::vector<int>& quiet, std::string_view watch) {
  const auto isQuiet = [&quiet](const SessionProcess& process) {
    return std::find(quiet.begin(), quiet.end(), process.pid) != quiet.end();
  };
  std::string text;
  for (const SessionProcess& process : after) {
    if (isQuiet(process)) {
      // The server serves every program: that it ran is no sign, a thread it did not have is (code put into it).
      const std::string added = NewThreadsOf(before, after, process.pid);
      if (!added.empty()) text += (text.empty() ? "" : ", ") + added;
      continue;
    }
    const SessionProcess* was = Find(before, process);
    if (was != nullptr && !ThreadsActed(was->threads, process.threads)) continue;
    text += (text.empty() ? "" : ", ") + Named(process);
  }
  for (const SessionProcess& process : before) {
    if (!isQuiet(process) && process.name.rfind(watch, 0) == 0 && Find(after, process) == nullptr) {
      text += (text.empty() ? "" : ", ") + Named(process) + " ended";
    }
  }
  return text;
}

std::vector<int> NewSessionProcesses(const std::vector<SessionProcess>& before,
                                     const std::vector<SessionProcess>& after) {
  std::vector<int> started;
  for (const SessionProcess& process : after) {
    if (process.parent != 0 && Find(before, process) == nullptr) started.push_back(process.pid);
  }
  return started;
}

}  // namespace velmaris
