#include "platform/session_processes.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/files.h"

namespace velmaris {
namespace {

bool IsNumber(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

/// The inode of a process's PID namespace; 0 when it cannot be read.
uint64_t PidNamespaceInode(const std::string& process) {
  struct stat st {};
  return ::stat((process + "/ns/pid").c_str(), &st) == 0 ? st.st_ino : 0;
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
  // After ") " come the fields from the third on: the start time is the 20th of them.
  size_t at = close + 2;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) {
    at = stat.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return false;
  out.started = std::strtoull(stat.c_str() + at, nullptr, 10);
  return true;
}

/// How often the threads of a process have been given a processor (the third field of each thread's schedstat).
uint64_t Runs(const std::string& process) {
  uint64_t runs = 0;
  for (const FolderEntry& thread : ListFolder(process + "/task")) {
    std::string text;
    if (!IsNumber(thread.name) || !ReadFileBytes(process + "/task/" + thread.name + "/schedstat", text)) continue;
    const size_t last = text.rfind(' ');
    if (last != std::string::npos) runs += std::strtoull(text.c_str() + last + 1, nullptr, 10);
  }
  return runs;
}

const SessionProcess* Find(const std::vector<SessionProcess>& processes, const SessionProcess& process) {
  const auto at = std::find_if(processes.begin(), processes.end(), [&process](const SessionProcess& known) {
    return known.pid == process.pid && known.started == process.started;
  });
  return at == processes.end() ? nullptr : &*at;
}

}  // namespace

std::vector<SessionProcess> SessionProcessesOf(int init) {
  std::vector<SessionProcess> processes;
  const uint64_t space = init > 0 ? PidNamespaceInode("/proc/" + std::to_string(init)) : 0;
  if (space == 0) return processes;
  for (const FolderEntry& entry : ListFolder("/proc")) {
    if (!IsNumber(entry.name)) continue;
    const std::string process = "/proc/" + entry.name;
    SessionProcess found;
    found.pid = std::atoi(entry.name.c_str());
    if (found.pid == init || PidNamespaceInode(process) != space || !ReadStat(process, found)) continue;
    found.runs = Runs(process);
    processes.push_back(std::move(found));
  }
  std::sort(processes.begin(), processes.end(),
            [](const SessionProcess& a, const SessionProcess& b) { return a.pid < b.pid; });
  return processes;
}

std::string SessionLeftovers(const std::vector<SessionProcess>& before, const std::vector<SessionProcess>& after,
                             const std::vector<int>& quiet) {
  std::string text;
  for (const SessionProcess& process : after) {
    if (std::find(quiet.begin(), quiet.end(), process.pid) != quiet.end()) continue;
    const SessionProcess* was = Find(before, process);
    if (was != nullptr && was->runs == process.runs) continue;
    text += (text.empty() ? "" : ", ") + process.name + " (" + std::to_string(process.pid) + ")";
  }
  return text;
}

std::vector<int> NewSessionProcesses(const std::vector<SessionProcess>& before,
                                     const std::vector<SessionProcess>& after) {
  std::vector<int> started;
  for (const SessionProcess& process : after) {
    if (Find(before, process) == nullptr) started.push_back(process.pid);
  }
  return started;
}

}  // namespace velmaris
