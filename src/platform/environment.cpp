/*
 * Wraps the process environment, the executable's link, the password database and the working
 * folder so that failed lookups come back as empty text. ExecutableFolder takes the override
 * first, then the path read once from the link, and the current folder if that path has no slash.
 * The mutex guards the override alone, so changing a variable must not overlap with another
 * thread's environment access.
 */
#include "platform/environment.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace velmaris {
namespace {

bool ValidName(std::string_view name) { return !name.empty() && name.find('=') == std::string_view::npos; }

std::mutex g_exe_mutex;
std::string g_exe_folder_override;

// Stops at one character, so "/" stays the root while "/a//" becomes "/a".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string EnvironmentValue(std::string_view name) {
  if (!ValidName(name)) return {};
  // The copy supplies the terminating NUL that a string_view need not have.
  const char* value = ::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

bool HasEnvironmentValue(std::string_view name) {
  return ValidName(name) && ::getenv(std::string(name).c_str()) != nullptr;
}

bool SetEnvironmentValue(std::string_view name, std::string_view value) {
  if (!ValidName(name)) return false;
  return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

bool UnsetEnvironmentValue(std::string_view name) {
  if (!ValidName(name)) return false;
  return ::unsetenv(std::string(name).c_str()) == 0;
}

namespace {

std::string ReadExecutableLink() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long target silently and adds no NUL, so a completely filled buffer may hold
    // a partial path and is doubled, 4096 to 8192, for another try.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string ExecutablePath() {
  // The link names the program this process runs, which stays the same for its whole life: it is read once.
  static const std::string path = ReadExecutableLink();
  return path;
}

std::string ExecutableFolder() {
  {
    std::lock_guard<std::mutex> lock(g_exe_mutex);
    if (!g_exe_folder_override.empty()) return g_exe_folder_override;
  }
  std::string path = ExecutablePath();
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return CurrentFolder();
  // For "/prog" the cut at 0 would leave an empty text instead of the root.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void OverrideExecutableFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(g_exe_mutex);
  g_exe_folder_override = WithoutTrailingSlash(std::move(folder));
}

std::string HomeFolder() {
  std::string home = EnvironmentValue("HOME");
  // A HOME set to an empty value counts as unset here.
  if (home.empty()) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry gives 0 with a null result, hence both tests; pw_dir points into the
    // buffer and is copied while that lives.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
      home = found->pw_dir;
    }
  }
  return WithoutTrailingSlash(home);
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a too small buffer is worth another try; other errors, such as a removed folder, end
    // the loop.
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

int ProcessId() { return static_cast<int>(::getpid()); }

bool HasDisplay() {
  return !EnvironmentValue("DISPLAY").empty() || !EnvironmentValue("WAYLAND_DISPLAY").empty() ||
         !EnvironmentValue("QT_QPA_PLATFORM").empty();
}

}  // namespace velmaris
