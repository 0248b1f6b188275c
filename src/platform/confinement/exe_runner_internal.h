#pragma once

// What the pieces of the exe runner share: exe_runner.cpp (the public functions and ExeRunner), wine_prefix.cpp,
// wine_server.cpp, wine_session.cpp and run_watches.cpp. Included only inside platform/confinement.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/confinement/exe_runner.h"
#include "platform/confinement/program_cgroup.h"
#include "platform/confinement/program_writes.h"
#include "platform/confinement/sandbox.h"
#include "platform/confinement/sandbox_join.h"
#include "platform/confinement/server_keeper.h"
#include "platform/confinement/session_processes.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_tree_guard.h"

namespace velmaris::exe_runner_detail {

constexpr int kPollIntervalMs = 100;
constexpr int kWriteMeasureMs = 250;  // the shortest time between two measures of what a program wrote

// How long a program waits for the programs of other folders to end before its prefix's server is started for it.
constexpr int kServerChangeWaitMs = 600000;

// How long a Wine server asked to end may take (it ends its session's processes and saves the registry).
constexpr int kServerEndTimeoutMs = 10000;

// How Wine's own lines begin when it could not start a program at all (a damaged prefix is one cause).
constexpr std::string_view kStartFailure = "Wine could not start the program: ";

// The file in which Debian's Wine names a prefix's server base folder under $TMPDIR.
constexpr std::string_view kServerBaseFile = "wineserver";

// The prefixes (wine_prefix.cpp).

std::string WineServer();

/// The folder Wine keeps its servers' sockets in for the prefixes beside `prefix` (its TMPDIR): a folder of the runner
/// folder, which the sandboxes of its server and programs share, and which goes with the runner folder.
std::string WineTempFolder(const std::string& prefix);

/// The Wine settings of a prefix, as NAME=value entries.
std::vector<std::string> WineSettings(const std::string& prefix);

/// A Wine setting of the runner that a user's run of the program lacks: it keeps Wine quiet and a crash from
/// waiting on the debugger, and only the checks' runs have it.
bool IsCheckSetting(const std::string& entry);

/// Why `entries` (a run's own NAME=value settings) cannot be set: a name that is not a plain one (a letter or
/// underscore, then letters, digits and underscores) or that the runner sets itself; empty when they can.
std::string RunEnvironmentRefusal(const std::vector<std::string>& entries);

/// `environment` with each of `entries` in place of the entry of the same name, or added after it.
void SetEntries(std::vector<std::string>& environment, const std::vector<std::string>& entries);

/// This process's environment with the Wine settings of a prefix in place of any it has.
std::vector<std::string> WineEnvironment(const std::string& prefix);

bool Within(const std::string& path, const std::string& folder);

bool MakeFolders(const std::string& path);

/// RunQuiet with the Wine settings of a prefix (and `extra`, NAME=value, when given).
int RunInPrefix(const std::string& prefix, const std::vector<std::string>& argv, const std::string& extra = {});

bool IsReady(const std::string& prefix);

/// The folder of the per-user prefixes; empty when the user has no absolute cache or home folder.
std::string UserPrefixesFolder();

/// Copies one file as a reflink where the file system offers one (the copy shares blocks until either side is
/// written), else byte for byte; the copy never shares its inode with the source. On failure `reason` says why.
bool CloneFile(const std::filesystem::path& from, const std::filesystem::path& to, std::string& reason);

/// Copies a prefix: every file is a copy of its own (a program may write any of them), symbolic links stay links.
/// On failure `reason` names the file that could not be copied and why.
bool CopyPrefix(const std::string& from, const std::string& to, std::string& reason);

/// What to add to a message about a prefix that could not be made: the full disk named where a write found no
/// room, and when the disk that holds it has less room than `model` (the prefix it copies; none: one being
/// initialised) takes, how much it has.
std::string FreeSpaceNote(const std::string& prefix, const std::string& model = {});

/// The initialised per-user prefix of an architecture, made once under a lock (again with `remake`, when copies
/// of it cannot start programs); false when there is no cache folder or it cannot be made.
bool EnsureUserPrefix(ExeArch arch, std::string& folder, bool remake = false);

/// The runner folder's prefix of an architecture: a copy of the per-user prefix, else (no per-user prefix can be
/// had) initialised in place. A prefix that still shares its files with the per-user prefix is copied again. With
/// `remake`, the prefix is made again whatever its state. A copy that fails (a full disk) is not followed by an
/// initialisation in place, which would need the same room; a failed one leaves no half-made prefix behind.
bool EnsureRunPrefix(const std::string& prefix, ExeArch arch, std::string& error, bool remake = false);

// The Wine servers (wine_server.cpp).

/// The lock file that every runner of a prefix holds shared while it may use the prefix's server.
std::string InUseLockPath(const std::string& prefix);

/// The entry in the environment of every Wine process of the prefix (the server, its session, the programs).
std::string PrefixEntry(const std::string& prefix);

int ServerIdleSeconds();

/// Where a prefix's Wine server keeps its lock and socket: `<base>/server-<device>-<inode>` (device and inode of the
/// prefix in hexadecimal), where the base is the prefix's Wine temporary folder joined with the folder named in the
/// prefix's `wineserver` file (Debian's Wine makes one per prefix), else with `.wine-<uid>`. Empty when the prefix is gone.
struct ServerFolderOf {
  std::string base;
  std::string folder;
  bool baseOfItsOwn = false;  // the base is the prefix's own (named in its file), not every prefix's
};

ServerFolderOf ServerFolder(const std::string& prefix);

/// Removes what an ended server left in the temporary folder: its own folder, and the prefix's base folder once
/// it is empty (only this prefix's servers use it: a copied prefix names none, so its first server makes its own).
void RemoveServerFolder(const ServerFolderOf& where);

/// Ends the prefix's Wine server, if one runs, and waits until it has ended. `wineserver -k` would look for the
/// end in growing pauses (50 ms, 100 ms, ...) and come back up to a quarter of a second after it; so the server is
/// sent what -k sends it first (SIGINT, `-k2`) and `wineserver -w` waits on the server's lock. A server that has
/// not ended in time gets `-k`, which kills it in the end.
void EndServer(const std::string& prefix);

/// The Wine server that runs for a prefix: its process id (0 when none runs) and its master socket, which refuses
/// connections from the moment the server begins to end (before it ends its programs).
struct WineServerOf {
  int pid = 0;
  std::string socket;
};

/// A server holds a write lock on `lock` in its folder (ServerFolder) beside its socket.
WineServerOf FindServer(const std::string& prefix);

/// False once nothing accepts connections on the Unix socket (closed, or its file gone).
bool Accepts(const std::string& socketPath);

/// Whether the program's Wine server, or its session's first process, ended while the program ran. A program whose
/// server went away ends as if it had returned 0 (Wine ends a client that loses its server with status 0). A server
/// that ends on its own closes its socket first, then ends its programs, then itself, so a server that is gone or no
/// longer accepts connections when the program has ended tells the two apart. A server told to end
/// (`wineserver -k`) ends every process of its session at once and keeps its socket two seconds more; a program
/// that the end of its session killed (that, the session's pid namespace torn down, or the sweep of an unconfined
/// prefix's processes after its keeper ended) ends with 128 + the signal, possibly a moment before the end of the
/// server or of the session's first process shows. For such an exit code, and for 0 when no process of the session
/// (`sessionEntry`, its WINEPREFIX) but the server is left (a live session keeps its system processes), that end is
/// awaited a short while, so the program is never judged by its own code.
bool SessionEndedUnder(const ProcessWatch& watch, const WineServerOf& server, int exitCode,
                       const std::string& sessionEntry);

/// Starts the prefix's Wine server for programs of one kind (`use`, ExeRunner::UseOf) and boots the new session at
/// once with quiet standard handles; a server that runs for the prefix is ended first. Otherwise the session's first
/// program would start wineboot, and the system processes it starts (services, device and plug-and-play managers)
/// would keep that program's output pipes open until the server ends. The first Wine program of a session boots it
/// (`wineboot --init`) before it runs itself, so the program that boots here only prints wineboot's help;
/// `wineboot -i` would run the whole initialisation a second time.
/// The server stays until its keeper ends it (unused for ServerIdleSeconds, or its prefix folder gone) or the run
/// ends it; it has no deadline of its own. A confined server runs in the sandbox of its programs: it opens, creates
/// and removes files on their behalf. The caller holds the prefix's in-use lock exclusively. False with `error`
/// when the server was started but its keeper could not be (the server is ended again).
bool StartSession(const std::string& prefix, ExeArch arch, const std::string& use, std::string& error);

/// True when the server that runs for the prefix is the one a runner of this root started for programs of `use`
/// and its keeper lives (a server whose keeper was killed is ended and started again with a keeper).
bool ServerServes(const std::string& prefix, const std::string& use);

/// Session starts against a stop of this process: each start holds `starting` shared; once `closed`, nothing starts.
struct StartGate {
  std::shared_timed_mutex starting;
  std::atomic<bool> closed{false};
};

StartGate& Gate();

/// True, with the reason in `error`, once this process is being stopped.
bool StartsClosed(std::string& error);

/// The prefix's in-use lock, held shared while a program runs and exclusively while its server is changed.
class InUseLock {
 public:
  explicit InUseLock(const std::string& prefix) : fd_(OpenRegularFile(InUseLockPath(prefix), O_RDWR | O_CREAT, 0666)) {}
  ~InUseLock() {
    MarkLockUsed(fd_);  // the server's keeper counts its idle time from here
    if (fd_ >= 0) ::close(fd_);
  }
  InUseLock(const InUseLock&) = delete;
  InUseLock& operator=(const InUseLock&) = delete;

