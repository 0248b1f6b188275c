#include "platform/session_watch.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

// Without an argument: starts itself again detached with "watch", waits until that one has armed its
// notifications (or has ended), and ends with 0 once it has. With "watch": arms a subtree notification of names and
// values on HKEY_LOCAL_MACHINE and HKEY_USERS, says so through the named event, and waits on them for good, arming
// each again when it fires.
constexpr std::string_view kSource = R"C(#include <windows.h>
#include <string.h>
#include <wchar.h>

#define READY L"VelmarisSessionWatchReady"
#define FILTER (REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET)

static int watch(void) {
  HKEY roots[2] = {HKEY_LOCAL_MACHINE, HKEY_USERS};
  HANDLE fired[2];
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, READY);
  for (int i = 0; i < 2; ++i) {
    fired[i] = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!fired[i] || RegNotifyChangeKeyValue(roots[i], TRUE, FILTER, fired[i], TRUE) != ERROR_SUCCESS) return 2;
  }
  if (!ready || !SetEvent(ready)) return 3;
  for (;;) {
    DWORD got = WaitForMultipleObjects(2, fired, FALSE, INFINITE);
    if (got >= WAIT_OBJECT_0 + 2) return 4;
    RegNotifyChangeKeyValue(roots[got - WAIT_OBJECT_0], TRUE, FILTER, fired[got - WAIT_OBJECT_0], TRUE);
  }
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "watch") == 0) return watch();
  wchar_t self[MAX_PATH], line[MAX_PATH + 16];
  if (!GetModuleFileNameW(NULL, self, MAX_PATH)) return 5;
  swprintf(line, MAX_PATH + 16, L"\"%ls\" watch", self);
  HANDLE ready = CreateEventW(NULL, TRUE, FALSE, READY);
  STARTUPINFOW start;
  PROCESS_INFORMATION started;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  if (!ready || !CreateProcessW(self, line, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, NULL, &start, &started)) return 6;
  HANDLE either[2] = {ready, started.hProcess};
  return WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0 ? 0 : 7;
}
)C";

/// FNV-1a over the compiler's path and the source: a short key that changes with either.
std::string SourceKey(const std::string& compiler) {
  uint64_t hash = 14695981039346656037ull;
  for (const std::string_view part : {std::string_view(compiler), kSource}) {
    for (const char c : part) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char key[24];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
  return key;
}

}  // namespace

std::string SessionWatchProgram(const std::string& compiler, const std::string& folder, std::string& error) {
  const std::string path = folder + "/" + kSessionWatchCommand + SourceKey(compiler) + ".exe";
  if (GetPathKind(path) == PathKind::File) return path;
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (GetPathKind(folder) != PathKind::Folder) {
    error = "Could not create the folder " + folder + " for the session watch.";
    return {};
  }
  const FileLock lock(path + ".lock");
  if (GetPathKind(path) == PathKind::File) return path;  // built by another process meanwhile
  const std::string own = path + "." + std::to_string(::getpid());
  if (!WriteFileBytes(own + ".c", std::string(kSource))) {
    error = "Could not write the source of the session watch to " + own + ".c.";
    return {};
  }
  ChildProcess gcc;
  std::string why;
  bool built = gcc.Start({compiler, "-O2", "-s", "-o", own + ".exe", own + ".c", "-ladvapi32"}, folder, why);
  if (built) {
    gcc.CloseStdin();
    const DrainResult result = gcc.Drain(120000, 100, nullptr);
    built = result.end == DrainEnd::Exited && result.exitCode == 0;
    if (!built) why = result.err.empty() ? "exit code " + std::to_string(result.exitCode) : result.err;
  }
  built = built && RenamePath(own + ".exe", path);
  RemoveFile(own + ".c");
  RemoveFile(own + ".exe");
  if (built) return path;
  error = "Could not build the session watch with " + compiler + (why.empty() ? "" : ": " + why) + ".";
  return {};
}

}  // namespace velmaris
