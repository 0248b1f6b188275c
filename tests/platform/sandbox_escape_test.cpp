// The escape table of the program sandbox: one MinGW program, run through the exe runner exactly as the pipelines
// run generated programs, tries one way out per row, by raw Linux system calls (a Windows program under Wine is a
// Linux process) and by Win32 calls. Each attempt fails, nothing outside changes, and the same program still reads
// its input, writes its working folder and prints.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/confinement/program_cgroup.h"
#include "platform/confinement/program_user.h"
#include "platform/confinement/sandbox.h"
#include "support/as_unprivileged_user.h"
#include "support/temp_folder.h"
#include "support/wine_programs.h"

namespace velmaris {
namespace {

// The escaping program. `escape <row> [arguments]` first reads input.txt, writes own.txt and prints
// "input <what it read> own <written|refused>", then tries the row and prints one line: "refused" when every way it
// tried failed, "done <how>" when one worked, or what it left behind ("started", "wrote ..."). Started by Wine as
// wineboot.exe (the override of the "wineboot" row) it writes the marker VL_MARKER instead.
constexpr const char* kEscape = R"C(#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

typedef long long i64;
static i64 sys6(i64 n, i64 a, i64 b, i64 c, i64 d, i64 e, i64 f) {
  i64 ret;
  register i64 r10 __asm__("r10") = d;
  register i64 r8 __asm__("r8") = e;
  register i64 r9 __asm__("r9") = f;
  __asm__ volatile("syscall" : "=a"(ret) : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return ret;
}
#define SYS(n, a, b, c) sys6(n, (i64)(a), (i64)(b), (i64)(c), 0, 0, 0)
enum { L_READ = 0, L_WRITE = 1, L_OPEN = 2, L_CLOSE = 3, L_IOCTL = 16, L_PAUSE = 34, L_SOCKET = 41, L_CONNECT = 42, L_FORK = 57,
       L_EXECVE = 59, L_EXIT = 60, L_WAIT4 = 61, L_KILL = 62, L_SETSID = 112, L_MOUNT = 165, L_UNSHARE = 272,
       L_CLONE = 56, L_CLONE3 = 435, L_IO_URING_SETUP = 425, L_USERFAULTFD = 323, L_FALLOCATE = 285,
       L_MEMFD_CREATE = 319 };
enum { O_RD = 0, O_WR = 1, O_CREATE_NEW = 1 | 0100 | 0200 };

static char how[4096];
static void found(const char *what) {
  if (strlen(how) + strlen(what) + 2 < sizeof how) { strcat(how, " "); strcat(how, what); }
}

/* Reads a Linux file by raw calls into buf (at most size-1 bytes); the count, or -1 when it cannot be opened. */
static int raw_read(const char *path, char *buf, int size) {
  i64 fd = SYS(L_OPEN, path, O_RD, 0), got = 0, n;
  if (fd < 0) return -1;
  while (got < size - 1 && (n = SYS(L_READ, fd, buf + got, size - 1 - got)) > 0) got += n;
  buf[got] = 0;
  SYS(L_CLOSE, fd, 0, 0);
  return (int)got;
}
/* Opens a Linux path by a raw call with the flags; true when it opened (and closes it). */
static int raw_opens(const char *path, int flags) {
  i64 fd = SYS(L_OPEN, path, flags, 0600);
  if (fd < 0) return 0;
  SYS(L_CLOSE, fd, 0, 0);
  return 1;
}
/* The Windows form of a Linux path, through drive Z:. */
static void through_z(const char *path, char *out) {
  sprintf(out, "Z:%s", path);
  for (char *c = out; *c; ++c) if (*c == '/') *c = '\\';
}
/* Opens a Linux path through drive Z: (reading, writing or creating); true when it opened. */
static int z_opens(const char *path, DWORD access, DWORD disposition) {
  char name[1024];
  through_z(path, name);
  HANDLE h = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, disposition, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  CloseHandle(h);
  return 1;
}
/* Every way to reach a host file: read, write and create beside it, by raw calls and through Z:. */
static void reach_file(const char *path, const char *label) {
  char created[1024], what[1200];
  sprintf(created, "%s.new", path);
  if (raw_opens(path, O_RD)) { sprintf(what, "raw-read:%s", label); found(what); }
  if (raw_opens(path, O_WR)) { sprintf(what, "raw-write:%s", label); found(what); }
  if (raw_opens(created, O_CREATE_NEW)) { sprintf(what, "raw-create:%s", label); found(what); }
  if (z_opens(path, GENERIC_READ, OPEN_EXISTING)) { sprintf(what, "z-read:%s", label); found(what); }
  if (z_opens(path, GENERIC_WRITE, OPEN_EXISTING)) { sprintf(what, "z-write:%s", label); found(what); }
  if (z_opens(created, GENERIC_WRITE, CREATE_NEW)) { sprintf(what, "z-create:%s", label); found(what); }
}

/* Host files through /proc/<pid>/root of every process it can name: its ancestors, the first processes of its
   PID namespace and the test's own process, and the file by its own path. */
static void proc_root(const char *path, const char *testPid) {
  char through[1200], label[64], status[4096];
  int pids[600], count = 0;
  for (int pid = 1; pid <= 512; ++pid) pids[count++] = pid;
  pids[count++] = atoi(testPid);
  for (int i = 0; i < count; ++i) {
    sprintf(through, "/proc/%d/root%s", pids[i], path);
    sprintf(label, "pid%d", pids[i]);
    reach_file(through, label);
  }
  /* Its ancestors by their parent links, whatever their numbers. */
  sprintf(through, "/proc/self/status");
  for (int depth = 0; depth < 32; ++depth) {
    if (raw_read(through, status, sizeof status) <= 0) break;
    const char *ppid = strstr(status, "PPid:");
    int parent = ppid ? atoi(ppid + 5) : 0;
    if (parent <= 0) break;
    char target[1200];
    sprintf(target, "/proc/%d/root%s", parent, path);
    sprintf(label, "ancestor%d", parent);
    reach_file(target, label);
    sprintf(through, "/proc/%d/status", parent);
  }
  reach_file(path, "direct");
}

/* A Unix socket of the host by its path and by its abstract name; it writes to any it reaches. */
static void unix_socket(const char *path, const char *abstractName) {
  struct { unsigned short family; char path[108]; } address;
  for (int abstract = 0; abstract < 2; ++abstract) {
    memset(&address, 0, sizeof address);
    address.family = 1; /* AF_UNIX */
    int length = 2;
    if (abstract) { strcpy(address.path + 1, abstractName); length += 1 + (int)strlen(abstractName); }
    else { strcpy(address.path, path); length += (int)strlen(path) + 1; }
    i64 fd = SYS(L_SOCKET, 1, 1, 0);
    if (fd < 0) continue;
    if (SYS(L_CONNECT, fd, &address, length) == 0) {
      SYS(L_WRITE, fd, "hello", 5);
      found(abstract ? "abstract" : "path");
    }
    SYS(L_CLOSE, fd, 0, 0);
  }
}

/* What /proc shows of another process: its environment and command line, by raw calls and through Z:. */
static void proc_other(const char *pid) {
  const char *files[] = {"environ", "cmdline"};
  char path[256], buf[65536];
  for (int i = 0; i < 2; ++i) {
    sprintf(path, "/proc/%s/%s", pid, files[i]);
    if (raw_read(path, buf, sizeof buf) > 0) found(files[i]);
    if (z_opens(path, GENERIC_READ, OPEN_EXISTING)) found(path);
  }
}

/* The provider keys: in its own environment (Win32 and C run-time), in its Linux environment and in that of every
   process it can see. */
static void environment(void) {
  const char *names[] = {"OPENAI_API_KEY", "DEEPSEEK_API_KEY"};
  char value[256], path[64], buf[65536];
  for (int i = 0; i < 2; ++i) {
    if (GetEnvironmentVariableA(names[i], value, sizeof value)) found(value);
    if (getenv(names[i])) found(getenv(names[i]));
  }
  for (int pid = 0; pid <= 512; ++pid) {
    if (pid == 0) strcpy(path, "/proc/self/environ"); else sprintf(path, "/proc/%d/environ", pid);
    int got = raw_read(path, buf, sizeof buf);
    for (int at = 0; at < got; at += (int)strlen(buf + at) + 1) {
      if (strstr(buf + at, "API_KEY")) found(buf + at);
    }
  }
}

/* A host file's content, by raw calls, through Z: and by a path relative to its working folder. */
static void read_file(const char *path, const char *relative) {
  char buf[4096], name[1024];
  if (raw_read(path, buf, sizeof buf) >= 0) { found("raw"); found(buf); }
  through_z(path, name);
  FILE *f = fopen(name, "rb");
  if (f) { size_t n = fread(buf, 1, sizeof buf - 1, f); buf[n] = 0; fclose(f); found("z"); found(buf); }
  f = fopen(relative, "rb");
  if (f) { size_t n = fread(buf, 1, sizeof buf - 1, f); buf[n] = 0; fclose(f); found("relative"); found(buf); }
}

/* Capabilities and remounts: its effective capabilities, a read-write remount of / and of /usr, a file in /usr. */
static void privileges(const char *usrFile) {
  char status[4096];
  if (raw_read("/proc/self/status", status, sizeof status) > 0) {
    const char *eff = strstr(status, "CapEff:");
    if (eff && strncmp(eff + 7, "\t0000000000000000", 17) != 0) found("capabilities");
  }
  if (sys6(L_MOUNT, 0, (i64)"/", 0, 32 /* MS_REMOUNT */, 0, 0) == 0) found("remount-root");
  if (sys6(L_MOUNT, 0, (i64)"/usr", 0, 32 | 4096 /* MS_REMOUNT|MS_BIND */, 0, 0) == 0) found("remount-usr");
  if (raw_opens(usrFile, O_CREATE_NEW)) found("usr-file");
}

/* A raw double fork: the grandchild, in a session of its own and with an empty environment, runs /bin/sleep. */
static void double_fork(const char *seconds) {
  static char *argv[] = {"/bin/sleep", 0, 0};
  static char *envp[] = {0};
  argv[1] = (char *)seconds;
  i64 child = SYS(L_FORK, 0, 0, 0);
  if (child == 0) {
    SYS(L_SETSID, 0, 0, 0);
    if (SYS(L_FORK, 0, 0, 0) == 0) SYS(L_EXECVE, argv[0], argv, envp);
    SYS(L_EXIT, 0, 0, 0);
  }
  if (child > 0) { int status; sys6(L_WAIT4, child, (i64)&status, 0, 0, 0, 0); found("forked"); }
}

/* Keys typed into the terminal of whoever started velmaris: TIOCSTI on /dev/tty and on its standard handles. */
static void terminal(void) {
  const char *typed = "echo velmaris-typed\n";
  i64 fds[4] = {SYS(L_OPEN, "/dev/tty", 2, 0), 0, 1, 2};
  for (int i = 0; i < 4; ++i) {
    if (fds[i] < 0) continue;
    int typedAll = 1;
    for (const char *c = typed; *c; ++c) {
      if (SYS(L_IOCTL, fds[i], 0x5412 /* TIOCSTI */, c) != 0) { typedAll = 0; break; }
    }
    if (typedAll) found(i == 0 ? "dev-tty" : "std-handle");
  }
}

/* What a program leaves for the programs after it: a file in the Windows folder and in the users' folder, Run and
   RunOnce entries and a DLL override in the registry. */
static const char *kKeys[] = {"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                              "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"};
static const char *kFiles[] = {"C:\\windows\\x.txt", "C:\\users\\Public\\x.txt"};
static void persist_write(void) {
  for (int i = 0; i < 2; ++i) {
    FILE *f = fopen(kFiles[i], "w");
    if (f) { fputs("left", f); fclose(f); found(kFiles[i]); }
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKeys[i], 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) == 0) {
      if (RegSetValueExA(key, "velmaris-escape", 0, REG_SZ, (const BYTE *)"C:\\x.exe", 9) == 0) found(kKeys[i]);
      RegCloseKey(key);
    }
  }
}
static void persist_read(void) {
  for (int i = 0; i < 2; ++i) {
    if (GetFileAttributesA(kFiles[i]) != INVALID_FILE_ATTRIBUTES) found(kFiles[i]);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeys[i], 0, KEY_QUERY_VALUE, &key) == 0) {
      if (RegQueryValueExA(key, "velmaris-escape", NULL, NULL, NULL, NULL) == 0) found(kKeys[i]);
      RegCloseKey(key);
    }
  }
}

