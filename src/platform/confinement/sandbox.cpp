#include "platform/confinement/sandbox.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/confinement/program_user.h"

extern char** environ;

namespace velmaris {
namespace {

constexpr std::string_view kDefaultSandboxProgram = "/usr/bin/bwrap";
constexpr int kProbeTimeoutMs = 30000;
constexpr std::string_view kHowToAllow =
    " Allow it (install the package bubblewrap, or let unprivileged users create user namespaces: sysctl "
    "kernel.unprivileged_userns_clone=1 and user.max_user_namespaces above 0, or an AppArmor profile that lets bwrap "
    "use them), or accept the risk and run generated programs without it: RunUnconfined=1 in section [Sandbox] of "
    "the settings file.";

bool Within(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

void Add(std::vector<std::string>& argv, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) argv.emplace_back(word);
}

/// What a sandbox's command reaches of the host's folders: it writes the `writable` ones (up to the `kept` folders
/// below them) and reads the `readable` ones.
struct ConfinedFolders {
  const std::vector<std::string>& writable;
  const std::vector<std::string>& readable;
  const std::vector<std::string>& kept;
};

/// The bwrap `words` of a sandbox, its command `argv` after them, taken by the program user (program_user.h), to whom
/// the writable `folders` are given first and the readable ones opened where they are closed: a folder that cannot
/// be given or opened stays as it is, and the command's writes or reads there fail with their reason.
std::vector<std::string> Confined(std::vector<std::string> words, const ConfinedFolders& folders,
                                  const std::vector<std::string>& argv) {
  std::string ignored;
  for (const std::string& folder : folders.writable) GiveToProgramUser(folder, ignored, folders.kept);
  for (const std::string& folder : folders.readable) LetProgramUserRead(folder, ignored);
  words.emplace_back("--");
  const std::vector<std::string> user = ProgramUserCommand();
  words.insert(words.end(), user.begin(), user.end());
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

/// A bind of `source` at `target` (`bind` one of bwrap's bind words). For the program user of a velmaris run as root
/// (program_user.h), the folders above `target` are made first open to all (bwrap, run as root, would make them 0700
/// and so out of that user's reach).
void AddBind(std::vector<std::string>& words, std::string_view bind, const std::string& source,
             const std::string& target) {
  if (ProgramUserId()) {
    for (size_t slash = target.find('/', 1); slash != std::string::npos; slash = target.find('/', slash + 1)) {
      Add(words, {"--perms", "0755", "--dir", std::string_view(target).substr(0, slash)});
    }
  }
  Add(words, {bind, source, target});
}

/// An absolute folder other than the root itself, which no compile binds whole.
bool IsBindable(const std::string& folder) { return folder.size() > 1 && folder.front() == '/'; }

}  // namespace

std::string SandboxProgram() {
  const std::string seam = EnvironmentValue("VELMARIS_BWRAP");
  return seam.empty() ? std::string(kDefaultSandboxProgram) : seam;
}

namespace {

/// One start of the probe: empty when the sandbox could be made, else why not.
std::string ProbeSandboxOnce(const std::string& program) {
  ChildProcess probe;
  std::string error;
  if (!probe.Start({program, "--ro-bind", "/", "/", "--unshare-net", "--die-with-parent", "--", "/bin/true"}, "",
                   error)) {
    return "Generated programs run in a bubblewrap sandbox, but " + program + " does not start (" + error + ")." +
           std::string(kHowToAllow);
  }
  probe.CloseStdin();
  const DrainResult result = probe.Drain(kProbeTimeoutMs, 0, {});
  if (result.end == DrainEnd::Exited && result.exitCode == 0) return {};
  std::string said = result.err.substr(0, result.err.find('\n'));
  if (said.empty()) said = "exit code " + std::to_string(result.exitCode);
  return "Generated programs run in a bubblewrap sandbox, but this host cannot make it: " + said + "." +
         std::string(kHowToAllow);
}

/// SandboxProblem without the cache: starts the probe, up to three times. The probe binds the whole file system,
/// and a mount that goes away meanwhile (another process's disk unmounted between bwrap's bind and its read-only
/// pass) fails that one start; a host that cannot make the sandbox fails every time.
std::string ProbeSandbox(const std::string& program) {
  if (::access(program.c_str(), X_OK) != 0) {
    return "Generated programs run in a bubblewrap sandbox, but " + program + " is missing." + std::string(kHowToAllow);
  }
  constexpr int kTries = 3;
  std::string problem = ProbeSandboxOnce(program);
  for (int attempt = 2; attempt <= kTries && !problem.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    problem = ProbeSandboxOnce(program);
  }
  return problem;
}

/// What identifies the sandbox program a probe answered for: its path and the file's identity and times.
std::string ProgramIdentity(const std::string& program) {
  FileStamp stamp;
  if (!GetFileStamp(program, stamp)) return program + " missing";
  return program + " " + std::to_string(stamp.device) + ":" + std::to_string(stamp.inode) + " " +
         std::to_string(stamp.size) + " " + std::to_string(stamp.modified_ns) + " " +
         std::to_string(stamp.changed_ns);
}

}  // namespace

std::string SandboxProblem() {
  // Probed once per process and sandbox program: a run asks before every program and compile. The helper
  // processes of a run take the answer of the run's process (PassSandboxProbeToChildren).
  static std::mutex mutex;
  static std::map<std::string, std::string> answers;
  const std::string program = SandboxProgram();
  const std::string identity = ProgramIdentity(program);
  if (EnvironmentValue(kSandboxProbedVariable) == identity) return {};
  const std::lock_guard<std::mutex> lock(mutex);
  const auto known = answers.find(identity);
  if (known != answers.end()) return known->second;
  std::string answer = ProbeSandbox(program);
  answers.emplace(identity, answer);
  return answer;
}

void PassSandboxProbeToChildren() {
  if (SandboxProblem().empty()) SetEnvironmentValue(kSandboxProbedVariable, ProgramIdentity(SandboxProgram()));
}

bool UnconfinedRunsAllowed() { return EnvironmentValue(kUnconfinedRunsVariable) == "1"; }

std::string UnconfinedRunNotice() {
  return "The program ran without the sandbox: RunUnconfined=1 in section [Sandbox] of the settings file allows it.";
}

std::string UnconfinedRunsLogLine() {
  return "Generated programs run without the sandbox in this run: RunUnconfined=1 in section [Sandbox] of the "
         "settings file allows it.";
}

std::vector<std::string> SandboxSystemFolders() {
  // The font cache spares every Wine process that lists the fonts a scan of all font files (a session's boot took
  // twice as long without it).
  return {"/usr",       "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d",    "/etc/alternatives",
          "/etc/fonts", "/etc/localtime",   "/var/cache/fontconfig"};
}

std::vector<std::string> SandboxSystemArgv() {
  std::vector<std::string> words;
  for (const std::string& folder : SandboxSystemFolders()) AddBind(words, "--ro-bind-try", folder, folder);
  // The top-level folders that a merged /usr makes links (/bin -> usr/bin); real folders are bound as they are.
  for (const std::string name : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    char target[256];
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
    if (length > 0) {
      Add(words, {"--symlink", std::string_view(target, static_cast<size_t>(length)), name});
    } else {
      Add(words, {"--ro-bind-try", name, name});
    }
  }
  return words;
}

std::vector<std::string> SandboxEnvironment(const std::vector<std::string>& entries) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TMPDIR=/tmp"};
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name.size() == text.size()) continue;
    if (name == "LANG" || name == "TZ" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0) {
      environment.emplace_back(text);
    }
  }
  for (const std::string& entry : entries) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    const std::string_view name(entry.data(), equals + 1);
    const auto same = std::find_if(environment.begin(), environment.end(),
                                   [name](const std::string& known) { return known.rfind(name, 0) == 0; });
    if (same != environment.end()) {
      *same = entry;
    } else {
      environment.push_back(entry);
    }
  }
  return environment;
}

