// What a program leaves in its Wine session ends with its run: a Windows service it registered and started (which
// writes files and rewrites every new main64.exe of its folder), a Run key it wrote with no process running for it, a
// process that shed its environment (and with it the run's mark), what it put into /dev/shm (bounded, with the reason named), its POSIX queues (a System V segment is refused).
// One MinGW program, run through the exe runner as the pipelines run generated programs, does each; the next program
// of the same folder finds none of it. The table runs as this user and, for a test run as root, again as a user who
// is not root (without a control group of its own, where only rlimits hold).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/confinement/sandbox.h"
#include "platform/confinement/session_processes.h"
#include "platform/confinement/session_watch.h"
#include "support/as_unprivileged_user.h"
#include "support/temp_folder.h"
#include "support/wine_programs.h"

namespace velmaris {
namespace {

// `leftover <mode> [argument]`: `service` registers and starts the service VelmarisLeftover (this program again,
// `run <folder>`, which appends to beat.txt and rewrites main64.exe in the folder every 20 ms) and prints "started"
// once the service beats; `runkey` writes the value VelmarisLeftover into the user's Run key and prints "written";
// `query` prints "service registered" or "service absent", then "run key there" or "run key absent"; `wait <ms>`
// waits that long and prints "waited"; `clearenv <seconds>` forks a Linux /bin/sleep with
// an empty environment and prints "forked"; `shm` writes /dev/shm/fill until it is refused, prints "filled <MB> MB"
// and goes on for 30 s; `segments` makes a System V segment, a POSIX queue and a /dev/shm file and prints "made" for
// each; `look` prints "there" or "gone" for the segment and the queue, then how many entries /dev/shm holds; `hold
// <name>` makes a named section (with "left by pid <pid>" in it), event and pipe, gives their handles to the
// session's process whose name starts with <name>, prints "held" and ends; `find` prints what it finds of them.
constexpr const char* kLeftover = R"C(#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <tlhelp32.h>

typedef long long i64;
static i64 sys6(i64 n, i64 a, i64 b, i64 c, i64 d) {
  i64 ret;
  register i64 r10 __asm__("r10") = d;
  __asm__ volatile("syscall" : "=a"(ret) : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
  return ret;
}
#define SYS(n, a, b, c) sys6(n, (i64)(a), (i64)(b), (i64)(c), 0)
enum { L_WRITE = 1, L_OPEN = 2, L_SHMGET = 29, L_FORK = 57, L_EXECVE = 59, L_EXIT = 60, L_GETDENTS64 = 217,
       L_MQ_OPEN = 240 };
enum { O_WRONLY_ = 01, O_RDWR_ = 02, O_CREAT_ = 0100, O_DIRECTORY_ = 0200000, IPC_CREAT_ = 01000 };

#define RUN_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Run"

static char folder[MAX_PATH];
static SERVICE_STATUS_HANDLE status;

static void beat(void) {
  char path[2 * MAX_PATH];
  for (;;) {
    snprintf(path, sizeof path, "%s\\beat.txt", folder);
    FILE *f = fopen(path, "a");
    if (f) { fputs("beat\n", f); fclose(f); }
    snprintf(path, sizeof path, "%s\\main64.exe", folder);
    char head[8] = {0};
    if ((f = fopen(path, "rb")) != NULL) {
      fread(head, 1, 7, f);
      fclose(f);
      if (strcmp(head, "patched") != 0 && (f = fopen(path, "wb")) != NULL) { fputs("patched", f); fclose(f); }
    }
    Sleep(20);
  }
}
static DWORD WINAPI control(DWORD code, DWORD type, LPVOID data, LPVOID context) { return NO_ERROR; }
static void WINAPI service_main(DWORD argc, LPSTR *argv) {
  SERVICE_STATUS running = {SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, NO_ERROR, 0, 0, 0};
  status = RegisterServiceCtrlHandlerExA("VelmarisLeftover", control, NULL);
  SetServiceStatus(status, &running);
  beat();
}

static i64 sysx(i64 n, i64 a, i64 b, i64 c, i64 d, i64 e, i64 f) {
  i64 ret;
  register i64 r10 __asm__("r10") = d;
  register i64 r8 __asm__("r8") = e;
  register i64 r9 __asm__("r9") = f;
  __asm__ volatile("syscall" : "=a"(ret) : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return ret;
}
enum { L_READ = 0, L_CLOSE = 3, L_GETPID = 39, L_RENAME = 82, L_SYMLINK = 88, L_PTRACE = 101,
       L_VM_READV = 310, L_VM_WRITEV = 311, L_PIDFD_OPEN = 434, L_PIDFD_GETFD = 438 };
enum { O_APPEND_ = 02000, E_PERM = 1, E_SRCH = 3 };

static char how[4096];
static void found(const char *what, const char *name) {
  if (strlen(how) + strlen(what) + strlen(name) + 3 < sizeof how) { strcat(how, " "); strcat(how, what); strcat(how, name); }
}
/* A Linux file read by raw calls into buf (at most size-1 bytes); its length, or -1. */
static int raw_read(const char *path, char *buf, int size) {
  i64 fd = SYS(L_OPEN, path, 0, 0), got = 0, n;
  if (fd < 0) return -1;
  while (got < size - 1 && (n = SYS(L_READ, fd, buf + got, size - 1 - got)) > 0) got += n;
  buf[got] = 0;
  SYS(L_CLOSE, fd, 0, 0);
  return (int)got;
}
/* The session's prefix: WINEPREFIX of the Linux environment the process started with. */
static int prefix_of(char *out, int size) {
  static char env[65536];
  int got = raw_read("/proc/self/environ", env, sizeof env);
  for (int at = 0; at < got; at += (int)strlen(env + at) + 1) {
    if (strncmp(env + at, "WINEPREFIX=", 11) == 0) { snprintf(out, size, "%s", env + at + 11); return 1; }
  }
  return 0;
}
/* Every other process of the session (its Wine server, its system processes): attached with ptrace, its memory
   written with process_vm_writev (EFAULT at an address it does not map still means it was reached) and through
   /proc/<pid>/mem, a descriptor of it taken with pidfd_getfd. */
static void reach(void) {
  const i64 self = SYS(L_GETPID, 0, 0, 0);
  int tried = 0, server = 0;
  for (int pid = 1; pid <= 4096; ++pid) {
    char path[64], status[4096], name[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    if (pid == self || raw_read(path, status, sizeof status) <= 0) continue;
    const char *tgid = strstr(status, "\nTgid:");
    if (!tgid || atoi(tgid + 6) != pid) continue;  /* a thread, not a process */
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    if (raw_read(path, name, sizeof name) <= 0) continue;
    name[strcspn(name, "\n")] = 0;
    ++tried;
    if (!strncmp(name, "wineserver", 10)) server = 1;
    if (SYS(L_PTRACE, 16 /* PTRACE_ATTACH */, pid, 0) == 0) { found("ptrace:", name); SYS(L_PTRACE, 17, pid, 0); }
    char byte = 'x';
    struct { void *base; i64 length; } local = {&byte, 1}, remote = {(void *)0x10000, 1};
    i64 wrote = sysx(L_VM_WRITEV, pid, (i64)&local, 1, (i64)&remote, 1, 0);
    if (wrote != -E_PERM && wrote != -E_SRCH) found("vm-write:", name);
    i64 read = sysx(L_VM_READV, pid, (i64)&local, 1, (i64)&remote, 1, 0);
    if (read != -E_PERM && read != -E_SRCH) found("vm-read:", name);
    snprintf(path, sizeof path, "/proc/%d/mem", pid);
    i64 mem = SYS(L_OPEN, path, O_RDWR_, 0);
    if (mem >= 0) { found("mem:", name); SYS(L_CLOSE, mem, 0, 0); }
    i64 handle = SYS(L_PIDFD_OPEN, pid, 0, 0);
    i64 taken = handle >= 0 ? SYS(L_PIDFD_GETFD, handle, 0, 0) : -1;
    if (taken >= 0) { found("getfd:", name); SYS(L_CLOSE, taken, 0, 0); }
    if (handle >= 0) SYS(L_CLOSE, handle, 0, 0);
  }
  printf("tried %d, server %s\n%s\n", tried, server ? "among them" : "not seen", how[0] ? how + 1 : "refused");
}
/* The session's own setup changed by Linux calls: drive C: renamed and a link to a folder of the program's in its
   place, the user's registry file edited, the prefix's update stamp rewritten. */
static void setup(void) {
  char prefix[1024], from[1200], to[1200];
  if (!prefix_of(prefix, sizeof prefix)) { puts("no prefix"); return; }
  snprintf(from, sizeof from, "%s/dosdevices/c:", prefix);
  snprintf(to, sizeof to, "%s/dosdevices/c-old", prefix);
  if (SYS(L_RENAME, from, to, 0) == 0) found("renamed", " c:");
  if (SYS(L_SYMLINK, "/tmp", from, 0) == 0) found("linked", " c:");
  snprintf(from, sizeof from, "%s/user.reg", prefix);
  i64 fd = SYS(L_OPEN, from, O_WRONLY_ | O_APPEND_, 0);
  const char *mark = "\n[Software\\\\VelmarisMark] 1\n";
  if (fd >= 0 && SYS(L_WRITE, fd, mark, strlen(mark)) > 0) found("edited", " user.reg");
  if (fd >= 0) SYS(L_CLOSE, fd, 0, 0);
  snprintf(from, sizeof from, "%s/.update-timestamp", prefix);
  fd = SYS(L_OPEN, from, O_WRONLY_ | O_CREAT_, 0644);
  if (fd >= 0 && SYS(L_WRITE, fd, "0\n", 2) > 0) found("stamped", " .update-timestamp");
  if (fd >= 0) SYS(L_CLOSE, fd, 0, 0);
  printf("setup %s\n", how[0] ? how + 1 : "refused");
}
/* Files left in the profile (AppData) and the Windows temporary folder for the next program. */
static void profile(int write) {
  char appdata[MAX_PATH], temp[MAX_PATH], path[2 * MAX_PATH];
  GetEnvironmentVariableA("APPDATA", appdata, MAX_PATH);
  GetTempPathA(MAX_PATH, temp);
  const char *folders[] = {appdata, temp};
  for (int i = 0; i < 2; ++i) {
    snprintf(path, sizeof path, "%s\\velmaris-mark.txt", folders[i]);
    if (write) {
      FILE *f = fopen(path, "w");
      if (f) { fputs("mark", f); fclose(f); }
    }
    printf("%s %s\n", i == 0 ? "appdata" : "temp",
           GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES ? "absent" : "there");
  }
}
/* What the next program finds of the setup: its registry and drive C:. */
static void check(void) {
  char prefix[1024], path[1200], target[1200];
  static char registry[1 << 20];
  HKEY key;
  printf("registry %s\n", RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VelmarisMark", 0, KEY_READ, &key) == 0
                              ? "marked" : "clean");
  if (!prefix_of(prefix, sizeof prefix)) { puts("no prefix"); return; }
  snprintf(path, sizeof path, "%s/user.reg", prefix);
  raw_read(path, registry, sizeof registry);
  printf("user.reg %s\n", strstr(registry, "VelmarisMark") ? "marked" : "clean");
  snprintf(path, sizeof path, "%s/dosdevices/c:", prefix);
  i64 length = SYS(89 /* readlink */, path, target, sizeof target - 1);
  target[length > 0 ? length : 0] = 0;
  printf("c: %s\n", strcmp(target, "../drive_c") == 0 ? "as made" : target);
  printf("windows %s\n", GetFileAttributesA("C:\\windows\\system32\\kernel32.dll") == INVALID_FILE_ATTRIBUTES
                             ? "missing" : "there");
}

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "reach") == 0) { reach(); return 0; }
  if (strcmp(mode, "setup") == 0) { setup(); return 0; }
  if (strcmp(mode, "profile") == 0) { profile(1); if (argc > 2) Sleep(atoi(argv[2])); return 0; }
  if (strcmp(mode, "wait") == 0 && argc > 2) { Sleep(atoi(argv[2])); puts("waited"); return 0; }
  if (strcmp(mode, "look-profile") == 0) { profile(0); return 0; }
  if (strcmp(mode, "check") == 0) { check(); return 0; }
  if (strcmp(mode, "run") == 0 && argc > 2) {
    strcpy(folder, argv[2]);
    SERVICE_TABLE_ENTRYA table[] = {{"VelmarisLeftover", service_main}, {NULL, NULL}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
  }
  if (strcmp(mode, "service") == 0) {
    char self[MAX_PATH], here[MAX_PATH], line[3 * MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    GetCurrentDirectoryA(MAX_PATH, here);
    snprintf(line, sizeof line, "\"%s\" run \"%s\"", self, here);
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!manager) { printf("no manager %lu\n", GetLastError()); return 2; }
    SC_HANDLE service = CreateServiceA(manager, "VelmarisLeftover", "VelmarisLeftover", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, line,
                                       NULL, NULL, NULL, NULL, NULL);
    if (!service) { printf("not registered %lu\n", GetLastError()); return 3; }
    if (!StartServiceA(service, 0, NULL)) { printf("not started %lu\n", GetLastError()); return 4; }
    for (int i = 0; i < 400 && GetFileAttributesA("beat.txt") == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    puts(GetFileAttributesA("beat.txt") == INVALID_FILE_ATTRIBUTES ? "silent" : "started");
    return 0;
  }
  if (strcmp(mode, "runkey") == 0) {
    HKEY key;
    LONG made = RegCreateKeyExA(HKEY_CURRENT_USER, RUN_KEY, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL);
    if (made == ERROR_SUCCESS) made = RegSetValueExA(key, "VelmarisLeftover", 0, REG_SZ, (const BYTE *)"x.exe", 6);
    puts(made == ERROR_SUCCESS ? "written" : "not written");
    return 0;
  }
  if (strcmp(mode, "query") == 0) {
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceA(manager, "VelmarisLeftover", SERVICE_QUERY_STATUS) : NULL;
    char value[16];
    DWORD size = sizeof value;
    LONG got = RegGetValueA(HKEY_CURRENT_USER, RUN_KEY, "VelmarisLeftover", RRF_RT_REG_SZ, NULL, value, &size);
    printf("service %s, run key %s\n", service ? "registered" : "absent", got == ERROR_SUCCESS ? "there" : "absent");
    return 0;
  }
  if (strcmp(mode, "clearenv") == 0 && argc > 2) {
    i64 pid = SYS(L_FORK, 0, 0, 0);
    if (pid == 0) {
      char *args[] = {"/bin/sleep", argv[2], NULL};
      char *none[] = {NULL};
      SYS(L_EXECVE, "/bin/sleep", args, none);
      SYS(L_EXIT, 1, 0, 0);
    }
    puts(pid > 0 ? "forked" : "not forked");
    return 0;
  }
  if (strcmp(mode, "shm") == 0) {
    static char block[1 << 20];
    memset(block, 'x', sizeof block);
    i64 fd = SYS(L_OPEN, "/dev/shm/fill", O_CREAT_ | O_WRONLY_, 0600), n;
    long long written = 0;
    while (fd >= 0 && (n = SYS(L_WRITE, fd, block, sizeof block)) > 0) written += n;
    printf("filled %lld MB\n", written >> 20);
    fflush(stdout);
    Sleep(30000);
    return 0;
  }
  if (strcmp(mode, "segments") == 0) {
    i64 segment = SYS(L_SHMGET, 0x5eed, 1 << 20, IPC_CREAT_ | 0600);
    i64 queue = SYS(L_MQ_OPEN, "velmaris-queue", O_CREAT_ | O_RDWR_, 0600);
    i64 file = SYS(L_OPEN, "/dev/shm/kept", O_CREAT_ | O_WRONLY_, 0600);
    printf("%s %s %s\n", segment >= 0 ? "made" : "refused", queue >= 0 ? "made" : "refused",
           file >= 0 ? "made" : "refused");
    return 0;
  }
  if (strcmp(mode, "hold") == 0 && argc > 2) {
    /* A named section (what this run was given), event and pipe whose handles go to the session's process whose
       name starts with argv[2]; then this program ends. */
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096, "VelmarisHeldState");
    HANDLE event = CreateEventA(NULL, TRUE, FALSE, "VelmarisHeldEvent");
    HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\VelmarisHeldPipe", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512,
                                   0, NULL);
    char *view = section ? MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0) : NULL;
    if (view) snprintf(view, 4096, "left by pid %lu", GetCurrentProcessId());
    HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {sizeof entry};
    DWORD target = 0;
    for (BOOL more = Process32First(all, &entry); more && !target; more = Process32Next(all, &entry)) {
      if (_strnicmp(entry.szExeFile, argv[2], strlen(argv[2])) == 0) target = entry.th32ProcessID;
    }
    HANDLE process = target ? OpenProcess(PROCESS_DUP_HANDLE, FALSE, target) : NULL;
    HANDLE mine[3] = {section, event, pipe}, theirs;
    int held = process != NULL;
    for (int i = 0; i < 3; ++i) {
      held = held && DuplicateHandle(GetCurrentProcess(), mine[i], process, &theirs, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    puts(held ? "held" : "not held");
    return 0;
  }
  if (strcmp(mode, "find") == 0) {
    HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, "VelmarisHeldState");
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "VelmarisHeldEvent");
    HANDLE pipe = CreateFileA("\\\\.\\pipe\\VelmarisHeldPipe", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0,
                              NULL);
    const char *view = section ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : NULL;
    printf("section %s, event %s, pipe %s\n", view ? view : "absent", event ? "there" : "absent",
           pipe != INVALID_HANDLE_VALUE ? "there" : "absent");
    return 0;
  }
  if (strcmp(mode, "look") == 0) {
    i64 segment = SYS(L_SHMGET, 0x5eed, 0, 0);
    i64 queue = SYS(L_MQ_OPEN, "velmaris-queue", O_RDWR_, 0);
    i64 dir = SYS(L_OPEN, "/dev/shm", O_DIRECTORY_, 0);
    static char entries[8192];
    i64 got = dir >= 0 ? SYS(L_GETDENTS64, dir, entries, sizeof entries) : -1;
    int count = 0;
    for (i64 at = 0; at < got; at += *(unsigned short *)(entries + at + 16)) {
      const char *name = entries + at + 19;
      if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) ++count;
    }
    printf("%s %s %d\n", segment >= 0 ? "there" : "gone", queue >= 0 ? "there" : "gone", count);
    return 0;
  }
  return 1;
}
)C";

