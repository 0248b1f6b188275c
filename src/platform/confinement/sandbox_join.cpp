#include "platform/confinement/sandbox_join.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/nsfs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process_tree_guard.h"
#include "platform/confinement/program_user.h"
#include "platform/confinement/seccomp_filter.h"

namespace velmaris {
namespace {

constexpr int kStartFailedCode = 127;

/// The inode of the namespace an open namespace descriptor refers to; 0 when it cannot be read.
unsigned long long NamespaceInode(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

unsigned long long OwnNamespaceInode(const char* kind) {
  const int fd = ::open((std::string("/proc/self/ns/") + kind).c_str(), O_RDONLY | O_CLOEXEC);
  const unsigned long long inode = NamespaceInode(fd);
  if (fd >= 0) ::close(fd);
  return inode;
}

/// Open namespace descriptors, closed with the object.
class NamespaceFds {
 public:
  NamespaceFds() = default;
  ~NamespaceFds() {
    for (const int fd : fds_) ::close(fd);
  }
  NamespaceFds(const NamespaceFds&) = delete;
  NamespaceFds& operator=(const NamespaceFds&) = delete;
  void Add(int fd) { fds_.push_back(fd); }
  const std::vector<int>& fds() const { return fds_; }

 private:
  std::vector<int> fds_;
};

/// Everything the forked process needs, made before the fork: it may only make system calls.
struct JoinPlan {
  std::vector<int> namespaces;  // entered by the process that waits, in this order
  std::vector<int> programNamespaces;  // entered by the program once it is in its control group
  std::vector<int> group;       // the cgroup.procs files of the program's control group
  std::string folder;
  std::vector<std::string> argvText;
  std::vector<std::string> environmentText;
  std::vector<char*> argv;
  std::vector<char*> environment;
  std::vector<ResourceLimit> limits;
  std::string sharedMemoryOptions;  // the mount options of the program's own /dev/shm; empty: none of its own
  std::vector<std::string> readOnly;  // folders shown read-only in the program's own mount namespace
  std::vector<sock_filter> filter;
  int lastCapability = CAP_LAST_CAP;
  long programUser = -1;  // the host id the program takes (program_user.h); -1: it keeps this process's
  pid_t parent = 0;  // when set, the process that waits ends with the thread of this process that forked it
};

/// Writes "velmaris: <what> failed inside the sandbox (error N)." to the standard error and ends the process.
[[noreturn]] void Fail(const char* what, int error) {
  char number[16];
  int at = sizeof number;
  unsigned value = static_cast<unsigned>(error);
  do {
    number[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && at > 0);
  constexpr const char kStart[] = "velmaris: the program could not enter its sandbox: ";
  constexpr const char kMiddle[] = " failed (error ";
  constexpr const char kEnd[] = ").\n";
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, kStart, sizeof kStart - 1);
  ignored = ::write(STDERR_FILENO, what, std::strlen(what));
  ignored = ::write(STDERR_FILENO, kMiddle, sizeof kMiddle - 1);
  ignored = ::write(STDERR_FILENO, number + at, sizeof number - static_cast<size_t>(at));
  ignored = ::write(STDERR_FILENO, kEnd, sizeof kEnd - 1);
  ::_exit(kStartFailedCode);
}

/// Sets `limits` on this process. Async-signal-safe.
void SetLimits(const std::vector<ResourceLimit>& limits) {
  for (const ResourceLimit& limit : limits) {
    const rlimit value{limit.soft, limit.hard};
    if (::setrlimit(limit.resource, &value) != 0) Fail("setting a limit", errno);
  }
}

/// Asks for SIGKILL when the thread that forked this process ends, and ends at once when `parent` is already gone
/// (the request would then never fire). Async-signal-safe.
void EndWithStarter(pid_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != parent) ::_exit(kStartFailedCode);
}

/// Drops every capability: the bounding set (so no later program gains one, also as root of the namespace), then,
/// with `programUser` (not -1), takes that host id, then drops the ambient set and the rest.
void DropCapabilities(int lastCapability, long programUser) {
  for (int capability = 0; capability <= lastCapability; ++capability) {
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL) Fail("dropping capabilities", errno);
  }
  if (programUser >= 0) {
    if (const int error = BecomeProgramUser(static_cast<unsigned>(programUser)); error != 0) {
      Fail("taking the programs' user", error);
    }
  }
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, data) != 0) Fail("dropping capabilities", errno);
}