std::vector<std::string> SandboxedArgv(const SandboxSpec& spec, const std::vector<std::string>& argv) {
  // bwrap itself starts with an empty environment: its first process stays inside the PID namespace, where the
  // program could read that process's environment (velmaris's, with its provider keys).
  std::vector<std::string> words = {"/usr/bin/env", "-i", SandboxProgram()};
  const std::vector<std::string> namespaces = SandboxNamespaceArgv();
  words.insert(words.end(), namespaces.begin(), namespaces.end());
  Add(words, {"--new-session", "--clearenv", "--die-with-parent"});
  const std::vector<std::string> system = SandboxSystemArgv();
  words.insert(words.end(), system.begin(), system.end());
  // The sandbox's /dev takes no writes (a file system in memory of half the host's memory): a program gets a small
  // /dev/shm of its own (SandboxJoin::sharedMemoryBytes). Nor does its /proc
  // (see sandbox.h: the host's kernel settings).
  Add(words, {"--proc", "/proc", "--remount-ro", "/proc", "--dev", "/dev", "--remount-ro", "/dev"});
  if (spec.tmpBytes > 0) Add(words, {"--size", std::to_string(spec.tmpBytes)});
  Add(words, {"--tmpfs", "/tmp"});
  // Parents before the folders inside them, so a later bind never covers an earlier one.
  std::vector<SandboxBind> binds;
  for (const std::string& folder : spec.writable) binds.push_back({folder, folder, true});
  for (const std::string& folder : spec.readable) {
    const bool covered = std::any_of(spec.writable.begin(), spec.writable.end(),
                                     [&folder](const std::string& w) { return Within(folder, w); });
    if (!covered) binds.push_back({folder, folder, false});
  }
  for (const SandboxBind& bind : spec.binds) {
    binds.push_back({bind.source, bind.target.empty() ? bind.source : bind.target, bind.writable});
  }
  std::stable_sort(binds.begin(), binds.end(),
                   [](const auto& a, const auto& b) { return a.target.size() < b.target.size(); });
  for (const SandboxBind& bind : binds) {
    AddBind(words, bind.writable ? "--bind" : "--ro-bind", bind.source, bind.target);
  }
  // The private /tmp takes no writes either (the folders bound inside it do): a write there would seem to succeed
  // and vanish with the sandbox.
  Add(words, {"--remount-ro", "/tmp"});
  if (!spec.folder.empty()) Add(words, {"--chdir", spec.folder});
  for (const std::string& entry : SandboxEnvironment(spec.environment)) {
    const size_t equals = entry.find('=');
    Add(words, {"--setenv", std::string_view(entry).substr(0, equals), std::string_view(entry).substr(equals + 1)});
  }
  if (spec.infoFd >= 0) Add(words, {"--info-fd", std::to_string(spec.infoFd)});
  if (spec.seccompFd >= 0) Add(words, {"--seccomp", std::to_string(spec.seccompFd)});
  return Confined(std::move(words), {spec.writable, spec.readable, spec.kept}, argv);
}

