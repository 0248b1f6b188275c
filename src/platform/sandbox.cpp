#include "platform/sandbox.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

constexpr std::string_view kDefaultSandboxProgram = "/usr/bin/bwrap";
constexpr int kProbeTimeoutMs = 30000;
// The variables through which a program would reach the user's desktop or session.
constexpr const char* kDesktopVariables[] = {"DISPLAY",         "WAYLAND_DISPLAY", "XAUTHORITY",
                                             "PULSE_SERVER",    "PULSE_COOKIE",    "DBUS_SESSION_BUS_ADDRESS",
                                             "XDG_RUNTIME_DIR", "SSH_AUTH_SOCK",   "GNUPGHOME"};
constexpr std::string_view kHowToAllow =
    " Allow it (install the package bubblewrap, or let unprivileged users create user namespaces: sysctl "
    "kernel.unprivileged_userns_clone=1 and user.max_user_namespaces above 0, or an AppArmor profile that lets bwrap "
    "use them), or accept the risk and run generated programs without it: RunUnconfined=1 in section [Sandbox] of "
    "the settings file.";

bool Within(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

/// The folders the sandbox hides behind an empty one: the home and runtime folders (never the root).
std::vector<std::string> HiddenFolders() {
  std::vector<std::string> hidden;
  for (const std::string& folder : {HomeFolder(), EnvironmentValue("XDG_RUNTIME_DIR")}) {
    if (folder.size() > 1 && folder.front() == '/' && folder != "/tmp") hidden.push_back(folder);
  }
  return hidden;
}

void Add(std::vector<std::string>& argv, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) argv.emplace_back(word);
}

/// The closing options: no network, the end with the parent, none of the desktop's variables.
void AddIsolation(std::vector<std::string>& argv) {
  Add(argv, {"--unshare-net", "--die-with-parent"});
  for (const char* name : kDesktopVariables) Add(argv, {"--unsetenv", name});
}

/// The system folders a compiler run needs, read-only: /usr, the top-level links into it (or the folders, where
/// /usr is not merged), the alternatives the compiler names resolve through and the loader's cache. Nothing else of
/// /etc: an `#include` of /etc/passwd finds nothing.
void AddCompilerSystemFolders(std::vector<std::string>& argv) {
  Add(argv, {"--ro-bind", "/usr", "/usr"});
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    char target[4096];
    const ssize_t length = ::readlink(top, target, sizeof target);
    if (length > 0 && static_cast<size_t>(length) < sizeof target) {
      Add(argv, {"--symlink", std::string_view(target, static_cast<size_t>(length)), top});
    } else if (GetPathKindNoFollow(top) == PathKind::Folder) {
      Add(argv, {"--ro-bind", top, top});
    }
  }
  for (const char* file : {"/etc/alternatives", "/etc/ld.so.cache"}) {
    if (GetPathKind(file) != PathKind::Missing) Add(argv, {"--ro-bind", file, file});
  }
}

/// An absolute folder other than the root itself, which no compile binds whole.
bool IsBindable(const std::string& folder) { return folder.size() > 1 && folder.front() == '/'; }

}  // namespace

std::string SandboxProgram() {
  const std::string seam = EnvironmentValue("VELMARIS_BWRAP");
  return seam.empty() ? std::string(kDefaultSandboxProgram) : seam;
}

namespace {

/// SandboxProblem without the cache: starts the probe.
std::string ProbeSandbox(const std::string& program) {
  if (::access(program.c_str(), X_OK) != 0) {
    return "Generated programs run in a bubblewrap sandbox, but " + program + " is missing." + std::string(kHowToAllow);
  }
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

std::vector<std::string> SandboxedArgv(const SandboxSpec& spec, const std::vector<std::string>& argv) {
  std::vector<std::string> words = {SandboxProgram()};
  Add(words, {"--ro-bind", "/", "/", "--dev", "/dev", "--tmpfs", "/tmp"});
  for (const std::string& folder : HiddenFolders()) Add(words, {"--tmpfs", folder});
  // Parents before the folders inside them, so a later bind never covers an earlier one.
  std::vector<std::pair<std::string, bool>> binds;
  for (const std::string& folder : spec.writable) binds.emplace_back(folder, true);
  for (const std::string& folder : spec.readable) {
    const bool covered = std::any_of(spec.writable.begin(), spec.writable.end(),
                                     [&folder](const std::string& w) { return Within(folder, w); });
    if (!covered) binds.emplace_back(folder, false);
  }
  std::stable_sort(binds.begin(), binds.end(),
                   [](const auto& a, const auto& b) { return a.first.size() < b.first.size(); });
  for (const auto& [folder, writable] : binds) Add(words, {writable ? "--bind" : "--ro-bind", folder, folder});
  // The empty folders in place of /tmp and the hidden ones take no writes either (the folders bound inside them do).
  Add(words, {"--remount-ro", "/tmp"});
  for (const std::string& folder : HiddenFolders()) Add(words, {"--remount-ro", folder});
  if (!spec.folder.empty()) Add(words, {"--chdir", spec.folder});
  AddIsolation(words);
  words.emplace_back("--");
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

std::vector<std::string> CompileSandboxArgv(const CompileSandboxSpec& spec, const std::vector<std::string>& argv) {
  std::vector<std::string> words = {SandboxProgram()};
  Add(words, {"--unshare-all", "--new-session", "--die-with-parent", "--cap-drop", "ALL", "--clearenv"});
  for (const std::string& entry : spec.environment) {
    const size_t equals = entry.find('=');
    if (equals != std::string::npos && equals > 0) {
      Add(words, {"--setenv", entry.substr(0, equals), entry.substr(equals + 1)});
    }
  }
  AddCompilerSystemFolders(words);
  Add(words, {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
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
  for (const auto& [folder, writable] : binds) Add(words, {writable ? "--bind" : "--ro-bind", folder, folder});
  // The sandbox's own root takes no writes either (the folders bound into it and its /tmp do).
  Add(words, {"--remount-ro", "/", "--chdir", "/", "--"});
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

}  // namespace velmaris
