// What a run of the exe runner is judged by while and after it runs: what the program wrote (in its profile, in
// total), its shared memory, the processes it left, its first attempt's output and Wine's failure texts.

#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>

#include "platform/confinement/exe_runner_internal.h"

namespace velmaris {

using namespace exe_runner_detail;

namespace exe_runner_detail {

std::string ServerChangedReason(const std::string& threads) {
  return "The program changed its Wine session's server (" + threads + "); the session was ended.";
}

}  // namespace exe_runner_detail

namespace {

/// True when an entry of the folder behind `fd` (closed here), or of a folder below it, changed at `start` or later
/// (its change time, which a program cannot set back: written, made, renamed, or a folder whose entries changed), or
/// when one cannot be read or lies deeper than kMaxWriteDepth. Links are never followed.
bool ChangedSince(int fd, const timespec& start, int depth) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), &::closedir);
  if (!listing) {
    ::close(fd);
    return true;
  }
  DIR* const dir = listing.get();
  bool changed = depth > kMaxWriteDepth;
  while (!changed) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      changed = errno != 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      changed = true;
    } else if (st.st_ctim.tv_sec > start.tv_sec ||
               (st.st_ctim.tv_sec == start.tv_sec && st.st_ctim.tv_nsec >= start.tv_nsec)) {
      changed = true;
    } else if (S_ISDIR(st.st_mode)) {
      const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      changed = child < 0 || ChangedSince(child, start, depth + 1);
    }
  }
  return changed;
}

}  // namespace

namespace exe_runner_detail {

bool ProfileChanged(const ProfileFolders& profile) {
  for (const std::string& folder : profile.folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0 || ChangedSince(fd, profile.start, 0)) return true;
  }
  return false;
}

std::string WinePrefixOf(const SandboxSpec& sandbox) {
  constexpr std::string_view kEntry = "WINEPREFIX=";
  for (const std::string& entry : sandbox.environment) {
    if (entry.rfind(kEntry, 0) == 0) return entry.substr(kEntry.size());
  }
  return {};
}

}  // namespace exe_runner_detail

namespace {

std::string_view WithoutSuffix(std::string_view text, std::string_view suffix) {
  if (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
    text.remove_suffix(suffix.size());
  }
  return text;
}

}  // namespace

namespace exe_runner_detail {

std::string WineFailureOf(const ExeRunResult& run, int exitCode) {
  if (exitCode == 0) return {};
  std::string failure = ExeRunFailureText(run.err);
  if (failure.rfind(kStartFailure, 0) == 0 && !run.out.empty()) failure.clear();
  return failure;
}

}  // namespace exe_runner_detail

namespace {

/// True when a NUL-separated environment holds the mark of a run (of this program's or of another program of the
/// session that runs beside it: those have their own run's limits).
bool HoldsRunMark(const std::string& environment) {
  return environment.rfind(kRunMarkName, 0) == 0 ||
         environment.find(std::string(1, '\0') + std::string(kRunMarkName)) != std::string::npos;
}

}  // namespace

namespace exe_runner_detail {

void LimitStartedProcesses(int init, const std::vector<SessionProcess>& before, const ProgramLimits& limits,
                           const ProgramCgroup* group, std::vector<int>& limited) {
  for (const int id : NewSessionProcesses(before, SessionProcessesOf(init, false))) {
    if (std::find(limited.begin(), limited.end(), id) != limited.end()) continue;
    std::string environment;
    // A process whose environment cannot be read yet (it is being started) is looked at again on the next tick.
    if (!ReadFileBytes(SessionProcFolder(init) + "/" + std::to_string(id) + "/environ", environment)) continue;
    limited.push_back(id);
    if (HoldsRunMark(environment)) continue;
    if (const int pid = HostIdOf(init, id); pid > 0) LimitStartedProcess(pid, limits, group);
  }
}

}  // namespace exe_runner_detail