  void Shared() { Take(LOCK_SH); }
  /// Waits at most `ms` for the other users to let go; false when they did not.
  bool Exclusive(int ms) {
    for (int waited = 0; fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0; waited += kPollIntervalMs) {
      if (waited >= ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    }
    return true;
  }
  void Release() { Take(LOCK_UN); }

 private:
  void Take(int operation) {
    while (fd_ >= 0 && ::flock(fd_, operation) != 0 && errno == EINTR) {
    }
  }
  int fd_;
};

/// Takes the lock alone to start the session, waiting at most kServerChangeWaitMs for its other users; a run beside
/// this one that started the session meanwhile (`live` gives its first process) ends the wait with the lock held
/// shared and that process in `init`. False when neither came.
bool TakeToStart(InUseLock& inUse, const std::function<int()>& live, int& init);

/// The guard's last command: end the prefix's Wine server when the runner died and no other runner uses it.
GuardLastCommand EndServerWhenUnused(const std::string& prefix);

// The Wine sessions (wine_session.cpp).

/// A Wine session of confined programs: one sandbox (user, PID, mount, IPC, UTS, network and cgroup namespaces of its
/// own) whose first process is the Wine server; the session's system processes and every program it serves join its
/// user and PID namespaces (the server signals and inspects its clients by their process ids), each program in a
/// mount namespace of its own with the same view of the files. The session's prefix is made afresh from the root's
/// prefix when the session starts: the registry, `dosdevices` and the users' folders are copies of the session's
/// own, the rest of drive C: is the root's prefix, read-only; so nothing a program writes into the prefix reaches
/// another session. A session serves the programs of one working and program folder (`use`); the root's prefix
/// is never written by a confined program. When the session's first process ends (its server killed, its keeper
/// gone, the keeper ending it), the kernel ends every process of the session.
struct WineSession {
  std::string folder;  // <runner>/s/<arch><key>: p (the prefix), u (users), w (Windows temp), tmp (TMPDIR)
  std::string prefix() const { return folder + "/p"; }
  std::string tmp() const { return WineTempFolder(prefix()); }
  std::string lockPath() const { return folder + ".in-use"; }
  std::string recordPath() const { return folder + ".session"; }
};

/// What the confined programs of a session share: their working folder and their own folder.
std::string ConfinedUse(const std::string& workingFolder, const std::string& exeFolder);

/// The folder of the read-only copies of the programs that run in `workingFolder` (see RunnableCopy): one per
/// working folder, so the programs of a folder keep sharing one session whatever their builds.
std::string ProgramCopiesFolder(const std::string& runnerFolder, const std::string& workingFolder);

/// The folder a confined program of `exePath` run in `workingFolder` runs from: its own, or the folder of its
/// read-only copies when it lies in the working folder (RunnableCopy).
std::string RunFolderOf(const std::string& runnerFolder, const std::string& exePath, const std::string& workingFolder);

/// A program that lies in its own writable working folder could rewrite the file it was started from: it runs from
/// a copy instead, `<copies>/<content key>/<name>`, in a folder the sandbox shows read-only. The copy is made once per
/// content (a later run of the same bytes takes it as it is); the copies of earlier contents of the same name are
/// removed. `runPath` gets the copy's path; false with `error` when the program cannot be read (a link, a pipe) or
/// copied.
bool RunnableCopy(const std::string& copies, const std::string& exePath, std::string& runPath, std::string& error);

/// The session of the programs of `use` on the root prefix of `arch`.
WineSession SessionOf(const std::string& rootPrefix, ExeArch arch, const std::string& use);

/// The first process of the session when it runs, serves `use` with the root prefix's drive of now and its server
/// accepts programs; else 0.
int LiveSession(const WineSession& session, const std::string& rootPrefix, const std::string& use);

/// Ends the session's processes (its first process, whose end ends the rest) and waits for their end.
void EndSessionProcesses(const WineSession& session);

/// Ends the session and removes its folder and record.
void RemoveSession(const WineSession& session);

/// The sandbox of the session's processes: the session's prefix view, its TMPDIR, the program's working folder
/// (writable) and folder (read-only), Wine's folder, and the Wine settings.
SandboxSpec SessionSandbox(const WineSession& session, const std::string& rootPrefix, const std::string& workingFolder,
                           const std::string& exeFolder);

/// The session's program `argv` started in the session's sandbox (a session of `arch`) as `child`, with
/// `environment` beside the session's. With `limits`, the program gets them, its memory and process limits in
/// `group` where that one was made, and a /dev/shm and IPC namespace of its own (SandboxJoin::sharedMemoryBytes)
/// with `ownSharedMemory`.
bool StartInSession(ChildProcess& child, int init, const SandboxSpec& sandbox, ExeArch arch,
                    const std::vector<std::string>& argv, const ProgramLimits* limits, const ProgramCgroup* group,
                    const std::vector<std::string>& environment, bool ownSharedMemory, std::string& error);

/// What the session's processes hold beyond what they held at rest, once a program's run has ended (see
/// HoldingsGrown); empty when nothing.
std::string SessionHoldingsGrown(const WineSession& session, int init);

/// Starts the session of `use`: its folder made afresh, its Wine server as the first process of its sandbox, kept
/// by a keeper whose end ends it, then booted by a first program with quiet handles (see StartSession), the session
/// watch (SessionBootArgv), and given the time to come to rest (WaitForSessionRest). The
/// caller holds the session's lock exclusively. The session's first process id, or 0 with `error`.
int StartConfinedSession(const WineSession& session, const std::string& rootPrefix, ExeArch arch,
                         const std::string& use, const SandboxSpec& sandbox, std::string& error);

/// True when the prefix starts a Wine program: the session's boot program runs and ends with exit code 0.
bool PrefixStarts(const std::string& prefix, ExeArch arch);

/// The console launcher of `arch` (built first when needed) placed in the root prefix's drive C:, which every session
/// of the prefix shows read-only, so that no program can change it; its path as the prefix `viewPrefix` (the one the
/// program's Wine sees) shows it, or empty with `error`.
std::string PlacedConsoleLauncher(const std::string& rootPrefix, const std::string& viewPrefix, ExeArch arch,
                                  std::string& error);

// What a run is judged by (run_watches.cpp).

/// The failure of a run after which the session's Wine server had a thread it did not have before: code the program
/// put into the server, which would serve (and could change) every later program of the session. The session is
/// ended with the run.
std::string ServerChangedReason(const std::string& threads);

/// The session's profile and Windows temporary folders, with the time from which a change in them counts.
struct ProfileFolders {
  std::vector<std::string> folders;
  timespec start{};
  explicit ProfileFolders(std::vector<std::string> of) : folders(std::move(of)) {
    // The file systems stamp changes with the coarse clock; a start read from the fine one could lie after the stamp
    // of a change made just after it.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
  }
};

/// True when the program wrote, removed or renamed anything in the session's profile or Windows temporary folders
/// since its start, or they cannot be read (a folder that is not there has nothing of it).
bool ProfileChanged(const ProfileFolders& profile);

/// The prefix a sandbox's Wine settings name (its WINEPREFIX); empty when they name none.
std::string WinePrefixOf(const SandboxSpec& sandbox);

/// What Wine's own lines in a run's error output say went wrong, for a run that ended with `exitCode`. A program
/// shares its error output with Wine, so a line like Wine's may be the program's own: a run that ended with exit
/// code 0 ran to its own end, and Wine ends a start that fails before the program prints anything.
std::string WineFailureOf(const ExeRunResult& run, int exitCode);

/// The output of a run's first attempt, which is made again when Wine could not start the program: standard output
/// goes to the caller at once, error output only from the program's first standard output or the attempt's end on,
/// so that Wine's line about a start that is then retried never reaches the caller before the retried run's output.
class FirstAttemptOutput {
 public:
  explicit FirstAttemptOutput(const ExeRunOutput& caller) : caller_(caller) {
    streamed_.limit = caller.limit;
    streamed_.inputHeldOpen = caller.inputHeldOpen;
    streamed_.input = caller.input;
    streamed_.consoleInput = caller.consoleInput;
    streamed_.plainEnvironment = caller.plainEnvironment;
    streamed_.environment = caller.environment;
    streamed_.userConsole = caller.userConsole;
    streamed_.leftProcessWaitMs = caller.leftProcessWaitMs;
    if (caller_.onOut) {
      streamed_.onOut = [this](std::string_view bytes) {
        Release();
        caller_.onOut(bytes);
      };
    }
    if (caller_.onErr) {
      streamed_.onErr = [this](std::string_view bytes) {
        if (released_) {
          caller_.onErr(bytes);
        } else {
          held_.append(bytes);
        }
      };
    }
  }
  FirstAttemptOutput(const FirstAttemptOutput&) = delete;
  FirstAttemptOutput& operator=(const FirstAttemptOutput&) = delete;