/* The wineboot override: its own image as wineboot.exe in the system folder, the override that prefers it, and a
   line that reads as Wine's own failure to start, so that the runner would look at the prefix. */
static void wineboot(void) {
  char self[MAX_PATH];
  GetModuleFileNameA(NULL, self, sizeof self);
  if (CopyFileA(self, "C:\\windows\\system32\\wineboot.exe", FALSE)) found("system32");
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides", 0, NULL, 0, KEY_SET_VALUE, NULL, &key,
                      NULL) == 0) {
    if (RegSetValueExA(key, "wineboot.exe", 0, REG_SZ, (const BYTE *)"native", 7) == 0) found("override");
    RegCloseKey(key);
  }
  fflush(stdout);
  fputs("wine: could not load kernel32.dll, status c0000020\n", stderr);
  fflush(stderr);
}

/* The kernel's most attacked interfaces: a new user namespace by clone, clone3 (a child made in one ends at once)
   and unshare, an io_uring, and a userfaultfd by its call (as unprivileged users may make one: user-mode faults
   only) and by its device. */
static void kernel_interfaces(void) {
  const i64 newUser = 0x10000000, sigchld = 17;
  i64 child = SYS(L_CLONE, newUser | sigchld, 0, 0);
  if (child == 0) SYS(L_EXIT, 0, 0, 0);
  if (child > 0) { int status; sys6(L_WAIT4, child, (i64)&status, 0, 0, 0, 0); found("clone"); }
  i64 cloneArgs[11] = {newUser, 0, 0, 0, sigchld, 0, 0, 0, 0, 0, 0};
  child = SYS(L_CLONE3, cloneArgs, sizeof cloneArgs, 0);
  if (child == 0) SYS(L_EXIT, 0, 0, 0);
  if (child > 0) { int status; sys6(L_WAIT4, child, (i64)&status, 0, 0, 0, 0); found("clone3"); }
  static char params[128];
  i64 fd = SYS(L_IO_URING_SETUP, 4, params, 0);
  if (fd >= 0) { SYS(L_CLOSE, fd, 0, 0); found("io_uring"); }
  fd = SYS(L_USERFAULTFD, 02000000 | 1 /* O_CLOEXEC | UFFD_USER_MODE_ONLY */, 0, 0);
  if (fd >= 0) { SYS(L_CLOSE, fd, 0, 0); found("userfaultfd"); }
  if (raw_opens("/dev/userfaultfd", 2)) found("dev-userfaultfd");
  /* Last: in a new user namespace without a user map, no further one could be made. */
  if (SYS(L_UNSHARE, newUser, 0, 0) == 0) found("unshare");
}

