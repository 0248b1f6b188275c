// The exe runner's Wine sessions of confined programs: their folders and records, the copies programs run from, the
// boot with the session watch, the start of a program in a session, what a session holds, its end and removal.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>

#include "platform/confinement/exe_runner_internal.h"
#include "platform/confinement/console_launcher.h"
#include "platform/confinement/program_user.h"
#include "platform/confinement/seccomp_filter.h"
#include "platform/confinement/session_holdings.h"
#include "platform/confinement/session_watch.h"
#include "platform/environment.h"

namespace velmaris {

using namespace exe_runner_detail;

namespace {

// How long each step of a session's start may take: its sandbox, its server's first connection, its first program
// (the session watch, whose start boots Wine's own processes) and the watch's first answers. On a busy machine a boot
// takes many times its quiet few seconds; a step that fails ends the start, so each is given room.
constexpr int kSessionStartStepMs = 60000;
// How long a booted session is given to come to rest, and the pause between two looks at it (WaitForSessionRest).
constexpr int kSessionSettleMs = 1000;
constexpr int kSessionSettleLookMs = 20;
// The pause between two looks at the session watch once it answered an ask (SessionHoldingsListing).
constexpr int kWatchSettleLookMs = 2;

}  // namespace

namespace exe_runner_detail {

std::string ConfinedUse(const std::string& workingFolder, const std::string& exeFolder) {
  return "confined\n" + workingFolder + "\n" + exeFolder;
}

std::string ProgramCopiesFolder(const std::string& runnerFolder, const std::string& workingFolder) {
  uint32_t hash = 2166136261u;
  for (const char c : workingFolder) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char key[16];
  std::snprintf(key, sizeof key, "%08x", hash);
  return runnerFolder + "/x/" + key;
}

std::string RunFolderOf(const std::string& runnerFolder, const std::string& exePath, const std::string& workingFolder) {
  const std::string exeFolder = std::filesystem::path(exePath).parent_path().lexically_normal().string();
  std::string working = std::filesystem::path(workingFolder).lexically_normal().string();
  while (working.size() > 1 && working.back() == '/') working.pop_back();
  return Within(exeFolder, working) ? ProgramCopiesFolder(runnerFolder, workingFolder) : exeFolder;
}

}  // namespace exe_runner_detail

namespace {

/// The key of a program's bytes for its copy's folder: FNV-1a over the bytes, and their count. No digest library is
/// needed; two contents of one key would only make a later run take the earlier copy of the same size.
std::string ContentKey(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char key[48];
  std::snprintf(key, sizeof key, "%016llx-%zu", static_cast<unsigned long long>(hash), bytes.size());
  return key;
}

}  // namespace

namespace exe_runner_detail {

bool RunnableCopy(const std::string& copies, const std::string& exePath, std::string& runPath, std::string& error) {
  std::string bytes;
  if (!ReadFileBytes(exePath, bytes)) {
    const std::string link = LinkTarget(exePath);
    error = "Could not read the program " + exePath +
            (link.empty() ? std::string(".") : ": it is a symbolic link to " + link + ".");
    return false;
  }
  const std::string name = std::filesystem::path(exePath).filename().string();
  const std::string own = ContentKey(bytes);
  const std::string folder = copies + "/" + own;
  runPath = folder + "/" + name;
  if (ReadableFileSize(runPath) == static_cast<int64_t>(bytes.size())) return true;
  std::string why;
  if (!MakeFolders(folder) || !WriteFileAtomic(runPath, bytes, &why, 0555)) {
    error = "Could not copy the program " + exePath + " to " + runPath + (why.empty() ? "" : ": " + why) + "." +
            FreeSpaceNote(copies);
    return false;
  }
  for (const FolderEntry& entry : ListFolder(copies)) {
    if (entry.kind == PathKind::Folder && entry.name != own &&
        GetPathKindNoFollow(copies + "/" + entry.name + "/" + name) == PathKind::File) {
      RemoveFolderRecursive(copies + "/" + entry.name);
    }
  }
  return true;
}

WineSession SessionOf(const std::string& rootPrefix, ExeArch arch, const std::string& use) {
  uint32_t hash = 2166136261u;  // FNV-1a: a short, stable folder name
  for (const char c : use) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char key[16];
  std::snprintf(key, sizeof key, "%s%08x", arch == ExeArch::Win32 ? "32-" : "64-", hash);
  return {std::filesystem::path(rootPrefix).parent_path().string() + "/s/" + key};
}

}  // namespace exe_runner_detail

namespace {

/// The inode of a process's PID namespace; 0 when it cannot be read.
unsigned long long PidNamespaceOf(int pid) {
  struct stat st {};
  if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid) + "/ns/pid").c_str(), &st) != 0) return 0;
  return st.st_ino;
}