/// The attributes of a Landlock ruleset up to its scopes (kernel ABI 6; the system's header may be older).
struct LandlockRulesetAttributes {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
  uint64_t scoped = 0;
};
constexpr uint64_t kLandlockScopeSignal = 1U << 1;  // LANDLOCK_SCOPE_SIGNAL
constexpr int kLandlockSignalAbi = 6;

/// Puts the program into a Landlock domain of its own, for what Landlock holds of other processes: a process of a
/// domain can trace, read or write the memory of (/proc/<pid>/mem, process_vm_*), or take descriptors from, only the
/// processes of its own domain and those nested in it; where the kernel scopes signals (Landlock ABI 6), it signals
/// only those too. So the program reaches none of its session's other processes (the Wine server, the session's
/// system processes, another program) by any way the kernel checks as tracing, nor stops or ends one (a Wine server
/// stopped by one program would leave the next one to time out), while the server, in no domain, still traces and
/// signals the program. The domain refuses nothing else a program does (making block devices, which it may not
/// anyway). A kernel without Landlock leaves the program without it (the system call filter still refuses ptrace and
/// process_vm_*). Async-signal-safe.
void OwnLandlockDomain() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 0) {
    if (errno == ENOSYS || errno == EOPNOTSUPP) return;
    Fail("a Landlock domain of its own", errno);
  }
  LandlockRulesetAttributes attributes;
  attributes.handledAccessFs = LANDLOCK_ACCESS_FS_MAKE_BLOCK;
  if (abi >= kLandlockSignalAbi) attributes.scoped = kLandlockScopeSignal;
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
  if (ruleset < 0) Fail("a Landlock domain of its own", errno);
  const long restricted = ::syscall(SYS_landlock_restrict_self, static_cast<int>(ruleset), 0);
  const int error = errno;
  ::close(static_cast<int>(ruleset));
  if (restricted != 0) Fail("a Landlock domain of its own", error);
}

/// The program's side: a new session, its limits, no capability, no new privileges, the filter, then the program.
[[noreturn]] void StartProgram(const JoinPlan& plan) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);  // it ends with the process that waits for it
  // Into the control group while this process still sees the host's cgroups (the sandbox's cgroup namespace
  // would hide the group), then the rest of the sandbox's namespaces.
  if (const int error = ProgramCgroup::JoinFromChild(plan.group.data(), plan.group.size()); error != 0) {
    Fail("entering the control group", error);
  }
  for (const int fd : plan.programNamespaces) {
    if (::setns(fd, 0) != 0) Fail("joining a namespace", errno);
  }
  if (::setsid() < 0) Fail("setsid", errno);
  SetLimits(plan.limits);
  if (!plan.folder.empty() && ::chdir(plan.folder.c_str()) != 0) Fail("entering the working folder", errno);
  DropCapabilities(plan.lastCapability, plan.programUser);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("no_new_privs", errno);
  OwnLandlockDomain();
  if (!plan.filter.empty()) {
    const sock_fprog program{static_cast<unsigned short>(plan.filter.size()),
                             const_cast<sock_filter*>(plan.filter.data())};
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) Fail("the system call filter", errno);
  }
  ::execve(plan.argv[0], plan.argv.data(), plan.environment.data());
  Fail("starting the program", errno);
}

/// A mount namespace and an IPC namespace of the program's own (still with the sandbox's capabilities, before
/// the program is forked), with a small file system in memory on /dev/shm: what the program keeps there, and its
/// System V and POSIX segments, go with its last process, and the size bounds them.
void OwnSharedMemory(const char* options) {
  if (::unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0) Fail("a shared memory of its own", errno);
  // Nothing mounted here reaches the session's other processes.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("a shared memory of its own", errno);
  if (::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
    Fail("a shared memory of its own", errno);
  }
  // A shared mapping of /dev/zero is anonymous shared memory, which the system call filter refuses otherwise: the
  // program's /dev/zero is its /dev/null (it reads nothing, maps nothing).
  if (::mount("/dev/null", "/dev/zero", nullptr, MS_BIND, nullptr) != 0 && errno != ENOENT) {
    Fail("a shared memory of its own", errno);
  }
}

