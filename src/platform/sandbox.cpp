#include "platform/sandbox.h"

#include <algorithm>
#include <string_view>
#include <unistd.h>

#include "platform/environment.h"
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
