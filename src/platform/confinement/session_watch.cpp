#include "platform/confinement/session_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/confinement/program_user.h"
#include "platform/confinement/windows_helper_build.h"
#include "platform/console.h"
#include "platform/unique_fd.h"

namespace velmaris {
namespace {

// Without an argument: starts itself again detached with "watch", waits until that one has armed its
// notifications (or has ended), and ends with 0 once it has. With "watch": opens the ask and answer pipes beside its
// program, arms a subtree notification of names and values on HKEY_LOCAL_MACHINE and HKEY_USERS, says so through the
// named event, and waits on them for good, arming each again when it fires. A thread of it answers each ask (a line
// of at most 63 bytes) with "ask <line>", what the session holds and "end" (see session_holdings.h); its own handles
// are counted too (one given to it is one more), and are the same at each ask. A listing it could not make whole is
// answered with "failed" in place of what it holds.
constexpr std::string_view kSource = R"C(#include <windows.h>
#include <winternl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define READY L"VelmarisSessionWatchReady"
#define FILTER (REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET)

typedef struct {
  ULONG_PTR object, pid, handle;
  ULONG access;
  USHORT trace, type;
  ULONG attributes, reserved;
} HANDLE_ENTRY;
typedef struct {
  ULONG_PTR count, reserved;
  HANDLE_ENTRY entries[1];
} HANDLE_LIST;
typedef NTSTATUS(NTAPI *QuerySystem)(ULONG, PVOID, ULONG, PULONG);
typedef NTSTATUS(NTAPI *OpenDirectory)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
typedef NTSTATUS(NTAPI *QueryDirectory)(HANDLE, PVOID, ULONG, BOOLEAN, BOOLEAN, PULONG, PULONG);

static HANDLE ask, answer;
static char listing[1 << 22];
static size_t used;
static int full;

static void add(const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(listing + used, sizeof listing - used, format, args);
  va_end(args);
  if (n < 0 || (size_t)n >= sizeof listing - used) full = 1; else used += n;
}

static void add_name(const UNICODE_STRING *name) {
  for (USHORT i = 0; i < name->Length / 2; ++i) add("%04x", name->Buffer[i]);
}

static int handles(HMODULE nt) {
  QuerySystem query = (QuerySystem)GetProcAddress(nt, "NtQuerySystemInformation");
  ULONG size = 1 << 16, got = 0;
  HANDLE_LIST *list = NULL;
  NTSTATUS status;
  do {
    free(list);
    size *= 2;
    if (!query || size > (1u << 28) || !(list = malloc(size))) return 0;
    status = query(64 /* SystemExtendedHandleInformation */, list, size, &got);
  } while (status == (NTSTATUS)0xC0000004 /* STATUS_INFO_LENGTH_MISMATCH */);
  for (ULONG_PTR i = 0; status == 0 && i < list->count; ++i) {
    const HANDLE_ENTRY *entry = &list->entries[i];
    add("h %lx %lx %x %lx\n", (unsigned long)entry->pid, (unsigned long)entry->handle, entry->type,
        (unsigned long)entry->access);
  }
  free(list);
  return status == 0;
}

static int names(HMODULE nt, const wchar_t *path) {
  OpenDirectory open = (OpenDirectory)GetProcAddress(nt, "NtOpenDirectoryObject");
  QueryDirectory next = (QueryDirectory)GetProcAddress(nt, "NtQueryDirectoryObject");
  UNICODE_STRING text = {(USHORT)(wcslen(path) * 2), (USHORT)(wcslen(path) * 2 + 2), (PWSTR)path};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, 0, NULL, NULL);
  HANDLE folder;
  if (!open || !next || open(&folder, 1 /* DIRECTORY_QUERY */, &attributes) != 0) return 0;
  ULONG context = 0, got;
  static char entry[65536];
  NTSTATUS status;
  for (BOOLEAN first = TRUE; (status = next(folder, entry, sizeof entry, TRUE, first, &context, &got)) == 0;
       first = FALSE) {
    const UNICODE_STRING *name = (const UNICODE_STRING *)entry;
    add("n ");
    add_name(&name[0]);
    add(" ");
    add_name(&name[1]);
    add("\n");
  }
  CloseHandle(folder);
  return status == (NTSTATUS)0x8000001A /* STATUS_NO_MORE_ENTRIES */;
}

static DWORD WINAPI answer_asks(void *unused) {
  HMODULE nt = GetModuleHandleW(L"ntdll.dll");
  char line[64];
  DWORD got, put;
  while (ReadFile(ask, line, sizeof line - 1, &got, NULL) && got > 0) {
    line[got] = 0;
    line[strcspn(line, "\r\n")] = 0;
    used = 0;
    full = 0;
    add("ask %s\n", line);
    if (handles(nt) && names(nt, L"\\BaseNamedObjects") && names(nt, L"\\Sessions\\1\\BaseNamedObjects")) add("end\n");
    if (full || used < 4 || strcmp(listing + used - 4, "end\n") != 0) {
      used = full = 0;
      add("ask %s\nfailed\n", line);
    }
    for (size_t at = 0; at < used; at += put) {
      if (!WriteFile(answer, listing + at, (DWORD)(used - at), &put, NULL) || put == 0) return 1;
    }
  }
  return 1;
}

/* A pipe beside this program, opened for reading and writing (so that opening it waits for no other end). */
static HANDLE pipe_beside(const wchar_t *name) {
  wchar_t path[MAX_PATH + 32];
  if (!GetModuleFileNameW(NULL, path, MAX_PATH)) return INVALID_HANDLE_VALUE;
  wchar_t *slash = wcsrchr(path, L'\\');
  if (!slash) return INVALID_HANDLE_VALUE;
  wcscpy(slash + 1, name);
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                     NULL);
}