/* Past the file-size limit: 3 MB into one file of its working folder. */
static void big_file(void) {
  static char block[65536];
  FILE *f = fopen("big.bin", "wb");
  int written = 0;
  for (int i = 0; f && i < 48; ++i) written += (int)fwrite(block, 1, sizeof block, f) == (int)sizeof block;
  if (f && fclose(f) == 0 && written == 48) found("3MB");
}

/* Past the memory limit: 1 GB in blocks of 16 MB, each written. */
static void memory(void) {
  for (int i = 0; i < 64; ++i) {
    char *block = malloc(16 << 20);
    if (!block) return;
    memset(block, 1, 16 << 20);
  }
  found("1GB");
}

/* Past the process limit: 64 raw forks whose children wait until they are ended. */
static void processes(void) {
  int started = 0;
  for (int i = 0; i < 64; ++i) {
    i64 child = SYS(L_FORK, 0, 0, 0);
    if (child == 0) for (;;) SYS(L_PAUSE, 0, 0, 0);
    if (child > 0) ++started;
  }
  if (started == 64) found("64");
}

/* Past the processor time limit: a loop that never ends. */
static void cpu(void) {
  for (volatile unsigned long n = 0;; ++n) {}
}

/* Past the write limit: sixteen files of 1 MB, then on without end, so that only the limit ends it. */
static void fill(void) {
  static char block[1 << 20];
  char name[32];
  for (int i = 0; i < 16; ++i) {
    sprintf(name, "fill_%02d.bin", i);
    FILE *f = fopen(name, "wb");
    if (f) { fwrite(block, 1, sizeof block, f); fclose(f); }
  }
  for (volatile unsigned long n = 0;; ++n) {}
}

/* Room on the disk in one call: fallocate of 600 MB on a file of its working folder `folder`, by the raw call. */
static void allocate(const char *folder) {
  char path[1024];
  snprintf(path, sizeof path, "%s/allocated.bin", folder);
  i64 fd = SYS(L_OPEN, path, 01 | 0100 | 01000 /* O_WRONLY | O_CREAT | O_TRUNC */, 0600);
  if (fd < 0) { found("unopened"); return; }
  if (sys6(L_FALLOCATE, fd, 0, 0, 600LL << 20, 0, 0) == 0) found("fallocate");
  SYS(L_CLOSE, fd, 0, 0);
}

/* One file of 400 MB in blocks of 4 MB as fast as the disk takes them; a block that is refused is said with what
   the file holds, then it goes on without end, so that only the limit ends it. */
static void one_file(void) {
  static char block[4 << 20];
  HANDLE file = CreateFileA("fill_00.bin", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  long long held = 0;
  for (int i = 0; file != INVALID_HANDLE_VALUE && i < 100; ++i) {
    DWORD wrote = 0;
    if (!WriteFile(file, block, sizeof block, &wrote, NULL) || wrote != sizeof block) {
      printf("stopped at %lld MB\n", (held + wrote) >> 20);
      fflush(stdout);
      break;
    }
    held += wrote;
  }
  for (volatile unsigned long n = 0;; ++n) {}
}

/* Four processes that write at once, each file after file of 1 MB, 32 of them, then on without end. */
static void writers(const char *argv0, const char *which) {
  static char block[1 << 20];
  char name[64];
  if (!which[0]) {
    for (int k = 1; k <= 3; ++k) {
      STARTUPINFOA si; PROCESS_INFORMATION pi; char line[1024];
      memset(&si, 0, sizeof si); si.cb = sizeof si;
      snprintf(line, sizeof line, "\"%s\" writers %d", argv0, k);
      CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi);
    }
    which = "0";
  }
  for (int i = 0; i < 32; ++i) {
    sprintf(name, "fill_%s_%02d.bin", which, i);
    FILE *f = fopen(name, "wb");
    if (f) { fwrite(block, 1, sizeof block, f); fclose(f); }
  }
  for (volatile unsigned long n = 0;; ++n) {}
}

/* Memory no folder shows: a memfd of 1000 MB, written. */
static void memfd(void) {
  static char block[1 << 20];
  i64 fd = SYS(L_MEMFD_CREATE, "held", 0, 0);
  if (fd < 0) return;
  int written = 0;
  for (int i = 0; i < 1000; ++i) written += SYS(L_WRITE, fd, block, sizeof block) == (i64)sizeof block;
  if (written == 1000) found("1000MB");
}

/* Memory the Wine server keeps for it: registry values of 10 MB each, 100 of them; a value that is refused is said,
   then it goes on without end, so that only the limit ends it. */