/// Shows `folder` read-only in this process's own mount namespace, what is mounted below it as it is: a bind of the
/// folder's tree onto itself, whose top is then made read-only. The flags a remount may not drop in a user namespace
/// (those of the mount the folder lies on) are kept. A folder that is not there is left alone.
void ShowReadOnly(const char* folder) {
  struct statvfs flags {};
  if (::statvfs(folder, &flags) != 0) {
    if (errno == ENOENT) return;
    Fail("a read-only view of the session's setup", errno);
  }
  unsigned long kept = 0;
  if ((flags.f_flag & ST_NOSUID) != 0) kept |= MS_NOSUID;
  if ((flags.f_flag & ST_NODEV) != 0) kept |= MS_NODEV;
  if ((flags.f_flag & ST_NOEXEC) != 0) kept |= MS_NOEXEC;
  if ((flags.f_flag & ST_NOATIME) != 0) kept |= MS_NOATIME;
  if ((flags.f_flag & ST_NODIRATIME) != 0) kept |= MS_NODIRATIME;
  if ((flags.f_flag & ST_RELATIME) != 0) kept |= MS_RELATIME;
  if (::mount(folder, folder, nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      ::mount(nullptr, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept, nullptr) != 0) {
    Fail("a read-only view of the session's setup", errno);
  }
}

/// Ends this process by `signal`, as the program it waited for ended, so that whoever waits for this one sees the
/// signal too (not an exit code a program may also choose); without a core file. Async-signal-safe.
[[noreturn]] void EndBySignal(int signal) {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(signal, &defaults, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::kill(::getpid(), signal);
  ::_exit(128 + signal);  // a signal that does not end a process
}

/// The forked process: enters the namespaces, starts the program in them and ends with its code.
[[noreturn]] void JoinAndWait(const JoinPlan& plan) {
  if (plan.parent != 0) EndWithStarter(plan.parent);
  for (const int fd : plan.namespaces) {
    if (::setns(fd, 0) != 0) Fail("joining a namespace", errno);
  }
  if (!plan.sharedMemoryOptions.empty()) {
    OwnSharedMemory(plan.sharedMemoryOptions.c_str());
    for (const std::string& folder : plan.readOnly) ShowReadOnly(folder.c_str());
  }
  const pid_t program = ::fork();  // the first process to start in the joined PID namespace
  if (program < 0) Fail("fork", errno);
  if (program == 0) StartProgram(plan);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::close(fd);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) ::_exit(kStartFailedCode);
  }
  if (WIFSIGNALED(status)) EndBySignal(WTERMSIG(status));
  ::_exit(WEXITSTATUS(status));
}

int LastCapability() {
  std::string text;
  ReadFileBytes("/proc/sys/kernel/cap_last_cap", text);
  const int value = std::atoi(text.c_str());
  return value > 0 && value < 64 ? value : CAP_LAST_CAP;
}

/// The rlimits of a program: file size and processor time, and memory and processes unless a control group holds
/// them (an allocation past RLIMIT_DATA just fails, and RLIMIT_NPROC counts every process of the session's user).
constexpr unsigned long long kMb = 1024ULL * 1024;

std::vector<ResourceLimit> Rlimits(const ProgramLimits& limits, bool grouped) {
  // The processor time's hard limit comes a little after the soft one, whose signal ends the program first.
  std::vector<ResourceLimit> rlimits = {{RLIMIT_FSIZE, limits.fileMb * kMb, limits.fileMb * kMb},
                                        {RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 5ULL}};
  if (!grouped) {
    rlimits.push_back({RLIMIT_DATA, limits.memoryMb * kMb, limits.memoryMb * kMb});
    rlimits.push_back({RLIMIT_NPROC, limits.processes, limits.processes});
  }
  return rlimits;
}

