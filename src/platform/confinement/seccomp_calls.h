#pragma once

// The system call numbers of the sandbox's filter, one architecture each, taken from the kernel's headers. Each
// architecture's numbers come from their own file: the kernel's headers of two architectures name their calls alike
// (`__NR_mount` is 165 on x86-64 and 21 on i386) and cannot be included together.

#include <cstdint>
#include <vector>

namespace velmaris {

/// One architecture's numbers: the calls refused outright, and those the filter looks into.
struct SeccompArchCalls {
  uint32_t audit = 0;                      // AUDIT_ARCH_* of the calls
  std::vector<uint32_t> refused;           // refused outright (EPERM)
  // Reaching into another process (ptrace, process_vm_readv and _writev, pidfd_getfd): refused (EPERM) but to the
  // Wine server, which reads and writes its clients' memory and registers with ptrace; no Wine client needs them.
  std::vector<uint32_t> tracing;
  uint32_t ioctl = 0;                      // refused for the requests TIOCSTI and TIOCLINUX
  std::vector<uint32_t> namespaceCalls;    // unshare and clone: refused with CLONE_NEWUSER in their flags
  uint32_t clone3 = 0;                     // answered ENOSYS: its flags lie in memory the filter cannot read
  // Refused for the address family AF_VSOCK, which reaches the host and its hypervisor whatever the network
  // namespace.
  uint32_t socket = 0;
  // i386's socketcall (0: the architecture has none). It passes socket's family in memory the filter cannot read,
  // only its first argument, the call's number: a sandbox of 64-bit programs refuses socketcall(SYS_SOCKET); one of
  // 32-bit programs cannot (32-bit glibc makes every socket with it, Wine's connection to its server among them), so
  // AF_VSOCK stays open to its i386 processes (see SandboxSeccompProgram).
  uint32_t socketcall = 0;
  // fallocate, answered EOPNOTSUPP (as by a file system without it): it takes a file's room on the disk in one call,
  // gigabytes in microseconds, faster than any watch of the disk's room; a program that asks falls back to writing.
  uint32_t fallocate = 0;
  // mmap (i386: mmap2), refused for anonymous shared memory (MAP_SHARED or MAP_SHARED_VALIDATE with MAP_ANONYMOUS):
  // like a memfd's, its pages count in no data limit and no folder shows them. Wine and a console program map
  // shared memory only from files (the Wine server's, the program's own bounded /dev/shm).
  uint32_t mmap = 0;
  // i386's ipc (0: the architecture has none), which passes the System V call's number as its first argument: its
  // shmget is refused, as shmget itself is (in `refused`).
  uint32_t ipc = 0;
  bool x32 = false;                        // numbers with the x32 bit are x32 calls, refused
};

/// The host's own 64-bit calls (x86-64).
SeccompArchCalls SeccompCallsX8664();
/// The 32-bit calls (i386) that 32-bit Wine programs make on an x86-64 host.
SeccompArchCalls SeccompCallsI386();

}  // namespace velmaris