  const ExeRunOutput& streamed() const { return streamed_; }
  /// Passes on what was held; from here on everything goes to the caller at once.
  void Release() {
    if (released_) return;
    released_ = true;
    if (!held_.empty()) caller_.onErr(held_);
    held_.clear();
  }
  /// Forgets what was held: the attempt is made again.
  void Drop() {
    held_.clear();
    released_ = true;
  }

 private:
  const ExeRunOutput& caller_;
  ExeRunOutput streamed_;
  std::string held_;
  bool released_ = false;
};

/// The bound on what a running program writes in total: measured while it runs (at most every kWriteMeasureMs, and
/// no more than a tenth of the time, however many files it made) and once more after it ended; between measures the
/// room watch's thread holds a fast writer close to its bound (see RoomWatch), ending the tree itself.
class WriteWatch {
 public:
  WriteWatch(const ProgramWrites& writes, const std::string& workingFolder, const WriteBound& bound,
             ProcessTreeGuard& guard)
      : writes_(writes),
        workingFolder_(workingFolder),
        bound_(bound),
        room_(writes, workingFolder, bound, guard),
        next_(std::chrono::steady_clock::now()) {}

  /// True once the program is beyond its bound (the first time only: the caller ends it).
  bool Tick() {
    if (over_) return false;
    if (TakenByRoom()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    Take();
    const auto took = std::chrono::steady_clock::now() - now;
    next_ = now + std::max<std::chrono::steady_clock::duration>(std::chrono::milliseconds(kWriteMeasureMs), took * 10);
    return over_;
  }
  /// After the program ended: true when it went beyond its bound.
  bool Final() {
    room_.Stop();
    if (!over_ && !TakenByRoom()) Take();
    return over_;
  }
  std::string Reason() const { return WriteLimitReason(bound_, measure_); }
  /// True when the program was ended for a disk that others filled (see DiskFilledByOthers).
  bool FilledByOthers() const { return over_ && DiskFilledByOthers(bound_, measure_); }

 private:
  /// True (with its measure taken over) when the room watch ended the program.
  bool TakenByRoom() {
    if (!room_.Ended()) return false;
    measure_ = room_.Found();
    over_ = true;
    return true;
  }
  void Take() {
    measure_ = writes_.Measure(bound_.bytes);
    const int64_t free = FreeBytesOf(workingFolder_);
    measure_.diskLow = free >= 0 && static_cast<uint64_t>(free) < bound_.floorBytes;
    over_ = ExceedsWriteBound(bound_, measure_);
  }

  const ProgramWrites& writes_;
  std::string workingFolder_;
  WriteBound bound_;
  RoomWatch room_;
  std::chrono::steady_clock::time_point next_;
  WrittenMeasure measure_;
  bool over_ = false;
};

/// Puts the processes of the session of `init` that were not there before the program started (`before`) and carry
/// no run's mark under its limits, each once (`limited` keeps the ones looked at, by their ids in the session).
void LimitStartedProcesses(int init, const std::vector<SessionProcess>& before, const ProgramLimits& limits,
                           const ProgramCgroup* group, std::vector<int>& limited);

/// A program's own /dev/shm (SandboxJoin::sharedMemoryBytes), seen from outside through the process that waits for
/// the program (`waiter`, in the program's mount namespace): held open from the first look that finds it mounted,
/// so that how full it is can still be read once the program has ended.
class SharedMemoryWatch {
 public:
  explicit SharedMemoryWatch(int waiter) : waiter_(waiter) {}
  ~SharedMemoryWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  SharedMemoryWatch(const SharedMemoryWatch&) = delete;
  SharedMemoryWatch& operator=(const SharedMemoryWatch&) = delete;