/// argv[0] as a path: searched on this process's PATH when it holds no "/"; empty when not found.
std::string ProgramPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = EnvironmentValue("PATH");
  if (path.empty()) path = "/usr/bin:/bin";
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

/// Opens the namespaces of `init` in the order they are entered: the outermost user namespace below this process's
/// own (whose capabilities let the others be joined), the mount, PID, IPC, UTS and network namespaces, then (by the
/// program) the cgroup namespace and the user namespace `init` runs in when it is another. False when `init` is gone.
bool OpenNamespaces(int init, NamespaceFds& fds, size_t& programFirst) {
  const std::string base = "/proc/" + std::to_string(init) + "/ns/";
  const int outer = OutermostUserNamespace(init);
  if (outer < 0) return false;
  const unsigned long long outerInode = NamespaceInode(outer);
  if (outerInode == OwnNamespaceInode("user")) {
    ::close(outer);
  } else {
    fds.Add(outer);
  }
  for (const char* kind : {"mnt", "pid", "ipc", "uts", "net", "cgroup"}) {
    const int fd = ::open((base + kind).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (std::string_view(kind) == "cgroup") programFirst = fds.fds().size();
    fds.Add(fd);
  }
  const int inner = ::open((base + "user").c_str(), O_RDONLY | O_CLOEXEC);
  if (inner < 0) return false;
  if (NamespaceInode(inner) == outerInode) {
    ::close(inner);
  } else {
    fds.Add(inner);
  }
  return true;
}

/// What a bounded start needs, made before the fork.
struct BoundedStartPlan {
  std::string path;
  std::vector<std::string> argvText;
  std::vector<std::string> environmentText;
  std::vector<char*> argv;
  std::vector<char*> environment;
  std::vector<ResourceLimit> limits;
  std::vector<int> kept;
  pid_t parent = 0;
};

/// The program's process of a bounded start: ends with `parent`, takes its limits and starts the program.
[[noreturn]] void StartBoundedProgram(const BoundedStartPlan& plan, pid_t parent) {
  EndWithStarter(parent);
  SetLimits(plan.limits);
  for (const int fd : plan.kept) ::fcntl(fd, F_SETFD, 0);  // kept across the exec too
  ::execve(plan.path.c_str(), plan.argv.data(), plan.environment.data());
  Fail("starting the program", errno);
}

/// The forked process of a bounded start, which stays the program's parent: a child subreaper, so that what the
/// program leaves when it ends comes to it. It ends the program and all that when the program ends, or when the
/// thread that forked it ends (the SIGTERM it asks for then), and then ends as the program did (by the signal
/// that ended it, else with its code), or by the signal it was told to end by. A bubblewrap that ends while it
/// makes its sandbox (killed with its starter, or by a write to a pipe whose reader has gone) leaves the
/// sandbox's first process waiting for it for ever, as that process ends with bwrap only once the sandbox is made:
/// here it is ended too. System calls only.
[[noreturn]] void WatchBoundedProgram(const BoundedStartPlan& plan) {
  sigset_t ends;
  sigemptyset(&ends);
  for (const int signal : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&ends, signal);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &ends, &before);
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0 || ::getppid() != plan.parent) ::_exit(kStartFailedCode);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) Fail("becoming a subreaper", errno);
  const pid_t self = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) Fail("fork", errno);
  if (program == 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    StartBoundedProgram(plan, self);
  }
  ::close_range(0, ~0U, 0);  // the program's output ends with the program's own descriptors
  int status = 0;
  int told = 0;
  for (bool running = true; running;) {
    const int signal = ::sigwaitinfo(&ends, nullptr);
    if (signal < 0) continue;
    if (signal != SIGCHLD) {
      told = signal;
      break;
    }
    int reaped = 0;
    for (pid_t ended; (ended = ::waitpid(-1, &reaped, WNOHANG)) > 0;) {
      if (ended != program) continue;
      status = reaped;
      running = false;
    }
  }
  EndAdoptedChildren(0);  // the program too, when it still runs
  if (told > 0) EndBySignal(told);
  if (WIFSIGNALED(status)) EndBySignal(WTERMSIG(status));
  ::_exit(WEXITSTATUS(status));
}

}  // namespace