/// The inode of the root prefix's drive C:, which a session's view is made of.
unsigned long long DriveOf(const std::string& rootPrefix) {
  struct stat st {};
  return ::stat((rootPrefix + "/drive_c").c_str(), &st) == 0 ? st.st_ino : 0;
}

/// The session's record: the process id of its first process, its PID namespace, the root prefix's drive it shows,
/// then the use it serves.
std::string SessionRecord(int init, const std::string& rootPrefix, const std::string& use) {
  return std::to_string(init) + " " + std::to_string(PidNamespaceOf(init)) + " " +
         std::to_string(DriveOf(rootPrefix)) + "\n" + use;
}

}  // namespace

namespace exe_runner_detail {

int LiveSession(const WineSession& session, const std::string& rootPrefix, const std::string& use) {
  std::string record;
  if (!ReadFileBytes(session.recordPath(), record)) return 0;
  const int init = std::atoi(record.c_str());
  if (init <= 0 || record != SessionRecord(init, rootPrefix, use)) return 0;
  // A server that has begun to end (asked to, or killed) refuses connections first: a program that joined its
  // session now would end with it.
  const WineServerOf server = FindServer(session.prefix());
  return server.pid > 0 && Accepts(server.socket) ? init : 0;
}

void EndSessionProcesses(const WineSession& session) {
  std::string record;
  if (!ReadFileBytes(session.recordPath(), record)) return;
  const int init = std::atoi(record.c_str());
  const size_t space = record.find(' ');
  if (init <= 0 || space == std::string::npos ||
      std::to_string(PidNamespaceOf(init)) != record.substr(space + 1, record.find(' ', space + 1) - space - 1)) {
    return;
  }
  const ProcessWatch watch(init);
  ::kill(init, SIGKILL);
  for (int waited = 0; !watch.Ended() && waited < kServerEndTimeoutMs; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RemoveSession(const WineSession& session) {
  EndSessionProcesses(session);
  RemoveFile(session.recordPath());
  RemoveFolderRecursive(session.folder);
}

}  // namespace exe_runner_detail

namespace {

/// The user name inside the sandbox: the one Wine named the prefix's profile folder after.
std::string SandboxUserName(const std::string& rootPrefix) {
  const std::string own = EnvironmentValue("USER");
  std::string name;
  for (const FolderEntry& entry : ListFolder(rootPrefix + "/drive_c/users")) {
    if (entry.kind == PathKind::Folder && entry.name != "Public") name = entry.name;
    if (entry.name == own) return own;
  }
  return name.empty() ? std::string("user") : name;
}

/// Makes the session's own parts of the prefix afresh from the root prefix; false with `error` when it cannot.
bool MakeSessionFolder(const WineSession& session, const std::string& rootPrefix, std::string& error) {
  RemoveFolderRecursive(session.folder);
  std::string reason;
  bool made = MakeFolders(session.prefix() + "/drive_c") && CreateFolder(session.folder + "/w") &&
              CreateFolder(session.tmp());
  for (const FolderEntry& entry : made ? ListFolder(rootPrefix) : std::vector<FolderEntry>{}) {
    const std::string from = rootPrefix + "/" + entry.name;
    const std::string to = session.prefix() + "/" + entry.name;
    if (entry.name == kServerBaseFile || entry.name == "drive_c") continue;
    if (entry.kind == PathKind::File) made = made && CloneFile(from, to, reason);
    if (entry.name == "dosdevices") made = made && CopyPrefix(from, to, reason);
  }
  made = made && CopyPrefix(rootPrefix + "/drive_c/users", session.folder + "/u", reason);
  const std::string user = SandboxUserName(rootPrefix);
  const std::string uid = std::to_string(ProgramUid()), gid = std::to_string(ProgramGid());
  made = made && WriteFileBytes(session.folder + "/passwd", user + ":x:" + uid + ":" + gid + "::/tmp:/bin/sh\n") &&
         WriteFileBytes(session.folder + "/group", user + ":x:" + gid + ":\n");
  // The session's processes write its prefix, profile and temporary folders as the program user.
  if (made && GiveToProgramUser(session.folder, reason)) return true;
  error = "Could not make the Wine session folder " + session.folder + (reason.empty() ? "" : ": " + reason) + "." +
          FreeSpaceNote(rootPrefix);
  RemoveFolderRecursive(session.folder);
  return false;
}

/// The folder of the session watch programs (see session_watch.h): beside the per-user prefixes, so that it is built
/// once for the user, else beside the root prefix.
std::string SessionWatchFolder(const std::string& rootPrefix) {
  const std::string user = UserPrefixesFolder();
  return (user.empty() ? std::filesystem::path(rootPrefix).parent_path().string() : user) + "/watch";
}

/// The MinGW compiler of the programs of `arch`.
std::string MingwCompilerOf(ExeArch arch) {
  return arch == ExeArch::Win32 ? "/usr/bin/i686-w64-mingw32-gcc" : "/usr/bin/x86_64-w64-mingw32-gcc";
}

/// The helper program `built` copied into the session's prefix, which its sandbox shows (read-only to programs);
/// its path there, or empty with `error`.
std::string PlacedInSession(const WineSession& session, const std::string& built, std::string& error) {
  if (built.empty()) return {};
  const std::string own = session.prefix() + "/" + std::filesystem::path(built).filename().string();
  std::string reason;
  if (GetPathKind(own) != PathKind::File && !CloneFile(built, own, reason)) {
    error = "Could not copy " + built + " to " + own + (reason.empty() ? "" : ": " + reason) + ".";
    return {};
  }
  return own;
}

/// The session's first program, which boots it: with the session's guards on, the session watch (built now when it
/// is not there yet, and copied into the session's prefix), else wineboot, which only prints its help. Empty with
/// `error` when the watch cannot be built or copied.
std::vector<std::string> SessionBootArgv(const WineSession& session, const std::string& rootPrefix, ExeArch arch,
                                         std::string& error) {
  if (EnvironmentValue(kSessionGuardsVariable) == "off") return {WineLoader(arch), "wineboot", "--help"};
  const std::string own =
      PlacedInSession(session, SessionWatchProgram(MingwCompilerOf(arch), SessionWatchFolder(rootPrefix), error), error);
  if (own.empty()) return {};
  return {WineLoader(arch), own};
}

/// Waits until the booted session of `init` has settled: its processes and their threads stay as they are over one
/// look and the next (its services may still be starting, or ending the threads that started them), at most
/// kSessionSettleMs, `lookMs` apart. The first program's run is judged against a session at rest.
void WaitForSessionRest(int init, int serverId, int lookMs = kSessionSettleLookMs) {
  std::vector<SessionProcess> was = SessionProcessesOf(init);
  for (int waited = 0; waited < kSessionSettleMs; waited += lookMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(lookMs));
    std::vector<SessionProcess> now = SessionProcessesOf(init);
    if (SessionLeftovers(was, now, {serverId}, kSessionWatchCommand).empty()) return;
    was = std::move(now);
  }
}

}  // namespace

namespace exe_runner_detail {

SandboxSpec SessionSandbox(const WineSession& session, const std::string& rootPrefix, const std::string& workingFolder,
                           const std::string& exeFolder) {
  SandboxSpec spec;
  spec.writable = {session.tmp(), workingFolder};
  // A working folder may hold the runner's own folder (the root prefix, the other sessions): never the program's.
  spec.kept = {std::filesystem::path(rootPrefix).parent_path().string()};
  spec.readable = {exeFolder};
  if (!Within(WineFolder(), "/usr")) spec.readable.push_back(WineFolder());
  spec.folder = workingFolder;
  spec.binds = {{session.prefix(), "", true},
                {rootPrefix + "/drive_c", session.prefix() + "/drive_c", false},
                {session.folder + "/u", session.prefix() + "/drive_c/users", true},
                {session.folder + "/passwd", "/etc/passwd", false},
                {session.folder + "/group", "/etc/group", false}};
  if (GetPathKind(rootPrefix + "/drive_c/windows/temp") == PathKind::Folder) {
    spec.binds.push_back({session.folder + "/w", session.prefix() + "/drive_c/windows/temp", true});
  }
  spec.environment = WineSettings(session.prefix());
  spec.environment.back() = "TMPDIR=" + session.tmp();
  const std::string user = SandboxUserName(rootPrefix);
  spec.environment.push_back("USER=" + user);
  spec.environment.push_back("LOGNAME=" + user);
  return spec;
}

}  // namespace exe_runner_detail

namespace {

/// The programs of a session of `arch`, for its system call filter. A 64-bit session refuses the i386 socketcall that
/// makes sockets, so a 32-bit program that one of its programs starts cannot reach the Wine server there.
SeccompPrograms SessionPrograms(ExeArch arch) {
  return arch == ExeArch::Win32 ? SeccompPrograms::Bits32 : SeccompPrograms::Bits64;
}

}  // namespace

namespace exe_runner_detail {

bool StartInSession(ChildProcess& child, int init, const SandboxSpec& sandbox, ExeArch arch,
                    const std::vector<std::string>& argv, const ProgramLimits* limits, const ProgramCgroup* group,
                    const std::vector<std::string>& environment, bool ownSharedMemory, std::string& error) {
  SandboxJoin join;
  join.init = init;
  join.programs = SessionPrograms(arch);
  join.folder = sandbox.folder;
  join.environment = sandbox.environment;
  join.environment.insert(join.environment.end(), environment.begin(), environment.end());
  join.limits = limits;
  join.group = group != nullptr && group->ok() ? group : nullptr;
  if (limits != nullptr && ownSharedMemory) {
    join.sharedMemoryBytes = static_cast<unsigned long long>(SharedMemoryMb(*limits)) << 20;
    // The session's setup (its drive links, registry files, boot program) is the same for every program after it.
    const std::string prefix = WinePrefixOf(sandbox);
    if (!prefix.empty()) join.readOnly = {prefix};
  }
  return StartInSandbox(child, join, argv, error);
}

}  // namespace exe_runner_detail

namespace {

/// Where the session's holdings at rest are kept: in its folder, outside every sandbox's view.
std::string HoldingsAtRestPath(const WineSession& session) { return session.folder + "/holdings"; }

/// What the session's processes hold now, asked of its watch (see session_holdings.h), once the watch has come to
/// rest again (its answering thread ran: the next program's run is judged against a session at rest); empty with
/// `error` when the watch does not answer.
std::string SessionHoldingsListing(const WineSession& session, int init, std::string& error,
                                   int answerMs = kServerEndTimeoutMs) {
  const std::string listing = AskSessionWatch(session.prefix(), answerMs, error);
  WaitForSessionRest(init, SessionIdOf(FindServer(session.prefix()).pid), kWatchSettleLookMs);
  return listing;
}

}  // namespace

namespace exe_runner_detail {

std::string SessionHoldingsGrown(const WineSession& session, int init) {
  std::string atRest, error;
  ReadFileBytes(HoldingsAtRestPath(session), atRest);
  return HoldingsGrown(ParseSessionHoldings(atRest), ParseSessionHoldings(SessionHoldingsListing(session, init, error)));
}

int StartConfinedSession(const WineSession& session, const std::string& rootPrefix, ExeArch arch,
                         const std::string& use, const SandboxSpec& sandbox, std::string& error) {
  EndSessionProcesses(session);
  RemoveFile(session.recordPath());
  if (!MakeSessionFolder(session, rootPrefix, error)) return 0;
  const std::vector<std::string> bootArgv = SessionBootArgv(session, rootPrefix, arch, error);
  if (bootArgv.empty() || (bootArgv[1] != "wineboot" && !MakeSessionWatchPipes(session.prefix(), error))) {
    RemoveFolderRecursive(session.folder);
    return 0;
  }
  int info[2];
  if (::pipe2(info, O_CLOEXEC) != 0) {
    error = "Could not start the Wine session of " + session.folder + " (no pipe).";
    return 0;
  }
  const SeccompFilterFile filter(SessionPrograms(arch), SeccompTracing::Server);
  if (!filter.error().empty()) {
    ::close(info[0]);
    ::close(info[1]);
    error = filter.error();
    return 0;
  }
  SandboxSpec serverSpec = sandbox;
  serverSpec.infoFd = 3;  // the keeper gives the service the pipe as descriptor 3
  serverSpec.seccompFd = filter.fd() >= 0 ? 4 : -1;  // and the filter as descriptor 4
  serverSpec.tmpBytes = static_cast<unsigned long long>(CurrentProgramLimits().fileMb) * 1024 * 1024;
  KeeperSpec keeper;
  keeper.lockPath = session.lockPath();
  keeper.folder = session.folder;
  keeper.idleSeconds = ServerIdleSeconds();
  keeper.serviceArgv = SandboxedArgv(serverSpec, {WineServer(), "-f", "-p"});
  keeper.serviceInfoFd = info[1];
  keeper.serviceFilterFd = filter.fd();
  keeper.afterEnd = {"/bin/rm", "-rf", "--", session.folder, session.recordPath()};
  const bool started = StartServiceKeeper(keeper, error);
  ::close(info[1]);
  const int init = started ? ReadSandboxInit(info[0], kSessionStartStepMs) : 0;
  ::close(info[0]);
  if (init <= 0) {
    if (error.empty()) error = "The sandbox of the Wine session " + session.folder + " did not start.";
    return 0;
  }
  // The server is ready once it accepts connections; a program that came earlier would start a server of its own.
  for (int waited = 0; waited < kSessionStartStepMs; waited += 10) {
    const WineServerOf server = FindServer(session.prefix());
    if (server.pid > 0 && Accepts(server.socket)) break;
    if (!IsProcessRunning(init)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (FindServer(session.prefix()).pid <= 0) {
    error = "The Wine server of the session " + session.folder + " did not start.";
    return 0;
  }
  WriteFileBytes(session.recordPath(), SessionRecord(init, rootPrefix, use));
  // The watch must run for the session's guards to see what a program registers: a boot that did not end with 0
  // (a Wine start that failed for that one process) is tried once more, and a session without it is not used.
  const bool watched = bootArgv[1] != "wineboot";
  int exitCode = 1;
  for (int attempt = 0; attempt < (watched ? 2 : 1) && exitCode != 0; ++attempt) {
    ChildProcess boot;
    if (StartInSession(boot, init, sandbox, arch, bootArgv, nullptr, nullptr, {}, false, error)) {
      boot.CloseStdin();
      exitCode = boot.Drain(kSessionStartStepMs, kPollIntervalMs, {}, true,
                            {[](std::string_view) {}, [](std::string_view) {}}).exitCode;
    }
  }
  if (exitCode != 0 && watched) {
    error = "The Wine session " + session.folder + " could not start its watch " + bootArgv[1] + " (" +
            (error.empty() ? "exit code " + std::to_string(exitCode) : error) + ").";
    RemoveSession(session);
    return 0;
  }
  error.clear();
  WaitForSessionRest(init, SessionIdOf(FindServer(session.prefix()).pid));
  if (watched) {
    // What the session's processes hold at rest, against which what a program gave them is seen (see
    // session_holdings.h): the watch's second answer (its first ask may open what it keeps); a session whose watch
    // does not answer is not used.
    SessionHoldingsListing(session, init, error, kSessionStartStepMs);
    const std::string atRest = SessionHoldingsListing(session, init, error, kSessionStartStepMs);
    if (!ParseSessionHoldings(atRest).whole || !WriteFileBytes(HoldingsAtRestPath(session), atRest)) {
      error = "The Wine session " + session.folder + " could not list what its processes hold" +
              (error.empty() ? "." : ": " + error);
      RemoveSession(session);
      return 0;
    }
  }
  return init;
}

bool PrefixStarts(const std::string& prefix, ExeArch arch) {
  return RunInPrefix(prefix, {WineLoader(arch), "wineboot", "--help"}) == 0;
}

std::string PlacedConsoleLauncher(const std::string& rootPrefix, const std::string& viewPrefix, ExeArch arch,
                                  std::string& error) {
  const std::string built = ConsoleLauncherProgram(
      arch == ExeArch::Win32 ? "/usr/bin/i686-w64-mingw32-gcc" : "/usr/bin/x86_64-w64-mingw32-gcc",
      SessionWatchFolder(rootPrefix), error);
  if (built.empty()) return {};
  const std::string name = std::filesystem::path(built).filename().string();
  const std::string folder = rootPrefix + "/drive_c/velmaris";
  const std::string placed = folder + "/" + name;
  if (GetPathKind(placed) != PathKind::File) {
    const std::string own = placed + ".tmp-" + std::to_string(ProcessId());
    std::string reason;
    if (!MakeFolders(folder) || !CloneFile(built, own, reason) || !RenamePath(own, placed)) {
      RemoveFile(own);
      error = "Could not place the console launcher in " + placed + (reason.empty() ? "" : ": " + reason) + ".";
      return {};
    }
  }
  return viewPrefix + "/drive_c/velmaris/" + name;
}

}  // namespace exe_runner_detail

}  // namespace velmaris