namespace {

/// The processes of Wine's own that a console program makes Wine start, from C:\windows\system32 (a folder no
/// program can write): its console host, which ends with the last process of its console, and the desktop's
/// explorer, started for a console's window (a title set), which holds the session's desktop. Neither prints
/// anything of the program's.
enum class WineOwn { kNone, kConsoleHost, kDesktop };

/// Which of Wine's own processes the host process `pid` is, by its command line.
WineOwn WineOwnProcessOf(pid_t pid) {
  std::string command;
  ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline", command);
  const auto is = [&command](std::string_view own) {
    return command.size() >= own.size() && std::equal(own.begin(), own.end(), command.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  using namespace std::string_view_literals;
  if (is("C:\\windows\\system32\\conhost.exe"sv)) return WineOwn::kConsoleHost;
  if (is("C:\\windows\\system32\\explorer.exe\0/desktop"sv)) return WineOwn::kDesktop;
  return WineOwn::kNone;
}

/// True when the host process `pid` is one of Wine's own (WineOwn).
bool IsWineOwnProcess(pid_t pid) { return WineOwnProcessOf(pid) != WineOwn::kNone; }

/// Reads what waits on `fd` into `into`, at most `limit` bytes in all; false at the pipe's end.
bool ReadAvailable(int fd, std::string& into, size_t limit) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got <= 0) return got < 0 && (errno == EINTR || errno == EAGAIN);
  into.append(buffer, std::min(static_cast<size_t>(got), limit - std::min(limit, into.size())));
  return true;
}

}  // namespace