  /// True once it is full, of bytes or of files (the first time only: the caller ends the program).
  bool Tick() {
    if (full_) return false;
    Look();
    return full_;
  }
  /// After the program ended: true when it was full.
  bool Final() {
    if (!full_) Look();
    return full_;
  }
  bool byFiles() const { return byFiles_; }

 private:
  void Look() {
    if (fd_ < 0) Pin();
    struct statfs fs {};
    if (fd_ < 0 || ::fstatfs(fd_, &fs) != 0) return;
    byFiles_ = fs.f_ffree == 0;
    full_ = fs.f_bfree == 0 || byFiles_;
  }
  /// Opens the program's /dev/shm once the waiting process has mounted it: in a mount namespace of its own (not this
  /// process's nor the session's), a file system of its own below /dev.
  void Pin() {
    const std::string root = "/proc/" + std::to_string(waiter_) + "/root";
    struct stat dev {}, shm {}, own {}, its {};
    if (waiter_ <= 0 || ::stat("/proc/self/ns/mnt", &own) != 0 ||
        ::stat(("/proc/" + std::to_string(waiter_) + "/ns/mnt").c_str(), &its) != 0 || own.st_ino == its.st_ino ||
        ::stat((root + "/dev").c_str(), &dev) != 0 || ::stat((root + "/dev/shm").c_str(), &shm) != 0 ||
        dev.st_dev == shm.st_dev) {
      return;
    }
    const int fd = ::open((root + "/dev/shm").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != shm.st_dev)) {
      ::close(fd);
      return;
    }
    fd_ = fd;
  }

  int waiter_;
  int fd_ = -1;
  bool full_ = false;
  bool byFiles_ = false;
};

/// The processes a program left running when it ended, and what they printed after.
struct LeftProcesses {
  std::vector<std::string> names;
  std::string output;
};

/// The processes of the run's tree (`guard`) that still run now that the program ended, Wine's console host aside:
/// each named, waited for at most `waitMs` while what they print on the run's output pipes (`outFd`, `errFd`, copies
/// the caller keeps) is read. The console's share is read by the caller.
LeftProcesses AwaitLeftProcesses(const ProcessTreeGuard& guard, int outFd, int errFd, int waitMs, size_t limit);

/// Waits at most `waitMs` for the run's console host to end by itself once only Wine's own processes are left in the
/// run's tree (`guard`): it writes what its screen still holds to the terminal as it ends, which ending the tree
/// could cut off. Returns at once while a process of the program still holds the console.
void AwaitConsoleHostEnd(const ProcessTreeGuard& guard, int waitMs);

}  // namespace velmaris::exe_runner_detail