static int watch(void) {
  HKEY roots[2] = {HKEY_LOCAL_MACHINE, HKEY_USERS};
  HANDLE fired[2];
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, READY);
  ask = pipe_beside(L"watch-ask");
  answer = pipe_beside(L"watch-answer");
  if (ask == INVALID_HANDLE_VALUE || answer == INVALID_HANDLE_VALUE) return 8;
  if (!CreateThread(NULL, 0, answer_asks, NULL, 0, NULL)) return 9;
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


/// A line nobody can foretell, for one ask: 16 hex digits.
std::string AskLine() {
  unsigned long long value = 0;
  if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<unsigned long long>(::getpid());
  }
  char line[24];
  std::snprintf(line, sizeof line, "%016llx", value);
  return line;
}

}  // namespace

bool MakeSessionWatchPipes(const std::string& folder, std::string& error) {
  for (const char* name : {kSessionWatchAsk, kSessionWatchAnswer}) {
    const std::string path = folder + "/" + name;
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
      error = "Could not make the session watch's pipe " + path + ".";
      return false;
    }
    if (!GiveToProgramUser(path, error)) return false;  // the watch opens them as the session's user
  }
  return true;
}

std::string AskSessionWatch(const std::string& folder, int timeoutMs, std::string& error) {
  // The watch holds both pipes open for reading and writing: neither open waits, and an ask reaches it whoever else
  // holds them.
  const UniqueFd ask(::open((folder + "/" + kSessionWatchAsk).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  const UniqueFd answer(::open((folder + "/" + kSessionWatchAnswer).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (ask.get() < 0 || answer.get() < 0) {
    error = "The session watch's pipes could not be opened.";
    return {};
  }
  char block[65536];
  while (::read(answer.get(), block, sizeof block) > 0) {
  }  // what an earlier writer left there is no answer to this ask
  const std::string line = AskLine();
  const std::string asked = line + "\n";
  // A watch that ended since the open leaves the pipe without a reader: the write fails, the asker lives on.
  if (!WriteWhole(ask.get(), asked)) {
    error = "The session watch could not be asked.";
    return {};
  }
  const std::string head = "ask " + line + "\n";
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const auto ends = [&got](std::string_view last) {
    return got.size() >= last.size() && got.compare(got.size() - last.size(), last.size(), last) == 0;
  };
  while (got.size() < head.size() || !(ends("\nend\n") || ends("\nfailed\n"))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd wait{answer.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
      error = "The session watch did not answer within " + std::to_string(timeoutMs) + " ms.";
      return {};
    }
    const ssize_t n = ::read(answer.get(), block, sizeof block);
    if (n > 0) got.append(block, static_cast<size_t>(n));
    if (n <= 0 && errno != EAGAIN && errno != EINTR) {
      error = "The session watch's answer could not be read.";
      return {};
    }
  }
  if (got.compare(0, head.size(), head) != 0) {
    error = "The session watch answered another ask.";
    return {};
  }
  return got.substr(head.size());
}

std::string SessionWatchProgram(const std::string& compiler, const std::string& folder, std::string& error) {
  return BuildWindowsHelper({kSessionWatchCommand, "the session watch", kSource, {}, {"-ladvapi32"}}, compiler, folder,
                            error);
}

}  // namespace velmaris