namespace exe_runner_detail {

LeftProcesses AwaitLeftProcesses(const ProcessTreeGuard& guard, int outFd, int errFd, int waitMs, size_t limit) {
  LeftProcesses left;
  const HeldProcesses held = guard.HoldTree();
  std::vector<pid_t> own;
  for (const pid_t pid : held.Living()) {
    if (IsWineOwnProcess(pid)) continue;
    std::string name;
    ReadFileBytes("/proc/" + std::to_string(pid) + "/comm", name);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    own.push_back(pid);
    left.names.push_back(name.empty() ? "process " + std::to_string(pid) : name);
  }
  if (own.empty()) return left;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  bool outOpen = outFd >= 0, errOpen = errFd >= 0;
  const auto anyOwnLives = [&] {
    const std::vector<pid_t> living = held.Living();
    return std::any_of(own.begin(), own.end(), [&living](pid_t pid) {
      return std::find(living.begin(), living.end(), pid) != living.end();
    });
  };
  while (std::chrono::steady_clock::now() < until && (anyOwnLives() || outOpen || errOpen)) {
    pollfd fds[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      if (!anyOwnLives()) break;  // ended, and nothing more waits in the pipes
      continue;
    }
    if (outOpen && fds[0].revents != 0) outOpen = ReadAvailable(outFd, left.output, limit);
    if (errOpen && fds[1].revents != 0) errOpen = ReadAvailable(errFd, left.output, limit);
  }
  return left;
}

void AwaitConsoleHostEnd(const ProcessTreeGuard& guard, int waitMs) {
  const HeldProcesses held = guard.HoldTree();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    bool host = false;
    for (const pid_t pid : held.Living()) {
      const WineOwn own = WineOwnProcessOf(pid);
      if (own == WineOwn::kNone) return;  // the program's process holds the console: it stays open
      host = host || own == WineOwn::kConsoleHost;
    }
    if (!host || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace exe_runner_detail

namespace {

/// Where the text of Wine's `message` ("err:module:import_dll ") ends in `line`, or npos. Wine puts the number of the
/// thread that writes it first ("0024:err:..."), but a process whose first thread could not be set up has none yet,
/// and its line starts with the message.
size_t WineMessageEnd(std::string_view line, std::string_view message) {
  const size_t at = line.find(message);
  if (at == std::string_view::npos) return at;
  const std::string_view numbers = line.substr(0, at);
  if (numbers.find_first_not_of("0123456789abcdefABCDEF:") != std::string_view::npos) return std::string_view::npos;
  if (!numbers.empty() && numbers.back() != ':') return std::string_view::npos;
  return at + message.size();
}

}  // namespace

std::string ExeRunFailureText(std::string_view errorOutput) {
  std::string_view crashed, unloaded, wine;
  size_t start = 0;
  while (start < errorOutput.size()) {
    size_t end = errorOutput.find('\n', start);
    if (end == std::string_view::npos) end = errorOutput.size();
    std::string_view line = WithoutSuffix(errorOutput.substr(start, end - start), "\r");
    start = end + 1;
    const size_t import = WineMessageEnd(line, "err:module:import_dll ");
    // A stack overflow Wine cannot hand to the program ends it with exit code 1 and only this line.
    const size_t overflow = WineMessageEnd(line, "err:virtual:virtual_setup_exception ");
    // Wine could not set up the process's first thread (its shared user data could not be placed where it must lie in
    // that process's address space): the program never ran.
    const size_t teb = WineMessageEnd(line, "err:virtual:virtual_alloc_first_teb ");
    if (line.rfind("wine: Unhandled ", 0) == 0 && crashed.empty()) {
      crashed = WithoutSuffix(line.substr(6), ", starting debugger...");
    } else if (overflow != std::string_view::npos && line.substr(overflow).rfind("stack overflow", 0) == 0 &&
               crashed.empty()) {
      crashed = line.substr(overflow);
    } else if (import != std::string_view::npos && unloaded.empty()) {
      unloaded = line.substr(import);
    } else if (line.rfind("wine: ", 0) == 0 && wine.empty()) {
      wine = line.substr(6);
    } else if (teb != std::string_view::npos && wine.empty()) {
      wine = line.substr(teb);
      if (wine.rfind("wine: ", 0) == 0) wine.remove_prefix(6);
    }
  }
  if (!crashed.empty()) return "The program crashed: " + std::string(crashed);
  if (!unloaded.empty()) return "The program could not be loaded: " + std::string(unloaded);
  if (!wine.empty()) return "Wine could not start the program: " + std::string(wine);
  return {};
}

namespace {

/// True when `text` is one or more lower-case hexadecimal digits (`count` of them where it is not 0).
bool IsHexDigits(std::string_view text, size_t count = 0) {
  return !text.empty() && (count == 0 || text.size() == count) &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

/// A file the Wine server makes and removes again in the folder it works in: the copy of its registry it writes
/// before renaming it over the registry file ("reg<pid><count>.tmp"), and the backing file of an anonymous mapping
/// ("tmpmap-<8 digits>"). A look at the folder at that moment sees it.
bool IsServerPassingFile(std::string_view name) {
  if (name.starts_with("tmpmap-")) return IsHexDigits(name.substr(7), 8);
  return name.starts_with("reg") && name.ends_with(".tmp") && IsHexDigits(name.substr(3, name.size() - 7));
}

}  // namespace

bool IsWineOwnFile(std::string_view inside) {
  // The registry, and the record of where the session's server keeps its socket.
  if (inside == "system.reg" || inside == "user.reg" || inside == "userdef.reg" || inside == kServerBaseFile) {
    return true;
  }
  // The server works in its socket folder, and in the prefix folder where that one allows no mapping of code.
  if (inside.find('/') == std::string_view::npos) return IsServerPassingFile(inside);
  // <TMPDIR>/wine-<drawn>/server-<device>-<inode>/lock (.wine-<uid> in older Wines), and the server's passing files
  const size_t first = inside.find('/');
  const size_t second = inside.find('/', first + 1);
  if (!(inside.starts_with("wine-") || inside.starts_with(".wine-")) || second == std::string_view::npos ||
      inside.substr(first + 1, 7) != "server-" || inside.find('/', second + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view name = inside.substr(second + 1);
  return name == "lock" || IsServerPassingFile(name);
}

std::string WithoutWineDebugLines(std::string_view errorOutput) {
  std::string kept;
  size_t start = 0;
  while (start < errorOutput.size()) {
    const size_t end = std::min(errorOutput.find('\n', start), errorOutput.size());
    const std::string_view line = errorOutput.substr(start, end + 1 - start);
    // "<thread id in hex>:<class>:<channel>:", the form of every line of Wine's debug channels.
    const size_t colon = line.find(':');
    bool debugLine = colon >= 4 && colon <= 8 && line.find_first_not_of("0123456789abcdef") == colon;
    if (debugLine) {
      const std::string_view rest = line.substr(colon + 1);
      debugLine = false;
      for (const std::string_view kind : {"fixme:", "err:", "warn:", "trace:"}) {
        debugLine = debugLine || rest.rfind(kind, 0) == 0;
      }
    }
    if (!debugLine) kept.append(line);
    start = end + 1;
  }
  return kept;
}

}  // namespace velmaris