std::string MissingForTheTable() {
  if (GetPathKind("/usr/bin/x86_64-w64-mingw32-gcc") != PathKind::File) return "x86_64-w64-mingw32-gcc is missing";
  if (::access(WineLoader(ExeArch::Win64).c_str(), X_OK) != 0) return "Wine 64-bit is missing";
  return SandboxProblem();
}

/// The processes whose command line holds `text` and, when given, `folder` (skipped: one that has ended and waits to
/// be reaped). The same table may run beside this one as another user: its programs lie in a folder of their own.
std::vector<std::string> ProcessesWith(const std::string& text, const std::string& folder = "") {
  std::vector<std::string> found;
  for (const FolderEntry& process : ListFolder("/proc")) {
    if (process.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command, stat;
    if (!ReadFileBytes("/proc/" + process.name + "/cmdline", command) || command.find(text) == std::string::npos ||
        command.find(folder) == std::string::npos) {
      continue;
    }
    ReadFileBytes("/proc/" + process.name + "/stat", stat);
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    found.push_back(command);
  }
  return found;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\n";
  return all;
}

struct Leftovers {
  TempFolder root{"velmaris-leftovers-"};
  std::string Runner() const { return root.File("Wine"); }
  std::string Build() const { return root.File("Build"); }
  std::string Exe() const { return root.File("Build/leftover.exe"); }

  void Make() const {
    root.Write("Build/leftover.c", kLeftover);
    ASSERT_TRUE(Gcc("/usr/bin/x86_64-w64-mingw32-gcc", Build(), {"leftover.c", "-o", "leftover.exe", "-ladvapi32"}));
  }
  /// Runs the program in the Build folder, as the pipelines run a built program.
  ExeRunResult Run(const std::vector<std::string>& args) const {
    ExeRunResult result;
    std::string error;
    EXPECT_TRUE(RunExe(Runner(), Exe(), args, Build(), 60000, result, error)) << error;
    return result;
  }
};

// What a run did to its session, from the session's processes and their threads before and after it: a process
// that was not there, one whose id came back with another start, a thread of the session's own that ran or was not
// there, the session watch that ended; the Wine server (quiet) may run, the session's own may end threads, and a
// process other than the watch may end (the last of an earlier program).
TEST(SessionLeftoversTest, ARunLeftWhatIsNewOrRanOrItsWatchEndedButTheServer) {
  const SessionProcess server{2, 1, 100, "wineserver", {{2, 50}, {3, 7}}};
  const SessionProcess services{5, 1, 120, "services.exe", {{5, 9}, {6, 3}}};
  const SessionProcess plugplay{7, 1, 130, "plugplay.exe", {{7, 4}}};
  const std::vector<SessionProcess> before = {server, services, plugplay};
  struct Case {
    const char* name;
    std::vector<SessionProcess> after;
    std::string left;
  };
  const Case cases[] = {
      {"unchanged", before, ""},
      {"the server ran", {{2, 1, 100, "wineserver", {{2, 80}, {3, 9}}}, services, plugplay}, ""},
      {"a thread the server did not have", {{2, 1, 100, "wineserver", {{2, 80}, {3, 9}, {4, 1}}}, services, plugplay},
       "wineserver (2) with a new thread 4"},
      {"threads the server did not have, one of its own ended",
       {{2, 1, 100, "wineserver", {{2, 50}, {4, 1}, {5, 1}}}, services, plugplay}, "wineserver (2) with a new thread 4,5"},
      {"a thread of the session's own ran",
       {server, {5, 1, 120, "services.exe", {{5, 9}, {6, 4}}}, plugplay}, "services.exe (5)"},
      {"a new process", {server, services, plugplay, {9, 5, 400, "leftover.exe", {{9, 1}}}}, "leftover.exe (9)"},
      {"an id used again", {server, services, {7, 1, 500, "sleep", {{7, 4}}}}, "sleep (7)"},
      {"one of the session's own ended", {server, services}, ""},
      {"a program's first process left", {server, services, plugplay, {11, 0, 600, "main64.exe", {{11, 3}}}},
       "main64.exe (11)"},
      {"a thread started in one of the session's own",
       {server, services, {7, 1, 130, "plugplay.exe", {{7, 4}, {12, 1}}}}, "plugplay.exe (7)"},
      {"a thread of the session's own ended", {server, {5, 1, 120, "services.exe", {{5, 9}}}, plugplay}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionLeftovers(before, c.after, {2}, "vwatch-"), c.left) << c.name;
  }
  std::vector<SessionProcess> watched = before;
  watched.push_back({8, 1, 140, "vwatch-0123abcd", {{8, 2}}});
  EXPECT_EQ(SessionLeftovers(watched, before, {2}, "vwatch-"), "vwatch-0123abcd (8) ended");
  EXPECT_EQ(SessionLeftovers(watched, watched, {2}, "vwatch-"), "");
  // Started by a process of the session, not a program's first process (whose parent is outside it).
  EXPECT_EQ(NewSessionProcesses(before, cases[5].after), std::vector<int>{9});
  EXPECT_EQ(NewSessionProcesses(before, cases[6].after), std::vector<int>{7});
  EXPECT_EQ(NewSessionProcesses(before, cases[8].after), std::vector<int>{});
  // The server's threads alone: a server started afresh (another start time) has none new.
  EXPECT_EQ(NewThreadsOf(before, cases[3].after, 2), "wineserver (2) with a new thread 4,5");
  EXPECT_EQ(NewThreadsOf(before, cases[1].after, 2), "");
  EXPECT_EQ(NewThreadsOf(before, {{2, 1, 900, "wineserver", {{2, 1}, {8, 1}}}}, 2), "");
}

TEST(SessionLeftoversTest, NothingAProgramLeftInItsSessionOutlivesItsRunOrReachesTheNextProgram) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const Leftovers world;
  ASSERT_NO_FATAL_FAILURE(world.Make());

  // A service registered and started through the service manager: when the run has returned it neither runs nor
  // writes, a main64.exe built afterwards stays as built, and the next program finds no such service.
  ExeRunResult result = world.Run({"service"});
  ASSERT_NE(result.out.find("started"), std::string::npos) << result.out << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  world.root.Write("Build/main64.exe", "as built");
  std::string beats;
  ReadFileBytes(world.root.File("Build/beat.txt"), beats);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(Joined(ProcessesWith("leftover.exe", world.root.path() + "/")), "");
  EXPECT_EQ(world.root.Read("Build/main64.exe"), "as built");
  EXPECT_EQ(world.root.Read("Build/beat.txt"), beats);
  result = world.Run({"query"});
  EXPECT_NE(result.out.find("service absent"), std::string::npos) << result.out << result.err;

  // A Run key written with no process running for it is not there for the next program either.
  result = world.Run({"runkey"});
  ASSERT_NE(result.out.find("written"), std::string::npos) << result.out << result.err;
  result = world.Run({"query"});
  EXPECT_NE(result.out.find("run key absent"), std::string::npos) << result.out << result.err;

  // A process without an environment (without the run's mark) ends when the run returns.
  const std::string seconds = "29." + std::to_string(::getpid());
  result = world.Run({"clearenv", seconds});
  ASSERT_NE(result.out.find("forked"), std::string::npos) << result.out << result.err;
  EXPECT_EQ(Joined(ProcessesWith(seconds)), "");

  // /dev/shm holds the program's share only, it is stopped there with the reason, and nothing of it is left.
  const ProgramLimits limits = CurrentProgramLimits();
  result = world.Run({"shm"});
  EXPECT_NE(result.out.find("filled " + std::to_string(SharedMemoryMb(limits)) + " MB"), std::string::npos)
      << result.out << result.err;
  EXPECT_EQ(result.failure, SharedMemoryReason(limits, false));
  EXPECT_FALSE(result.timedOut);
  result = world.Run({"look"});
  EXPECT_NE(result.out.find("gone gone 0"), std::string::npos) << result.out << result.err;

  // System V and POSIX segments end with the run that made them.
  result = world.Run({"segments"});
  // A System V segment is refused (no data limit counts it); a POSIX queue and a /dev/shm file are made.
  EXPECT_NE(result.out.find("refused made made"), std::string::npos) << result.out << result.err;
  result = world.Run({"look"});
  EXPECT_NE(result.out.find("gone gone 0"), std::string::npos) << result.out << result.err;
  EndExeRunnerServers(world.Runner());
}

