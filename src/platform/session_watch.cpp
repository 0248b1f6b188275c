#include "platform/session_watch.h"

#include <string_view>

#include "platform/windows_helper_build.h"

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

}  // namespace

std::string SessionWatchProgram(const std::string& compiler, const std::string& folder, std::string& error) {
  return BuildWindowsHelper({kSessionWatchCommand, "the session watch", kSource, {}, {"-ladvapi32"}}, compiler, folder,
                            error);
}

}  // namespace velmaris