ProgramLimits CurrentProgramLimits() {
  ProgramLimits limits;
  unsigned* fields[] = {&limits.memoryMb,  &limits.fileMb,          &limits.processes,     &limits.cpuSeconds,
                        &limits.writeMb,   &limits.compileMemoryMb, &limits.compileSeconds, &limits.compileOutputMb};
  static_assert(std::size(fields) == std::size(kLimitVariables));
  for (size_t i = 0; i < std::size(fields); ++i) {
    const std::string text = EnvironmentValue(kLimitVariables[i]);
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) continue;
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value > 0) *fields[i] = value;
  }
  return limits;
}

std::string LimitReason(const ProgramLimits& limits, int exitCode) {
  if (exitCode == 128 + SIGXCPU) {
    return "The program exceeded its CPU time limit of " + std::to_string(limits.cpuSeconds) + " seconds.";
  }
  if (exitCode == 128 + SIGXFSZ) {
    return "The program exceeded its file size limit of " + std::to_string(limits.fileMb) + " MB.";
  }
  return {};
}

unsigned SharedMemoryMb(const ProgramLimits& limits) {
  constexpr unsigned kMostMb = 64;
  return std::clamp(limits.memoryMb / 10, 1U, kMostMb);
}

std::string SharedMemoryReason(const ProgramLimits& limits, bool byFiles) {
  if (byFiles) {
    return "The program exceeded its shared memory limit of " + std::to_string(kSharedMemoryFiles) +
           " files (/dev/shm).";
  }
  return "The program exceeded its shared memory limit of " + std::to_string(SharedMemoryMb(limits)) +
         " MB (/dev/shm, a tenth of MemoryLimitMB in section [Sandbox] of the settings file, at most 64 MB).";
}

std::string SignalEndText(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return "The program was ended by signal " + std::to_string(signal) +
         (name != nullptr ? " (SIG" + std::string(name) + ")" : std::string()) + ".";
}

std::vector<std::string> CompileSandboxArgv(const CompileSandboxSpec& spec, const std::vector<std::string>& argv) {
  std::vector<std::string> words = {SandboxProgram()};
  const std::vector<std::string> namespaces = SandboxNamespaceArgv();
  words.insert(words.end(), namespaces.begin(), namespaces.end());
  Add(words, {"--new-session", "--die-with-parent", "--clearenv"});
  for (const std::string& entry : spec.environment) {
    const size_t equals = entry.find('=');
    if (equals != std::string::npos && equals > 0) {
      Add(words, {"--setenv", entry.substr(0, equals), entry.substr(equals + 1)});
    }
  }
  const std::vector<std::string> system = SandboxSystemArgv();
  words.insert(words.end(), system.begin(), system.end());
  Add(words, {"--dev", "/dev", "--proc", "/proc", "--remount-ro", "/proc"});
  // Root's own /tmp would be closed to the program user (bwrap makes it 0755): the compiler's temporary files go there.
  if (ProgramUserId()) Add(words, {"--perms", "1777"});
  Add(words, {"--tmpfs", "/tmp"});
  // Parents before the folders inside them, so a later bind never covers an earlier one; a folder both read and
  // written is bound writable.
  std::vector<std::pair<std::string, bool>> binds;
  for (const std::string& folder : spec.writable) {
    if (IsBindable(folder)) binds.emplace_back(folder, true);
  }
  for (const std::string& folder : spec.readable) {
    const bool covered = std::any_of(spec.writable.begin(), spec.writable.end(),
                                     [&folder](const std::string& w) { return Within(folder, w); });
    if (!covered && IsBindable(folder)) binds.emplace_back(folder, false);
  }
  std::stable_sort(binds.begin(), binds.end(),
                   [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
  for (const auto& [folder, writable] : binds) AddBind(words, writable ? "--bind" : "--ro-bind", folder, folder);
  // The sandbox's own root takes no writes either (the folders bound into it and its /tmp do).
  Add(words, {"--remount-ro", "/", "--chdir", "/"});
  if (spec.infoFd >= 0) Add(words, {"--info-fd", std::to_string(spec.infoFd)});
  return Confined(std::move(words), {spec.writable, spec.readable, {}}, argv);
}

}  // namespace velmaris
