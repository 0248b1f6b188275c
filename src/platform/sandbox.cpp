#include "platform/sandbox.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <string_view>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/process.h"

extern char** environ;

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

}  // namespace

std::string SandboxProgram() {
  const std::string seam = EnvironmentValue("VELMARIS_BWRAP");
  return seam.empty() ? std::string(kDefaultSandboxProgram) : seam;
}

std::string SandboxProblem() {
  const std::string program = SandboxProgram();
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

bool UnconfinedRunsAllowed() { return EnvironmentValue(kUnconfinedRunsVariable) == "1"; }

std::string UnconfinedRunNotice() {
  return "The program ran without the sandbox: RunUnconfined=1 in section [Sandbox] of the settings file allows it.";
}

std::string UnconfinedRunsLogLine() {
  return "Generated programs run without the sandbox in this run: RunUnconfined=1 in section [Sandbox] of the "
         "settings file allows it.";
}

std::vector<std::string> SandboxSystemFolders() {
  return {"/usr", "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives", "/etc/fonts",
          "/etc/localtime"};
}

std::vector<std::string> SandboxSystemArgv() {
  std::vector<std::string> words;
  for (const std::string& folder : SandboxSystemFolders()) Add(words, {"--ro-bind-try", folder, folder});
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

std::vector<std::string> SandboxedArgv(const SandboxSpec& spec, const std::vector<std::string>& argv) {
  std::vector<std::string> words = {SandboxProgram()};
  if (spec.userNamespaceFd >= 0 && spec.pidNamespaceFd >= 0) {
    Add(words, {"--userns", std::to_string(spec.userNamespaceFd), "--pidns", std::to_string(spec.pidNamespaceFd),
                "--unshare-ipc", "--unshare-uts", "--unshare-net", "--unshare-cgroup-try"});
  } else {
    Add(words, {"--unshare-all"});
  }
  Add(words, {"--new-session", "--die-with-parent", "--cap-drop", "ALL", "--clearenv"});
  const std::vector<std::string> system = SandboxSystemArgv();
  words.insert(words.end(), system.begin(), system.end());
  Add(words, {"--proc", "/proc", "--dev", "/dev"});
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
  for (const SandboxBind& bind : binds) Add(words, {bind.writable ? "--bind" : "--ro-bind", bind.source, bind.target});
  // The private /tmp takes no writes either (the folders bound inside it do): a write there would seem to succeed
  // and vanish with the sandbox.
  Add(words, {"--remount-ro", "/tmp"});
  if (!spec.folder.empty()) Add(words, {"--chdir", spec.folder});
  Add(words, {"--setenv", "PATH", "/usr/bin:/bin", "--setenv", "HOME", "/tmp", "--setenv", "TMPDIR", "/tmp"});
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name.size() == text.size()) continue;
    if (name == "LANG" || name == "TZ" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0) {
      Add(words, {"--setenv", name, text.substr(name.size() + 1)});
    }
  }
  for (const std::string& entry : spec.environment) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    Add(words, {"--setenv", std::string_view(entry).substr(0, equals), std::string_view(entry).substr(equals + 1)});
  }
  if (spec.infoFd >= 0) Add(words, {"--info-fd", std::to_string(spec.infoFd)});
  if (spec.seccompFd >= 0) Add(words, {"--seccomp", std::to_string(spec.seccompFd)});
  words.emplace_back("--");
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

ProgramLimits CurrentProgramLimits() {
  ProgramLimits limits;
  unsigned* fields[] = {&limits.memoryMb, &limits.fileMb, &limits.processes, &limits.cpuSeconds};
  for (size_t i = 0; i < std::size(fields); ++i) {
    const std::string text = EnvironmentValue(kLimitVariables[i]);
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) continue;
    const unsigned value = static_cast<unsigned>(std::stoul(text));
    if (value > 0) *fields[i] = value;
  }
  return limits;
}

std::vector<std::string> LimitedArgv(const ProgramLimits& limits, const std::vector<std::string>& argv) {
  constexpr unsigned long long kMb = 1024ULL * 1024;
  // The processor time's hard limit comes a little after the soft one, whose signal ends the program first.
  std::vector<std::string> words = {
      "/usr/bin/prlimit",
      "--as=" + std::to_string(limits.memoryMb * kMb),
      "--fsize=" + std::to_string(limits.fileMb * kMb),
      "--nproc=" + std::to_string(limits.processes),
      "--cpu=" + std::to_string(limits.cpuSeconds) + ":" + std::to_string(limits.cpuSeconds + 5),
      "--"};
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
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

std::vector<std::string> HomeHiddenArgv(const std::vector<std::string>& keep, const std::vector<std::string>& argv) {
  std::vector<std::string> words = {SandboxProgram()};
  Add(words, {"--bind", "/", "/"});
  const std::vector<std::string> hidden = HiddenFolders();
  for (const std::string& folder : hidden) Add(words, {"--tmpfs", folder});
  std::vector<std::string> kept;
  for (const std::string& folder : keep) {
    const bool underHidden = std::any_of(hidden.begin(), hidden.end(),
                                         [&folder](const std::string& h) { return Within(folder, h); });
    if (underHidden && folder.front() == '/') kept.push_back(folder);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  for (const std::string& folder : kept) Add(words, {"--bind", folder, folder});
  AddIsolation(words);
  words.emplace_back("--");
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

}  // namespace velmaris
