// The exe runner's Wine servers: their records, folders and locks, their start, end and search, whether one still
// accepts programs, the start gate a stopping process closes and the in-use lock of a prefix.

#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "platform/confinement/exe_runner_internal.h"
#include "platform/environment.h"

namespace velmaris {

using namespace exe_runner_detail;

namespace {

// Seconds a Wine server stays unused before its keeper ends it: a run's programs share one server, and
// EndExeRunnerServers ends it when the run is over; a run that is cut off leaves it for no longer than this.
// `VELMARIS_WINE_SERVER_IDLE_SECONDS` replaces it for tests.
constexpr int kServerIdleSeconds = 120;

// A program's exit code from 128 on: the process that waits for it outside the sandbox ends with 128 + the signal
// that killed it.
constexpr int kKilledBySignal = 128;
// How long the end of a session that killed its program may take to show, and how often it is looked for.
constexpr int kSessionEndWaitMs = 5000;
constexpr int kSessionEndPollMs = 20;

// How long a new server waits for the keeper of the one before to end (it ends that server within two grace times
// of 10 s, then its sweeper ends the server's processes).
constexpr int kKeeperEndWaitMs = 30000;

}  // namespace

namespace exe_runner_detail {

std::string InUseLockPath(const std::string& prefix) { return prefix + ".in-use"; }

}  // namespace exe_runner_detail

namespace {

/// The file that names the process id of the Wine server that a runner of this root started for the prefix.
std::string ServerRecordPath(const std::string& prefix) { return prefix + ".server"; }

/// The lock file that the keeper of the prefix's server (and its sweeper) holds exclusively while it lives.
std::string KeeperLockPath(const std::string& prefix) { return prefix + ".keeper"; }

}  // namespace

namespace exe_runner_detail {

std::string PrefixEntry(const std::string& prefix) { return "WINEPREFIX=" + prefix; }

}  // namespace exe_runner_detail

namespace {

/// True while the keeper of the prefix's server, or its sweeper, lives: a process holds the keeper lock.
bool KeeperLives(const std::string& prefix) {
  const int fd = OpenRegularFile(KeeperLockPath(prefix), O_RDONLY, 0);
  if (fd < 0) return false;
  int taken;
  while ((taken = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  ::close(fd);
  return taken != 0;
}

}  // namespace

namespace exe_runner_detail {

int ServerIdleSeconds() {
  const std::string seam = EnvironmentValue("VELMARIS_WINE_SERVER_IDLE_SECONDS");
  if (seam.empty() || seam.size() > 6 || seam.find_first_not_of("0123456789") != std::string::npos) {
    return kServerIdleSeconds;
  }
  return std::stoi(seam);
}

ServerFolderOf ServerFolder(const std::string& prefix) {
  ServerFolderOf where;
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0) return where;
  const std::string tmp = WineTempFolder(prefix);
  std::string named;
  ReadFileBytes(prefix + "/" + std::string(kServerBaseFile), named);
  while (!named.empty() && (named.back() == '\n' || named.back() == '\0')) named.pop_back();
  where.baseOfItsOwn = !named.empty() && named.find('/') == std::string::npos && named != "." && named != "..";
  char folder[64];
  std::snprintf(folder, sizeof folder, "/server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  // Wine serves a prefix only to its owner (a session's: the program user; the root prefix: velmaris's user).
  where.base = tmp + "/" + (where.baseOfItsOwn ? named : ".wine-" + std::to_string(st.st_uid));
  where.folder = where.base + folder;
  return where;
}

void RemoveServerFolder(const ServerFolderOf& where) {
  if (where.folder.empty()) return;
  RemoveFolderRecursive(where.folder);
  if (where.baseOfItsOwn) ::rmdir(where.base.c_str());
}

}  // namespace exe_runner_detail

namespace {

/// Waits until the prefix's server, asked to end, has ended (`wineserver -w` waits on its lock); false when it has
/// not ended in time.
bool WaitForServerEnd(const std::string& prefix) {
  const std::vector<std::string> environment = WineEnvironment(prefix);
  ChildProcess waiter;
  std::string error;
  if (!waiter.Start({WineServer(), "-w"}, "", error, &environment)) return false;
  waiter.CloseStdin();
  return waiter.Drain(kServerEndTimeoutMs, 0, {}).end == DrainEnd::Exited;
}

}  // namespace

namespace exe_runner_detail {

void EndServer(const std::string& prefix) {
  const ServerFolderOf where = ServerFolder(prefix);
  if (RunInPrefix(prefix, {WineServer(), "-k2"}) == 0 && !WaitForServerEnd(prefix)) {
    RunInPrefix(prefix, {WineServer(), "-k"});
  }
  RemoveServerFolder(where);
}

WineServerOf FindServer(const std::string& prefix) {
  WineServerOf server;
  const ServerFolderOf where = ServerFolder(prefix);
  if (where.folder.empty()) return server;
  const std::string& serverFolder = where.folder;
  const int fd = ::open((serverFolder + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return server;
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  const bool asked = ::fcntl(fd, F_GETLK, &query) == 0;
  ::close(fd);
  if (asked && query.l_type != F_UNLCK) server = {static_cast<int>(query.l_pid), serverFolder + "/socket"};
  return server;
}

bool Accepts(const std::string& socketPath) {
  // A socket path longer than a socket address holds (a deep TMPDIR) is reached through its folder's descriptor, as
  // Wine's own programs reach it from inside that folder.
  const size_t slash = socketPath.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : socketPath.substr(0, slash + 1);
  const int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno != ENOENT;
  const std::string shortPath = "/proc/self/fd/" + std::to_string(folder) + "/" + socketPath.substr(slash + 1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const bool fits = shortPath.size() < sizeof address.sun_path;
  if (fits) shortPath.copy(address.sun_path, shortPath.size());
  const int fd = fits ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1;
  if (fd < 0) {
    ::close(folder);
    return true;  // cannot tell
  }
  const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int reason = errno;
  ::close(fd);
  ::close(folder);
  return connected == 0 || (reason != ECONNREFUSED && reason != ENOENT);
}

bool SessionEndedUnder(const ProcessWatch& watch, const WineServerOf& server, int exitCode,
                       const std::string& sessionEntry) {
  const auto ended = [&] { return watch.Ended() || !Accepts(server.socket); };
  if (ended()) return true;
  const bool alone = exitCode == 0 &&
                     CountProcessesWithEntry(sessionEntry.c_str(), sessionEntry.size(), ::getpid()) <= 1;
  if (exitCode < kKilledBySignal && !alone) return false;
  for (int waited = 0; waited < kSessionEndWaitMs; waited += kSessionEndPollMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSessionEndPollMs));
    if (ended()) return true;
  }
  return false;
}

}  // namespace exe_runner_detail

namespace {

/// The server's record: its process id, then what its programs may write and read (or that they run unconfined).
std::string ServerRecord(int pid, const std::string& use) { return std::to_string(pid) + "\n" + use; }

}  // namespace

namespace exe_runner_detail {

bool StartSession(const std::string& prefix, ExeArch arch, const std::string& use, std::string& error) {
  // The keeper of the server before, and its sweeper, let go of the keeper lock once that server's processes have
  // ended; taken here, it passes to the new keeper.
  const std::string keeperLockPath = KeeperLockPath(prefix);
  const int keeperLock = OpenRegularFile(keeperLockPath, O_RDWR | O_CREAT, 0666);
  if (keeperLock < 0) {
    error = "Could not open the lock file " + keeperLockPath + ".";
    return false;
  }
  for (int waited = 0; ::flock(keeperLock, LOCK_EX | LOCK_NB) != 0; waited += kPollIntervalMs) {
    if (waited >= kKeeperEndWaitMs) {
      ::close(keeperLock);
      error = "The keeper of the Wine server of " + prefix + " did not end.";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  if (FindServer(prefix).pid > 0) EndServer(prefix);
  // What a server without a keeper left (its keeper killed with its sweeper, or a server Wine started by itself).
  const std::string entry = PrefixEntry(prefix);
  EndProcessesWithEntry(entry.c_str(), entry.size(), ::getpid());
  if (RunInPrefix(prefix, {WineServer(), "-p"}) != 0) {  // 2: a server already runs for it
    ::close(keeperLock);
    return true;
  }
  const WineServerOf server = FindServer(prefix);
  if (server.pid > 0) {
    const ServerFolderOf where = ServerFolder(prefix);
    KeeperSpec keeper;
    keeper.pid = server.pid;
    keeper.lockPath = InUseLockPath(prefix);
    keeper.folder = prefix;
    keeper.idleSeconds = ServerIdleSeconds();
    keeper.leftovers = where.folder;
    keeper.leftoversParent = where.baseOfItsOwn ? where.base : std::string();
    keeper.sweepEntry = entry;
    // A server whose keeper has ended is about to be swept: its record goes first, so no runner joins it.
    keeper.sweepRecord = ServerRecordPath(prefix);
    keeper.ownLockFd = keeperLock;
    const bool started = StartServiceKeeper(keeper, error);
    ::close(keeperLock);
    if (!started) {
      EndServer(prefix);
      EndProcessesWithEntry(entry.c_str(), entry.size(), ::getpid());
      error = "Could not start the Wine server of " + prefix + ": " + error;
      return false;
    }
    WriteFileBytes(ServerRecordPath(prefix), ServerRecord(server.pid, use));
  } else {
    ::close(keeperLock);
  }
  RunInPrefix(prefix, {WineLoader(arch), "wineboot", "--help"});
  return true;
}

bool ServerServes(const std::string& prefix, const std::string& use) {
  const int pid = FindServer(prefix).pid;
  std::string record;
  return pid > 0 && ReadFileBytes(ServerRecordPath(prefix), record) && record == ServerRecord(pid, use) &&
         KeeperLives(prefix);
}

StartGate& Gate() {
  static StartGate gate;
  return gate;
}

bool StartsClosed(std::string& error) {
  if (!Gate().closed) return false;
  error = "This run is stopping: no Wine program or session is started any more.";
  return true;
}

bool TakeToStart(InUseLock& inUse, const std::function<int()>& live, int& init) {
  for (int waited = 0; waited <= kServerChangeWaitMs; waited += kPollIntervalMs) {
    if (inUse.Exclusive(0)) return true;
    inUse.Shared();  // waits for a start going on
    init = live();
    if (init != 0) return true;
    inUse.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
  }
  return false;
}

GuardLastCommand EndServerWhenUnused(const std::string& prefix) {
  return {InUseLockPath(prefix), {WineServer(), "-k"}, WineEnvironment(prefix)};
}

}  // namespace exe_runner_detail

}  // namespace velmaris