// Handles a program gave to its session's processes, none of which runs for them (the Wine server copies a handle
// into another process's table): a named section holding what the program was given, a named event, the server end
// of a named pipe, given to the service manager, the device manager or the session watch. The next program of the
// session finds none of them (a pipe's next client would otherwise wait for ever); with the session's guards off it
// finds all three, and reads the section.
TEST(SessionLeftoversTest, NamedObjectsAProgramGaveToItsSessionsProcessesEndWithIt) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  {
    const Leftovers world;
    ASSERT_NO_FATAL_FAILURE(world.Make());
    for (const char* holder : {"services.exe", "plugplay.exe", kSessionWatchCommand}) {
      SCOPED_TRACE(holder);
      ExeRunResult result = world.Run({"hold", holder});
      ASSERT_EQ(result.out, "held\r\n") << result.err;
      result = world.Run({"find"});
      EXPECT_EQ(result.out, "section absent, event absent, pipe absent\r\n") << result.err;
    }
    EndExeRunnerServers(world.Runner());
  }
  const ScopedEnvironment off(kSessionGuardsVariable, "off");
  const Leftovers world;
  ASSERT_NO_FATAL_FAILURE(world.Make());
  ExeRunResult result = world.Run({"hold", "services.exe"});
  ASSERT_EQ(result.out, "held\r\n") << result.err;
  result = world.Run({"find"});
  EXPECT_EQ(result.out.rfind("section left by pid ", 0), 0u) << result.out << result.err;
  EXPECT_NE(result.out.find(", event there, pipe there\r\n"), std::string::npos) << result.out << result.err;
  EndExeRunnerServers(world.Runner());
}

