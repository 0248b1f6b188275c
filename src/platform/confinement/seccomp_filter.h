#pragma once

// The seccomp filter of the program sandbox: the system calls a console program never needs fail with EPERM (the
// program sees an error, it is not killed): mounts, keys, modules, BPF, io_uring, userfaultfd, a new user namespace
// (unshare or clone with CLONE_NEWUSER), reaching into another process (ptrace and the like, but for the Wine
// server), memfd_create (memory in a file no folder shows and no data limit counts: neither Wine nor a console
// program needs it; /dev/shm is the program's own and bounded), for the same reason memfd_secret, System V shared
// memory (shmget) and anonymous shared mappings (mmap with MAP_SHARED and MAP_ANONYMOUS), and more; clone3 fails with ENOSYS, so that glibc
// falls back to clone, whose flags the filter can read (clone3 keeps them in memory); fallocate fails with
// EOPNOTSUPP, as on a file system without it, so that a program takes room on the disk by writing only (see
// seccomp_calls.h). Written as a classic BPF program here, for the 64-bit (x86-64) and
// 32-bit (i386) calls of the host's processes; bwrap installs it (`--seccomp FD`) after it has made the sandbox.

#include <cstdint>
#include <string>

namespace velmaris {

/// The calls the filter refuses, by name (for messages and tests).
inline constexpr const char* kSeccompBlockedCalls[] = {
    "ioctl(TIOCSTI)", "ioctl(TIOCLINUX)", "mount",         "umount",        "umount2",   "pivot_root",
    "move_mount",     "open_tree",        "fsopen",        "fsmount",       "fsconfig",  "fspick",
    "mount_setattr",  "keyctl",           "add_key",       "request_key",   "bpf",       "perf_event_open",
    "init_module",    "finit_module",     "delete_module", "kexec_load",    "kexec_file_load", "reboot",
    "swapon",         "swapoff",          "io_uring_setup", "io_uring_enter", "io_uring_register", "userfaultfd",
    "unshare(CLONE_NEWUSER)", "clone(CLONE_NEWUSER)", "clone3", "ptrace", "process_vm_readv",
    "process_vm_writev", "pidfd_getfd", "memfd_create", "memfd_secret", "shmget", "ipc(SHMGET)",
    "mmap(MAP_SHARED|MAP_ANONYMOUS)", "i386 mmap"};

/// The programs a sandbox runs, which decides what the filter can refuse of i386's socketcall: it cannot read the
/// address family socketcall passes in memory, only the call's number.
enum class SeccompPrograms : uint8_t {
  Bits64,  // 64-bit programs (and the host's tools): socketcall(SYS_SOCKET) is refused, no process needs it
  Bits32,  // 32-bit programs: socketcall is allowed, 32-bit glibc makes every socket with it
};

/// Who may reach into other processes of the sandbox (ptrace, process_vm_readv and _writev, pidfd_getfd): only a
/// Wine session's server, which reads and writes its clients' memory and thread registers with ptrace. A program
/// that could would patch the server, and through it every later program of the session.
enum class SeccompTracing : uint8_t {
  Refused,  // every program, and the processes it starts
  Server,   // the Wine server of a session
};

/// The filter as the bytes of its `struct sock_filter` instructions (what bwrap reads from its --seccomp
/// descriptor) for a sandbox of `programs`; empty on a host whose architecture it is not written for.
std::string SandboxSeccompProgram(SeccompPrograms programs, SeccompTracing tracing = SeccompTracing::Refused);

/// The filter in an anonymous file at offset 0, for one bwrap start (bwrap reads it to its end); closed with the
/// object. `fd()` is -1 when none could be made (`error()` says why) or the host has no filter.
class SeccompFilterFile {
 public:
  explicit SeccompFilterFile(SeccompPrograms programs, SeccompTracing tracing = SeccompTracing::Refused);
  ~SeccompFilterFile();
  SeccompFilterFile(const SeccompFilterFile&) = delete;
  SeccompFilterFile& operator=(const SeccompFilterFile&) = delete;

  int fd() const { return fd_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace velmaris