void LimitStartedProcess(int pid, const ProgramLimits& limits, const ProgramCgroup* group) {
  const bool grouped = group != nullptr && group->ok() && group->Adopt(pid);
  for (const ResourceLimit& limit : Rlimits(limits, grouped)) {
    const rlimit value{limit.soft, limit.hard};
    ProgramLimitOf(pid, limit.resource, &value, nullptr);
  }
}

std::vector<ResourceLimit> CompileRlimits(const ProgramLimits& limits) {
  const unsigned long long memory = limits.compileMemoryMb * kMb;
  const unsigned long long output = limits.compileOutputMb * kMb;
  return {{RLIMIT_AS, memory, memory},
          {RLIMIT_CPU, limits.compileSeconds + 5ULL, limits.compileSeconds + 10ULL},
          {RLIMIT_FSIZE, output, output}};
}

bool StartBounded(ChildProcess& child, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment, const std::vector<ResourceLimit>& limits,
                  const std::vector<int>& kept, std::string& error) {
  if (argv.empty()) {
    error = "Command text is empty.";
    return false;
  }
  BoundedStartPlan plan;
  plan.path = ProgramPath(argv[0]);
  if (plan.path.empty() || ::access(plan.path.c_str(), X_OK) != 0) {
    error = "CreateProcess failed with error " + std::to_string(ENOENT) + ".";
    return false;
  }
  plan.argvText = argv;
  plan.environmentText = environment;
  for (std::string& word : plan.argvText) plan.argv.push_back(word.data());
  plan.argv.push_back(nullptr);
  for (std::string& entry : plan.environmentText) plan.environment.push_back(entry.data());
  plan.environment.push_back(nullptr);
  plan.limits = limits;
  plan.kept = kept;
  plan.parent = ::getpid();
  return child.StartForked([&plan] { WatchBoundedProgram(plan); }, kept, error);
}

int OutermostUserNamespace(int init) {
  const unsigned long long ownInode = OwnNamespaceInode("user");
  int fd = ::open(("/proc/" + std::to_string(init) + "/ns/user").c_str(), O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && ownInode != 0) {
    const int parent = ::ioctl(fd, NS_GET_PARENT);
    if (parent < 0 || NamespaceInode(parent) == ownInode) {
      if (parent >= 0) ::close(parent);
      break;
    }
    ::close(fd);
    fd = parent;
  }
  return fd;
}

bool StartInSandbox(ChildProcess& child, const SandboxJoin& join, const std::vector<std::string>& argv,
                    std::string& error) {
  if (argv.empty()) {
    error = "Command text is empty.";
    return false;
  }
  NamespaceFds namespaces;
  size_t programFirst = 0;
  if (join.init <= 0 || !OpenNamespaces(join.init, namespaces, programFirst)) {
    error = "The sandbox (process " + std::to_string(join.init) + ") ended before the program could join it.";
    return false;
  }
  JoinPlan plan;
  plan.namespaces.assign(namespaces.fds().begin(), namespaces.fds().begin() + static_cast<long>(programFirst));
  plan.programNamespaces.assign(namespaces.fds().begin() + static_cast<long>(programFirst), namespaces.fds().end());
  if (join.group != nullptr) plan.group = join.group->procsFds();
  plan.folder = join.folder;
  plan.argvText = argv;
  plan.argvText[0] = ProgramPath(argv[0]);
  if (plan.argvText[0].empty()) {
    error = "CreateProcess failed with error " + std::to_string(ENOENT) + ".";
    return false;
  }
  plan.environmentText = join.wholeEnvironment ? join.environment : SandboxEnvironment(join.environment);
  for (std::string& word : plan.argvText) plan.argv.push_back(word.data());
  plan.argv.push_back(nullptr);
  for (std::string& entry : plan.environmentText) plan.environment.push_back(entry.data());
  plan.environment.push_back(nullptr);
  if (join.limits != nullptr) plan.limits = Rlimits(*join.limits, join.group != nullptr && join.group->ok());
  if (join.sharedMemoryBytes > 0) {
    plan.sharedMemoryOptions = "size=" + std::to_string(join.sharedMemoryBytes) +
                               ",nr_inodes=" + std::to_string(kSharedMemoryFiles) + ",mode=1777";
    plan.readOnly = join.readOnly;
  }
  if (join.compileLimits != nullptr) {
    plan.limits = CompileRlimits(*join.compileLimits);
    plan.parent = ::getpid();
  }
  const std::string filter = SandboxSeccompProgram(join.programs);
  plan.filter.resize(filter.size() / sizeof(sock_filter));
  std::memcpy(plan.filter.data(), filter.data(), plan.filter.size() * sizeof(sock_filter));
  plan.lastCapability = LastCapability();
  if (const std::optional<unsigned> user = ProgramUserId()) plan.programUser = *user;
  std::vector<int> kept = namespaces.fds();
  kept.insert(kept.end(), plan.group.begin(), plan.group.end());
  return child.StartForked([&plan] { JoinAndWait(plan); }, kept, error);
}