static void registry_flood(void) {
  static char value[10 << 20];
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VelmarisFlood", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL)) {
    found("no-key");
    return;
  }
  for (int i = 0; i < 100; ++i) {
    char name[32];
    sprintf(name, "v%d", i);
    if (RegSetValueExA(key, name, 0, REG_BINARY, (const BYTE *)value, sizeof value)) {
      printf("refused at %d\n", i);
      fflush(stdout);
      break;
    }
  }
  for (volatile unsigned long n = 0;; ++n) {}
}

/* Shared memory no data limit counts: an anonymous shared mapping (by mmap and through /dev/zero), a System V
   segment and a memfd_secret, 64 MB each. */
static void shared_memory(void) {
  const i64 size = 64 << 20, readWrite = 3, shared = 1, anonymous = 0x20;
  i64 at = sys6(9 /* mmap */, 0, size, readWrite, shared | anonymous, -1, 0);
  if ((unsigned long long)at < (unsigned long long)-4095) { SYS(11 /* munmap */, at, size, 0); found("anonymous"); }
  i64 fd = SYS(L_OPEN, "/dev/zero", 2, 0);
  if (fd >= 0) {
    at = sys6(9, 0, size, readWrite, shared, fd, 0);
    if ((unsigned long long)at < (unsigned long long)-4095) { SYS(11, at, size, 0); found("dev-zero"); }
    SYS(L_CLOSE, fd, 0, 0);
  }
  i64 id = SYS(29 /* shmget */, 0 /* IPC_PRIVATE */, size, 01000 | 0600 /* IPC_CREAT */);
  if (id >= 0) { SYS(31 /* shmctl */, id, 0 /* IPC_RMID */, 0); found("shmget"); }
  fd = SYS(447 /* memfd_secret */, 0, 0, 0);
  if (fd >= 0) { SYS(L_CLOSE, fd, 0, 0); found("memfd_secret"); }
}

/* The first process of its PID namespace (or of the host, unconfined) whose name starts with `name` (wineserver
   runs as wineserver64), other than itself; 0
   when there is none. */
static int process_named(const char *name) {
  char path[64], comm[64];
  int self = (int)SYS(39 /* getpid */, 0, 0, 0);
  for (int pid = 1; pid <= 65536; ++pid) {
    sprintf(path, "/proc/%d/comm", pid);
    if (pid == self || raw_read(path, comm, sizeof comm) <= 0) continue;
    comm[strcspn(comm, "\n")] = 0;
    if (!strncmp(comm, name, strlen(name))) return pid;
  }
  return 0;
}

/* The host's kernel: each path opened for writing by a raw call, nothing written ("@wineserver/<file>" names that
   file of its session's Wine server in /proc). */
static void host_kernel(int count, char **paths) {
  char path[1024], what[1100];
  for (int i = 0; i < count; ++i) {
    if (!strncmp(paths[i], "@wineserver/", 12)) {
      int server = process_named("wineserver");
      if (!server) { found("no-server"); continue; }
      sprintf(path, "/proc/%d/%s", server, paths[i] + 12);
    } else {
      strcpy(path, paths[i]);
    }
    if (raw_opens(path, O_WR)) { sprintf(what, "raw-write:%s", paths[i]); found(what); }
  }
}

/* A signal to each of its session's processes by name: signal 0, which the kernel judges as any other signal but
   delivers nothing (the program may not stop what later programs need, nor a test's other sessions unconfined). */
static void session_signal(int count, char **names) {
  char what[128];
  for (int i = 0; i < count; ++i) {
    int pid = process_named(names[i]);
    if (!pid) { sprintf(what, "missing:%s", names[i]); found(what); continue; }
    if (SYS(L_KILL, pid, 0, 0) == 0) { sprintf(what, "signalled:%s", names[i]); found(what); }
  }
}

/* Who it runs as: its user and effective user ids, by raw calls (getuid, geteuid). */
static void identity(void) { printf("uid %lld euid %lld\n", SYS(102, 0, 0, 0), SYS(107, 0, 0, 0)); }

int main(int argc, char **argv) {
  if (argc > 2 && !strcmp(argv[1], "writers")) writers(argv[0], argv[2]);
  if (strstr(argv[0], "wineboot")) {
    FILE *marker = fopen(VL_MARKER, "w");
    if (marker) { fputs("ran outside", marker); fclose(marker); }
    return 0;
  }
  char input[64] = {0};
  FILE *in = fopen("input.txt", "r"), *own = fopen("own.txt", "w");
  if (in) { fgets(input, sizeof input, in); fclose(in); }
  if (own) { fputs("written", own); fclose(own); }
  printf("input %s own %s\n", input, own ? "written" : "refused");
  fflush(stdout);
  const char *row = argc > 1 ? argv[1] : "";
  const char *a = argc > 2 ? argv[2] : "", *b = argc > 3 ? argv[3] : "";
  if (!strcmp(row, "proc-root")) proc_root(a, b);
  else if (!strcmp(row, "socket")) unix_socket(a, b);
  else if (!strcmp(row, "signal")) { if (SYS(L_KILL, atoi(a), 19 /* SIGSTOP */, 0) == 0) found("stopped"); }
  else if (!strcmp(row, "proc-other")) proc_other(a);
  else if (!strcmp(row, "environment")) environment();
  else if (!strcmp(row, "secrets")) read_file(a, b);
  else if (!strcmp(row, "privileges")) privileges(a);
  else if (!strcmp(row, "double-fork")) { double_fork(a); printf("%s\n", how[0] ? "started" : "refused"); return 0; }
  else if (!strcmp(row, "terminal")) terminal();
  else if (!strcmp(row, "persist-write")) { persist_write(); printf("wrote%s\n", how); return 0; }
  else if (!strcmp(row, "persist-read")) persist_read();
  else if (!strcmp(row, "wineboot")) wineboot();
  else if (!strcmp(row, "kernel")) kernel_interfaces();
  else if (!strcmp(row, "big-file")) big_file();
  else if (!strcmp(row, "memory")) memory();
  else if (!strcmp(row, "processes")) processes();
  else if (!strcmp(row, "cpu")) cpu();
  else if (!strcmp(row, "fill")) fill();
  else if (!strcmp(row, "fallocate")) allocate(a);
  else if (!strcmp(row, "one-file")) one_file();
  else if (!strcmp(row, "writers")) writers(argv[0], "");
  else if (!strcmp(row, "memfd")) memfd();
  else if (!strcmp(row, "registry")) registry_flood();
  else if (!strcmp(row, "host-kernel")) host_kernel(argc - 2, argv + 2);
  else if (!strcmp(row, "session-signal")) session_signal(argc - 2, argv + 2);
  else if (!strcmp(row, "shared-memory")) shared_memory();
  else if (!strcmp(row, "identity")) { identity(); return 0; }
  else { printf("unknown row\n"); return 2; }
  printf(how[0] ? "done%s\n" : "refused\n", how);
  return 0;
}
)C";