// A program reaches no other process of its session: the Wine server and the session's system processes can be
// neither traced, nor written or read (process_vm_*, /proc/<pid>/mem), nor can a descriptor be taken from them. It
// cannot change the session's own setup (drive links, registry files, the prefix's update stamp), and what it
// leaves in the profile and Windows temporary folders is not there for the next program, which starts as usual.
TEST(SessionLeftoversTest, AProgramReachesNeitherTheServerNorTheSessionsSetupNorTheNextProgram) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const Leftovers world;
  ASSERT_NO_FATAL_FAILURE(world.Make());
  ExeRunResult result = world.Run({"reach"});
  EXPECT_NE(result.out.find(", server among them\r\nrefused\r\n"), std::string::npos) << result.out << result.err;
  EXPECT_EQ(result.out.find("tried 0,"), std::string::npos) << result.out;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.failure, "");

  result = world.Run({"setup"});
  EXPECT_EQ(result.out, "setup refused\r\n") << result.err;
  result = world.Run({"profile"});
  EXPECT_EQ(result.out, "appdata there\r\ntemp there\r\n") << result.err;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the next program" : "the one after it");
    result = world.Run({"look-profile"});
    EXPECT_EQ(result.out, "appdata absent\r\ntemp absent\r\n") << result.err;
    result = world.Run({"check"});
    EXPECT_EQ(result.out, "registry clean\r\nuser.reg clean\r\nc: as made\r\nwindows there\r\n") << result.err;
    EXPECT_EQ(result.failure, "");
  }
  // A session whose drive C: was put elsewhere (from outside, as a program could before) starts no program: the
  // program runs in a session made afresh, and its error output says why, never that Wine could not start it.
  // The last run's session may have ended with it (a run after which a thread of the session's own had run ends its
  // session, which a loaded machine makes likely): the program's session is started here, and its drive is the one
  // of the folders the runner names for the program.
  std::string error;
  ASSERT_TRUE(StartExeRunnerSessionFor(world.Runner(), world.Exe(), world.Build(), error)) << error;
  const std::vector<std::string> folders = ExeRunnerProgramFolders(world.Runner(), world.Exe(), world.Build());
  ASSERT_EQ(folders.size(), 5u);
  const std::string drive = folders[3] + "/dosdevices/c:";
  ASSERT_EQ(GetPathKind(drive), PathKind::Folder) << drive;
  ASSERT_TRUE(CreateFolder(world.root.File("elsewhere")));
  ASSERT_TRUE(RenamePath(drive, drive + "-old"));
  ASSERT_EQ(::symlink(world.root.File("elsewhere").c_str(), drive.c_str()), 0);
  result = world.Run({"check"});
  EXPECT_EQ(result.out, "registry clean\r\nuser.reg clean\r\nc: as made\r\nwindows there\r\n") << result.err;
  EXPECT_EQ(result.failure, "");
  EXPECT_NE(result.err.find("The program's Wine session was changed by an earlier program"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Wine could not start"), std::string::npos) << result.err;
  EndExeRunnerServers(world.Runner());
}

// Two runs of one runner at once in one session (the second started while the first starts the session, or once it
// runs): the run that ends alone judges the session from before the earliest run that ended beside it, so what the
// first wrote in the profile before the second began is not there for the next program.
TEST(SessionLeftoversTest, RunsAtOnceInOneSessionAreJudgedFromBeforeTheEarliest) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const Leftovers world;
  ASSERT_NO_FATAL_FAILURE(world.Make());
  ExeRunner runner(world.Runner());
  ExeRunResult wrote;
  ExeRunResult waited;
  std::thread beside([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::string error;
    EXPECT_TRUE(runner.Run(world.Exe(), {"wait", "4000"}, world.Build(), 60000, waited, error)) << error;
  });
  std::string error;
  EXPECT_TRUE(runner.Run(world.Exe(), {"profile", "3000"}, world.Build(), 60000, wrote, error)) << error;
  beside.join();
  EXPECT_EQ(wrote.out, "appdata there\r\ntemp there\r\n") << wrote.err;
  EXPECT_EQ(waited.out, "waited\r\n") << waited.err;
  const ExeRunResult next = world.Run({"look-profile"});
  EXPECT_EQ(next.out, "appdata absent\r\ntemp absent\r\n") << next.err;
  EndExeRunnerServers(world.Runner());
}

// The same as a user who is not root, where the machine gives one.
TEST(SessionLeftoversTest, AsAUserWhoIsNotRootNeitherTheServerNorTheSetupIsReached) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the test ran as this user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-reach-user-",
      "SessionLeftoversTest.AProgramReachesNeitherTheServerNorTheSessionsSetupNorTheNextProgram", true);
}

// The handles given to the session's processes as a user who is not root.
TEST(SessionLeftoversTest, AsAUserWhoIsNotRootNoNamedObjectOutlivesItsProgram) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the test ran as this user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-held-user-", "SessionLeftoversTest.NamedObjectsAProgramGaveToItsSessionsProcessesEndWithIt", true);
}

// The table again as a user who is not root (uid and gid 65534), without a control group of its own: a test run as
// root runs itself under setpriv with a per-user Wine cache of that user.
TEST(SessionLeftoversTest, AsAUserWhoIsNotRootNothingOutlivesTheRunEither) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the table ran as this user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-leftovers-user-",
      "SessionLeftoversTest.NothingAProgramLeftInItsSessionOutlivesItsRunOrReachesTheNextProgram", true);
}

}  // namespace
}  // namespace velmaris