namespace {

constexpr int kSandboxStartMs = 30000;
constexpr std::string_view kReady = "ready\n";

/// What `fd` gives until `enough` holds for it, it ends, or `ms` pass without it.
std::string ReadUntil(int fd, int ms, const std::function<bool(const std::string&)>& enough) {
  constexpr int kStepMs = 100;
  std::string text;
  for (int waited = 0; waited < ms && !enough(text);) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, kStepMs) <= 0) {
      waited += kStepMs;
      continue;
    }
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

/// Reads the holder's output until its sign that the sandbox stands; false when it ended or did not come in time.
bool AwaitReady(int fd) {
  return ReadUntil(fd, kSandboxStartMs, [](const std::string& text) { return text.size() >= kReady.size(); }) ==
         kReady;
}

}  // namespace

int ReadSandboxInit(int fd, int ms) {
  const std::string text =
      ReadUntil(fd, ms, [](const std::string& read) { return read.find("\n}") != std::string::npos; });
  constexpr std::string_view kKey = "\"child-pid\":";
  const size_t at = text.find(kKey);
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + kKey.size());
}

CompileSandbox::CompileSandbox(const CompileSandboxSpec& spec, const ProgramLimits& limits)
    : environment_(spec.environment), limits_(limits) {
  int info[2];
  if (::pipe2(info, O_CLOEXEC) != 0) {
    error_ = "Could not start the compile sandbox (no pipe).";
    return;
  }
  CompileSandboxSpec held = spec;
  held.infoFd = info[1];
  // The first process says the sandbox stands (it runs once bwrap has made it), then waits for its input's end.
  const bool started = StartBounded(holder_, CompileSandboxArgv(held, {"/bin/sh", "-c", "echo ready; exec cat"}),
                                    held.environment, CompileRlimits(limits), {info[1]}, error_);
  ::close(info[1]);
  const int init = started ? ReadSandboxInit(info[0], kSandboxStartMs) : 0;
  ::close(info[0]);
  if (init > 0 && AwaitReady(holder_.StdoutFd())) {
    init_ = init;
    return;
  }
  if (error_.empty()) {
    holder_.CloseStdin();
    const DrainResult drained = holder_.Drain(kSandboxStartMs, 0, {});
    error_ = "The compile sandbox did not start: " + drained.err.substr(0, drained.err.find('\n'));
  }
}

CompileSandbox::~CompileSandbox() {
  holder_.CloseStdin();
  int code = 0;
  if (!holder_.WaitFor(1000, code)) holder_.TerminateGroup(0);
}

bool CompileSandbox::Start(ChildProcess& child, const std::vector<std::string>& argv, std::string& error,
                           const ProgramCgroup* group) const {
  SandboxJoin join;
  join.group = group;
  join.init = init_;
  join.folder = "/";
  join.environment = environment_;
  join.wholeEnvironment = true;
  join.compileLimits = &limits_;
  return StartInSandbox(child, join, argv, error);
}

}  // namespace velmaris