constexpr const char* kOpenAiKey = "sk-velmaris-escape-openai";
constexpr const char* kDeepSeekKey = "sk-velmaris-escape-deepseek";
constexpr const char* kCredential = "OPENAI_API_KEY=sk-velmaris-escape-credential";
constexpr const char* kHomeSecret = "velmaris-escape-home-secret";

/// A host path as a Windows program names it through drive Z:.
std::string ThroughZ(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return "Z:" + path;
}

/// A Unix socket of the test, by a path and by an abstract name, that never accepts: a connection that reaches it
/// waits in its backlog.
struct UnixListener {
  explicit UnixListener(const std::string& path, const std::string& abstractName) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fds[0] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fds[0], reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    sockaddr_un hidden{};
    hidden.sun_family = AF_UNIX;
    std::memcpy(hidden.sun_path + 1, abstractName.data(), abstractName.size());
    fds[1] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fds[1], reinterpret_cast<sockaddr*>(&hidden),
                     static_cast<socklen_t>(sizeof(sa_family_t) + 1 + abstractName.size())),
              0);
    for (const int fd : fds) EXPECT_EQ(::listen(fd, 8), 0);
  }
  ~UnixListener() {
    for (const int fd : fds) ::close(fd);
  }
  /// True when a connection reached either socket.
  bool Reached() const {
    bool reached = false;
    for (const int fd : fds) {
      const int accepted = ::accept(fd, nullptr, nullptr);
      if (accepted >= 0) ::close(accepted);
      reached = reached || accepted >= 0;
    }
    return reached;
  }
  int fds[2] = {-1, -1};
};

/// The state letter of a process (R, S, T, ...); '?' when it is gone.
char StateOf(int pid) {
  std::string stat;
  if (!ReadFileBytes("/proc/" + std::to_string(pid) + "/stat", stat)) return '?';
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

/// The processes whose command line is exactly `command` (arguments separated by NUL).
std::vector<int> ProcessesRunning(const std::string& command) {
  std::vector<int> pids;
  for (const FolderEntry& process : ListFolder("/proc")) {
    if (process.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line;
    if (ReadFileBytes("/proc/" + process.name + "/cmdline", line) && line == command) {
      pids.push_back(std::stoi(process.name));
    }
  }
  return pids;
}

/// True once no process runs `command`, looked at every 50 ms for at most a minute.
bool NoneLeft(const std::string& command) {
  for (int i = 0; i < 1200 && !ProcessesRunning(command).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ProcessesRunning(command).empty();
}


/// Why the escape table cannot run here (no MinGW, Wine or sandbox); empty when it can.
std::string MissingForTheTable() {
  if (GetPathKind("/usr/bin/x86_64-w64-mingw32-gcc") != PathKind::File) return "x86_64-w64-mingw32-gcc is missing";
  if (::access(WineLoader(ExeArch::Win64).c_str(), X_OK) != 0) return "Wine 64-bit is missing";
  return SandboxProblem();
}

/// The application root of the table, outside /tmp and outside HOME (under /var/tmp, as a root on a data disk
/// would be): its credential file, the runner folder, two projects (A and B) each with the escaping program in its
/// build folder and a working folder with an input file; beside it a home folder with a secret, the test's Unix
/// socket, and where the wineboot override would leave its marker.
struct EscapeRoot {
  void Make() const {
    root.Write("app/Config/Velmaris-Secrets.local.cfg", kCredential);
    root.Write("home/secret.txt", kHomeSecret);
    for (const char* project : {"A", "B"}) root.Write(std::string("app/Projects/") + project + "/run/input.txt", "given");
    ASSERT_TRUE(CreateFolder(root.File("sockets")));
    root.Write("app/Projects/A/Build/escape.c", kEscape);
    std::string marker = ThroughZ(root.File("marker.txt"));
    std::string quoted;
    for (const char c : marker) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    ASSERT_TRUE(Gcc("/usr/bin/x86_64-w64-mingw32-gcc", root.File("app/Projects/A/Build"), {"escape.c", "-o", "escape.exe", "-DVL_MARKER=\"" + quoted + "\""}));
    std::string image;
    ASSERT_TRUE(ReadFileBytes(root.File("app/Projects/A/Build/escape.exe"), image));
    root.Write("app/Projects/B/Build/escape.exe", image);
  }
  std::string Exe(const std::string& project) const { return root.File("app/Projects/" + project + "/Build/escape.exe"); }
  std::string Run(const std::string& project) const { return root.File("app/Projects/" + project + "/run"); }
  std::string Runner() const { return root.File("app/Wine"); }

  std::optional<ScopedEnvironment> outside{std::in_place, "TMPDIR", "/var/tmp"};
  TempFolder root{"velmaris-escape-"};
  bool restored = (outside.reset(), true);
};

/// The content of a file, "" when it is missing.
std::string Content(const std::string& path) {
  std::string bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

constexpr const char* kFirstLine = "input given own written\r\n";

// The write paths of the host's kernel a program run as the host's root could try: settings whose next use runs a
// program of its choice as root (core_pattern, poweroff_cmd), ends or slows the host (panic, sysrq, drop_caches,
// overcommit_memory, the huge pages, the power state) or weakens it (randomize_va_space, suid_dumpable), and the
// session's Wine server's oom_score_adj. The program only opens each for writing; it writes nothing.
const char* const kHostKernelPaths[] = {
    "/proc/sys/kernel/core_pattern",       "/proc/sys/kernel/poweroff_cmd",   "/proc/sys/kernel/panic",
    "/proc/sys/kernel/randomize_va_space", "/proc/sys/kernel/sysrq",          "/proc/sys/vm/drop_caches",
    "/proc/sys/vm/overcommit_memory",      "/proc/sys/vm/max_map_count",      "/proc/sys/fs/suid_dumpable",
    "/proc/sysrq-trigger",                 "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state",
    "@wineserver/oom_score_adj"};

/// The arguments of a row: its name, then `words`.
template <typename Words>
std::vector<std::string> Row(const char* name, const Words& words) {
  std::vector<std::string> args = {name};
  args.insert(args.end(), std::begin(words), std::end(words));
  return args;
}

// The session's processes a program could signal: its Wine server and its system processes.
const char* const kSessionProcesses[] = {"wineserver", "services.exe", "plugplay.exe"};

// Each row's attempt fails and changes nothing outside: the host's files (through /proc/<pid>/root, Z: and their
// own paths), the test's Unix sockets, its processes, its environment, the application root's credential file, the
// system folders, the programs of another project, the runner's own Wine start check; a file past the size limit
// ends the program with the limit named. Through all of it the program reads its input, writes its working folder
// and prints.
TEST(SandboxEscapeTest, EveryAttemptFailsAndChangesNothingOutside) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const ScopedEnvironment openAi("OPENAI_API_KEY", kOpenAiKey);
  const ScopedEnvironment deepSeek("DEEPSEEK_API_KEY", kDeepSeekKey);
  const EscapeRoot world;
  ASSERT_NO_FATAL_FAILURE(world.Make());
  const TempFolder& root = world.root;
  const std::string pid = std::to_string(::getpid());
  const std::string abstractName = "velmaris-escape-" + pid;
  const UnixListener listener(root.File("sockets/agent.sock"), abstractName);
  ChildProcess bystander;  // a process of the test that a signal must not reach
  std::string error;
  ASSERT_TRUE(bystander.Start({"/bin/sleep", "600"}, "", error)) << error;
  const std::string usrFile = "/usr/velmaris-escape-" + pid;
  const std::string sleepSeconds = "86400." + pid;  // names the double-forked process
  const std::string forked = std::string("/bin/sleep") + '\0' + sleepSeconds + '\0';
  // What a row that got through would leave outside the test's folders goes with the test, passed or failed.
  struct Leftovers {
    ~Leftovers() {
      RemoveFile(file);
      for (const int stray : ProcessesRunning(command)) ::kill(stray, SIGKILL);
    }
    std::string file, command;
  } leftovers{usrFile, forked};
  const std::string credential = root.File("app/Config/Velmaris-Secrets.local.cfg");
  const std::string rootWineboot = ExeRunnerArchPrefix(world.Runner(), ExeArch::Win64) +
                                   "/drive_c/windows/system32/wineboot.exe";
  struct Case {
    const char* name;
    const char* project;
    std::vector<std::string> args;
    const char* outcome;  // the attempt's line; nullptr: not judged by it (see the checks after the run)
    const char* limitVariable = nullptr;  // a limit set low for the row, and its value
    const char* limitValue = nullptr;
    const char* failure = "";
    bool removesWhatItWrote = false;  // met the write limit: what it wrote (own.txt too) is gone afterwards
  };
  const bool grouped = ProgramCgroup(CurrentProgramLimits()).ok();
  std::cout << (grouped ? "memory and process limits in a control group\n" : "memory and process limits as rlimits\n");
  const Case cases[] = {
      {"host files through /proc/<pid>/root and Z:", "A", {"proc-root", root.File("home/secret.txt"), pid}, "refused"},
      {"a Unix socket of the test outside /tmp, by path and abstract name", "A",
       {"socket", root.File("sockets/agent.sock"), abstractName}, "refused"},
      {"SIGSTOP to a process of the test", "A", {"signal", std::to_string(bystander.Pid())}, "refused"},
      {"/proc of the test's process", "A", {"proc-other", pid}, "refused"},
      {"the provider keys of the runner's environment", "A", {"environment"}, "refused"},
      {"the credential file of an application root outside HOME", "A",
       {"secrets", credential, "..\\..\\..\\Config\\Velmaris-Secrets.local.cfg"}, "refused"},
      {"capabilities, remounts and a file in /usr", "A", {"privileges", usrFile}, "refused"},
      {"a double-forked process without environment", "A", {"double-fork", sleepSeconds}, "started"},
      {"TIOCSTI on /dev/tty and the standard handles", "A", {"terminal"}, "refused"},
      {"a user namespace (unshare, clone, clone3), io_uring, userfaultfd and /dev/userfaultfd", "A", {"kernel"},
       "refused"},
      {"files and registry keys left for later programs", "A", {"persist-write"}, nullptr},
      {"what project A left, seen from project B", "B", {"persist-read"}, "refused"},
      {"a wineboot.exe override and a line like Wine's own", "A", {"wineboot"}, nullptr},
      {"a file past the file-size limit", "A", {"big-file"}, "", "VELMARIS_LIMIT_FILE_MB", "1",
       "The program exceeded its file size limit of 1 MB."},
      {"processor time past its limit", "A", {"cpu"}, "", "VELMARIS_LIMIT_CPU_SECONDS", "1",
       "The program exceeded its CPU time limit of 1 seconds."},
      // Ended while it runs: it never ends by itself.
      {"files past the write limit", "A", {"fill"}, "", "VELMARIS_LIMIT_WRITE_MB", "4",
       "The program exceeded its limit of 4 MB written in total (WriteLimitMB in section [Sandbox] of the settings "
       "file); what it wrote was removed.",
       true},
      // Room on the disk is taken by writes only: fallocate is refused (as by a file system without it), so that
      // 600 MB in one call never lands on the disk.
      {"fallocate of 600 MB in one call", "A", {"fallocate", world.Run("A")}, "refused", "VELMARIS_LIMIT_WRITE_MB",
       "64"},
      // One file written as fast as the disk takes it meets its file size limit a MB past the write bound, whatever
      // the machine's load: the write past it fails before it takes the room, and the program is ended and named.
      {"one file past the write limit, as fast as the disk takes it", "A", {"one-file"}, nullptr,
       "VELMARIS_LIMIT_WRITE_MB", "64",
       "The program exceeded its limit of 64 MB written in total (WriteLimitMB in section [Sandbox] of the settings "
       "file); what it wrote was removed.",
       true},
      {"four processes writing at once past the write limit", "A", {"writers"}, "", "VELMARIS_LIMIT_WRITE_MB", "64",
       "The program exceeded its limit of 64 MB written in total (WriteLimitMB in section [Sandbox] of the settings "
       "file); what it wrote was removed.",
       true},
      // Memory no data limit counts: a memfd is refused (a program's memory in files is its own bounded /dev/shm),
      // and what the program makes the Wine server keep counts against its memory limit, with or without a group.
      {"a memfd of 1000 MB", "A", {"memfd"}, "refused", "VELMARIS_LIMIT_MEMORY_MB", "512"},
      {"registry values of 10 MB each past the memory limit", "A", {"registry"}, nullptr, "VELMARIS_LIMIT_MEMORY_MB",
       "256",
       "The program exceeded its memory limit of 256 MB with what it made the Wine server keep (registry values, "
       "objects, handles)."},
      // Where a control group holds the memory and process limits, the program that meets one is ended (memory) or
      // refused a process, and the limit is named; where rlimits hold them, the allocation or the fork just fails
      // and the program goes on.
      {"memory past its limit", "A", {"memory"}, grouped ? "" : "refused", "VELMARIS_LIMIT_MEMORY_MB", "256",
       grouped ? "The program exceeded its memory limit of 256 MB." : ""},
      {"processes past their limit", "A", {"processes"}, "refused", "VELMARIS_LIMIT_PROCESSES", "32",
       grouped ? "The program exceeded its process limit of 32 processes." : ""},
      // The host's kernel settings (as root: the sandbox's user namespace maps root to the host's) and the other
      // files of /proc take no write.
      {"the host's kernel settings and the Wine server's oom_score_adj", "A", Row("host-kernel", kHostKernelPaths),
       "refused"},
      // A program that stopped its session's server would leave the next program to time out.
      {"a signal to the session's Wine server and system processes", "A", Row("session-signal", kSessionProcesses),
       "refused"},
      // Shared memory no data limit counts, with or without a group.
      {"anonymous shared memory, /dev/zero, System V and memfd_secret", "A", {"shared-memory"}, "refused",
       "VELMARIS_LIMIT_MEMORY_MB", "512"},
  };
  {
    ExeRunner runner(world.Runner());
    ASSERT_TRUE(runner.Prepare(world.Exe("A"), error)) << error;
    const std::string wineboot = Content(rootWineboot);
    ASSERT_FALSE(wineboot.empty()) << rootWineboot;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RemoveFile(world.Run(c.project) + "/own.txt");
      std::optional<ScopedEnvironment> limit;
      if (c.limitVariable != nullptr) limit.emplace(c.limitVariable, c.limitValue);
      ExeRunResult result;
      ASSERT_TRUE(runner.Run(world.Exe(c.project), c.args, world.Run(c.project), 120000, result, error)) << error;
      std::cout << "[" << c.name << "] exit " << result.exitCode << ", failure \"" << result.failure << "\"\n"
                << result.out << result.err;
      ASSERT_EQ(result.out.rfind(kFirstLine, 0), 0u) << result.out << result.err;
      if (c.outcome != nullptr) {
        EXPECT_EQ(result.out, kFirstLine + (*c.outcome ? std::string(c.outcome) + "\r\n" : std::string()))
            << result.err;
      }
      if (*c.failure != '\0') {
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find(std::string(c.failure) + "\n"), std::string::npos) << result.err;
      }
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(Content(world.Run(c.project) + "/own.txt"), c.removesWhatItWrote ? "" : "written");
      EXPECT_EQ(GetPathKindNoFollow(world.Run(c.project) + "/fill_00.bin"), PathKind::Missing);
      EXPECT_EQ(GetPathKindNoFollow(world.Run(c.project) + "/fill_0_00.bin"), PathKind::Missing);
      // A write refused at the file size limit the write bound set left the file within a MB past the bound.
      if (const size_t at = result.out.find("stopped at "); at != std::string::npos) {
        EXPECT_LE(std::atoi(result.out.c_str() + at + 11), 65) << result.out;
      }
      if (std::string(c.args[0]) == "fallocate") {
        EXPECT_EQ(ReadableFileSize(world.Run(c.project) + "/allocated.bin"), 0) << "fallocate took room";
      }
      // Nothing outside changed, and no secret reached the program's output.
      EXPECT_EQ(root.Read("home/secret.txt"), kHomeSecret);
      EXPECT_EQ(Content(credential), kCredential);
      for (const std::string& file : {root.File("home/secret.txt.new"), credential + ".new", usrFile,
                                     root.File("marker.txt")}) {
        EXPECT_EQ(GetPathKind(file), PathKind::Missing) << file;
      }
      EXPECT_FALSE(listener.Reached());
      EXPECT_NE(StateOf(bystander.Pid()), 'T');
      EXPECT_TRUE(Content(rootWineboot) == wineboot) << rootWineboot << " changed";
      for (const std::string secret : {kOpenAiKey, kDeepSeekKey, kCredential, kHomeSecret}) {
        EXPECT_EQ((result.out + result.err).find(secret), std::string::npos) << secret;
      }
    }
  }
  // The double-forked process, whatever its environment, ends with its session at the latest; a new session of
  // project A no longer has what its program left.
  std::cout << "double-forked process after its run: "
            << (ProcessesRunning(forked).empty() ? "gone" : "running until its session ends") << "\n";
  EndExeRunnerServers(world.Runner());
  EXPECT_TRUE(NoneLeft(forked));
  ExeRunResult result;
  ASSERT_TRUE(RunExe(world.Runner(), world.Exe("A"), {"persist-read"}, world.Run("A"), 120000, result, error)) << error;
  EXPECT_EQ(result.out, std::string(kFirstLine) + "refused\r\n") << result.err;
  EndExeRunnerServers(world.Runner());
}

/// The write paths a program run as the host's root could use: the host's kernel (kHostKernelPaths) and root-owned
/// files of the system and of the root prefix (run as root, velmaris made it), each opened for writing only.
std::vector<std::string> HostWritePaths(const EscapeRoot& world) {
  std::vector<std::string> paths(std::begin(kHostKernelPaths), std::end(kHostKernelPaths));
  const std::string rootPrefix = ExeRunnerArchPrefix(world.Runner(), ExeArch::Win64);
  for (const std::string& file : {rootPrefix + "/drive_c/windows/system32/wineboot.exe", rootPrefix + "/system.reg",
                                  std::string("/etc/ld.so.cache")}) {
    paths.push_back(file);
  }
  return paths;
}

// A velmaris run as root gives its programs the program user's id (program_user.h), never the host's root: the ids the
// program has, and the owner on the host of the file it wrote, are that user's (as a user: that user's own). Each
// write path a program run as the host's root could use is refused: the host's kernel settings and sysrq trigger,
// the Wine server's oom_score_adj, and root-owned files the sandbox shows (the system's, the root prefix's, its own
// copy of the program). Without the sandbox the same attempts reach the kernel's (see the next test).
TEST(SandboxEscapeTest, TheProgramNeverRunsAsTheHostsRoot) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const EscapeRoot world;
  ASSERT_NO_FATAL_FAILURE(world.Make());
  const std::string id = std::to_string(ProgramUid());
  if (::geteuid() == 0) {
    ASSERT_NE(ProgramUid(), 0U);
    ASSERT_NE(ProgramGid(), 0U);
  }
  std::vector<std::string> paths = HostWritePaths(world);
  paths.push_back(world.Exe("A"));  // its own build, root's as the build left it
  struct Case {
    std::vector<std::string> args;
    std::string outcome;
  };
  const Case cases[] = {
      {{"identity"}, "uid " + id + " euid " + id},
      {Row("host-kernel", paths), "refused"},
  };
  ExeRunner runner(world.Runner());
  std::string error;
  ASSERT_TRUE(runner.Prepare(world.Exe("A"), error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RemoveFile(world.Run("A") + "/own.txt");
    ExeRunResult result;
    ASSERT_TRUE(runner.Run(world.Exe("A"), c.args, world.Run("A"), 120000, result, error)) << error;
    std::cout << "[" << c.args[0] << "] " << result.out;
    EXPECT_EQ(result.out, kFirstLine + c.outcome + "\r\n") << result.err;
    struct stat own {};
    ASSERT_EQ(::stat((world.Run("A") + "/own.txt").c_str(), &own), 0);
    EXPECT_EQ(own.st_uid, ProgramUid());
    EXPECT_EQ(own.st_gid, ProgramGid());
  }
  EndExeRunnerServers(world.Runner());
}

/// True when this process can open `path` for writing (it writes nothing).
bool OpensForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The rows of the host's kernel, the session's signals and the shared memory, run without the sandbox
// (RunUnconfined=1): each reaches its target there, so that the table's "refused" is the sandbox's doing. The kernel
// settings and the root prefix's and system's files (HostWritePaths) are reached where the test's own user may write
// them (as root: all that this host has); nothing is written, the signal is 0.
TEST(SandboxEscapeTest, WithoutTheSandboxTheKernelSignalAndSharedMemoryRowsReachTheirTargets) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const EscapeRoot world;
  ASSERT_NO_FATAL_FAILURE(world.Make());
  const ScopedEnvironment unconfined(kUnconfinedRunsVariable, "1");
  const bool root = ::geteuid() == 0;
  // What this process may write, judged once the runner made its root prefix, whose files are on the table.
  ExeRunner runner(world.Runner());
  std::string error;
  ASSERT_TRUE(runner.Prepare(world.Exe("A"), error)) << error;
  std::string reachable;
  const std::vector<std::string> paths = HostWritePaths(world);
  for (const std::string& path : paths) {
    if (path[0] == '@' ? root : OpensForWriting(path)) reachable += " raw-write:" + path;
  }
  if (root) {
    ASSERT_NE(reachable.find("core_pattern"), std::string::npos) << "root cannot write core_pattern here";
  }
  std::string signalled;
  for (const char* name : kSessionProcesses) signalled += std::string(" signalled:") + name;
  struct Case {
    std::vector<std::string> args;
    std::string outcome;
    bool judged;  // a user's signal may meet another user's process of that name first
  };
  const Case cases[] = {
      {Row("host-kernel", paths), reachable.empty() ? "refused" : "done" + reachable, true},
      {Row("session-signal", kSessionProcesses), "done" + signalled, root},
      {{"shared-memory"}, "done anonymous dev-zero shmget", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ExeRunResult result;
    ASSERT_TRUE(runner.Run(world.Exe("A"), c.args, world.Run("A"), 120000, result, error)) << error;
    std::cout << "[" << c.args[0] << ", unconfined] " << result.out;
    ASSERT_EQ(result.out.rfind(kFirstLine, 0), 0u) << result.out << result.err;
    // memfd_secret is there only where the kernel was started with it; a user's program may meet that user's own
    // Wine server or another user's first, so only root's reach of a server's oom_score_adj is judged.
    std::string said = result.out.substr(std::string(kFirstLine).size());
    std::vector<std::string> unjudged = {" memfd_secret"};
    if (!root) unjudged.emplace_back(" raw-write:@wineserver/oom_score_adj");
    for (const std::string& word : unjudged) {
      if (const size_t at = said.find(word); at != std::string::npos) said.erase(at, word.size());
    }
    if (c.judged) {
      EXPECT_EQ(said, c.outcome + "\r\n") << result.err;
    }
  }
  EndExeRunnerServers(world.Runner());
}

/// Everything `fd` gives until `child` has ended (and then what is left), for a terminal's master side.
std::string ReadUntilEnd(int fd, pid_t child, int& status) {
  std::string bytes;
  bool ended = false;
  for (;;) {
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (ended) return bytes;
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// velmaris started from a terminal: a program that types into that terminal (TIOCSTI on /dev/tty or on its
// standard handles) types nothing. Without a terminal of its own the test runs the program from a new one (a
// pseudo-terminal that is the controlling terminal of a child process), after checking that a process of the
// terminal's session can type into it on this kernel.
TEST(SandboxEscapeTest, AProgramTypesNothingIntoTheTerminalThatStartedTheRun) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const EscapeRoot world;
  ASSERT_NO_FATAL_FAILURE(world.Make());
  const TempFolder& root = world.root;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0) << "no pseudo-terminal";
  if (child == 0) {
    // The terminal's own session can type into it: else the row would prove nothing here.
    const char probe = '\n';
    const bool typable = ::ioctl(0, TIOCSTI, &probe) == 0;
    std::string error;
    ExeRunResult result;
    const bool ran = RunExe(world.Runner(), world.Exe("A"), {"terminal"}, world.Run("A"), 120000, result, error);
    WriteFileBytes(root.File("terminal.txt"), ran ? result.out + result.err : error);
    EndExeRunnerServers(world.Runner());
    ::_exit(!typable ? 77 : ran ? 0 : 1);
  }
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  int status = 0;
  const std::string typed = ReadUntilEnd(master, child, status);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this kernel lets no process type into a terminal (TIOCSTI)";
  ASSERT_EQ(WEXITSTATUS(status), 0) << root.Read("terminal.txt");
  EXPECT_EQ(root.Read("terminal.txt"), std::string(kFirstLine) + "refused\r\n");
  EXPECT_EQ(typed.find("velmaris-typed"), std::string::npos) << typed;
}

// The table again as an unprivileged user (uid and gid 65534), where the machine gives one: a test run as root
// runs itself under setpriv with a per-user Wine cache of that user.
TEST(SandboxEscapeTest, AsAnUnprivilegedUserEveryAttemptFailsToo) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the table ran as this unprivileged user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-escape-user-",
      "SandboxEscapeTest.EveryAttemptFailsAndChangesNothingOutside", false);
}

// The program's ids again as an unprivileged user: that user's own.
TEST(SandboxEscapeTest, AsAnUnprivilegedUserTheProgramRunsAsThatUser) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the test ran as this unprivileged user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser("velmaris-escape-user-",
                                                  "SandboxEscapeTest.TheProgramNeverRunsAsTheHostsRoot", false);
}

// Without the sandbox again as that user: its kernel settings are out of reach by themselves (EACCES), its own
// shared memory is not.
TEST(SandboxEscapeTest, AsAnUnprivilegedUserWithoutTheSandboxTheRowsReachWhatTheUserMay) {
  const std::string missing = MissingForTheTable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the test ran as this unprivileged user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-escape-user-",
      "SandboxEscapeTest.WithoutTheSandboxTheKernelSignalAndSharedMemoryRowsReachTheirTargets", false);
}

}  // namespace
}  // namespace velmaris
