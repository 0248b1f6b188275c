/*
 * Checks a seccomp filter in two ways: by interpreting its bytes in the test process, and by
 * running a real Linux program under it. In the first way a built filter goes as a byte string to
 * a small BPF interpreter together with one made-up system call, and the action it returns is
 * compared with a table row. In the second way a C program is compiled into a temporary folder and
 * run in the sandbox with the filter and again without it, and its printed errno values are parsed
 * into maps. The run without the filter is the baseline that tells the filter's refusals from the
 * kernel's own. The tables cover x86-64 and i386 calls, because the same number means different
 * calls there.
 */
#include "platform/confinement/seccomp_filter.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/confinement/sandbox.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// The expected actions of refused calls. SECCOMP_RET_ERRNO sits in the upper 16 bits and the errno
// in the lower 16, so with EPERM being 1 this is 0x00050001. The kernel then skips the call and
// the caller sees that errno, so a refused program keeps running.
constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
constexpr uint32_t kNoSys = SECCOMP_RET_ERRNO | ENOSYS;
constexpr uint32_t kNotSupported = SECCOMP_RET_ERRNO | EOPNOTSUPP;
// A single bit that callers combine with others, so the tables also use it with SIGCHLD (kNewUser
// | 17) and with CLONE_NEWNS: a filter that compared the whole flags word for equality would let
// those rows through.
constexpr uint64_t kNewUser = 0x10000000;     // CLONE_NEWUSER
// Neither this value nor kForkFlags contains the bit 0x10000000, so both must pass where clone is
// judged by its flags. If they were refused, programs could start no threads or children.
constexpr uint64_t kThreadFlags = 0x3d0f00;   // the flags of glibc's pthread_create
constexpr uint64_t kForkFlags = 0x1200011;    // the flags of glibc's fork (CLONE_CHILD_SETTID|CLEARTID|SIGCHLD)

/// Runs the classic BPF program on one call, as the kernel would (the few instructions the filter uses).
uint32_t Judge(const std::string& bytes, uint32_t arch, uint32_t number, uint64_t arg0, uint64_t arg1,
               uint64_t arg3 = 0) {
  // Zeroed first, so the arguments that callers do not pass (args[2], args[4], args[5]) and the
  // instruction pointer read as 0 instead of as stack garbage.
  seccomp_data data{};
  data.arch = arch;
  data.nr = static_cast<int>(number);
  data.args[0] = arg0;
  data.args[1] = arg1;
  data.args[3] = arg3;
  // The division rounds down, so a trailing partial instruction would be dropped without notice;
  // BothPrograms checks for that before the bytes get here. They are copied into real sock_filter
  // objects because a string promises no alignment for them.
  std::vector<sock_filter> code(bytes.size() / sizeof(sock_filter));
  std::memcpy(code.data(), bytes.data(), code.size() * sizeof(sock_filter));
  // BPF's one working register in this subset. It lives across instructions, so a single load can
  // serve a whole chain of comparisons.
  uint32_t accumulator = 0;
  for (size_t pc = 0; pc < code.size(); ++pc) {
    const sock_filter& op = code[pc];
    if (op.code == (BPF_LD | BPF_W | BPF_ABS)) {
      // Loads 32 bits at byte offset k of seccomp_data, while the arguments are 64 bits wide.
      // Offset 24 is the low half of args[1] on a little-endian machine and offset 28 the high
      // half, so for 0xFFFFFFFF00005412 a load at 24 gives 0x5412. The rows "with high bits" rely
      // on this split.
      std::memcpy(&accumulator, reinterpret_cast<const char*>(&data) + op.k, sizeof accumulator);
    } else if (op.code == (BPF_RET | BPF_K)) {
      return op.k;
    } else if (op.code == (BPF_ALU | BPF_AND | BPF_K)) {
      // The masked value replaces the loaded one, so later tests see only the kept bits until the
      // next load. With a mask of 0x21, mmap flags 0x8021 and 0x23 both become 0x21, while 0x22
      // becomes 0x20 and 0x01 stays 0x01.
      accumulator &= op.k;
    } else if (op.code == (BPF_JMP | BPF_JEQ | BPF_K)) {
      // Jump offsets count from the instruction after the jump, and the loop's own ++pc supplies
      // that one step. At pc 4 with jt 2 the next instruction is 7; an offset of 0 simply falls
      // through.
      pc += accumulator == op.k ? op.jt : op.jf;
    } else if (op.code == (BPF_JMP | BPF_JGE | BPF_K)) {
      // Both sides are uint32_t, so the comparison is unsigned, as in BPF: 0x40000027 is greater
      // than 0x40000000, and a number with the top bit set does not turn negative.
      pc += accumulator >= op.k ? op.jt : op.jf;
    } else if (op.code == (BPF_JMP | BPF_JSET | BPF_K)) {
      // Taken when at least one bit of k is set, whatever the others are: 0x10000011 tested
      // against 0x10000000 jumps by jt, and 0x1200011 jumps by jf.
      pc += (accumulator & op.k) != 0 ? op.jt : op.jf;
    } else {
      // An instruction outside this subset fails the test instead of being skipped, since skipping
      // it would make the verdict meaningless. The 0 returned equals none of the actions the
      // tables expect, so the caller's comparison fails too and names the case.
      ADD_FAILURE() << "instruction " << op.code << " at " << pc;
      return 0;
    }
  }
  // Reached when no return instruction ends the run: for an empty program, or for a jump that
  // leads past the last instruction. The kernel accepts no such filter, so here it counts as a
  // failure and not as an allowed call.
  ADD_FAILURE() << "the program ran past its end";
  return 0;
}

/// The filter of a sandbox of 64-bit programs and that of one of 32-bit programs.
std::vector<std::string> BothPrograms() {
  // The order is part of the contract: callers take index 0 as the filter for 64-bit programs and
  // index 1 as the one for 32-bit programs.
  std::vector<std::string> programs = {SandboxSeccompProgram(SeccompPrograms::Bits64),
                                       SandboxSeccompProgram(SeccompPrograms::Bits32)};
  for (const std::string& program : programs) {
    // These expectations do not stop the test, so a malformed program is still returned and
    // judged, and then fails there as well.
    EXPECT_FALSE(program.empty());
    EXPECT_EQ(program.size() % sizeof(sock_filter), 0u);
  }
  return programs;
}

// Each row must get the same verdict from both filters. A call on which the two differ, such as
// i386's socketcall, cannot go into this table and has a test of its own.
TEST(SeccompFilter, RefusesTheListedCallsOfBothArchitecturesAndAllowsTheRest) {
  const std::vector<std::string> programs = BothPrograms();
  // The two arguments with defaults come last so that most rows can leave them out. Note the order
  // when adding a row: arg1 stands before the action, and arg0 and arg3 follow the name. A row
  // that needs only arg3 must still write arg0, as the mmap rows do with "0, 0x21".
  struct Case {
    uint32_t arch;
    // Counted in the table of the row's own arch, so it has no meaning without it: 21 is access on
    // x86-64 but mount on i386.
    uint32_t number;
    uint64_t arg1;
    uint32_t action;
    const char* what;
    uint64_t arg0 = 0;  // the flags of unshare and clone
    uint64_t arg3 = 0;  // the flags of mmap
  };
  // Many refusals are paired with a near miss that must pass: the same call with harmless
  // arguments, or the refused number under the other architecture. The second kind fails if the
  // filter looks at the number without first separating the architectures. For an x32 call the
  // arch is still x86-64, and only the bit 0x40000000 in the number tells it apart.
  const Case cases[] = {
      {AUDIT_ARCH_X86_64, 16, 0x5412, kRefuse, "ioctl TIOCSTI"},
      {AUDIT_ARCH_X86_64, 16, 0x541C, kRefuse, "ioctl TIOCLINUX"},
      {AUDIT_ARCH_X86_64, 16, 0xFFFFFFFF00005412ULL, kRefuse, "ioctl TIOCSTI with high bits"},
      {AUDIT_ARCH_X86_64, 16, 0x5401, SECCOMP_RET_ALLOW, "ioctl TCGETS"},
      {AUDIT_ARCH_X86_64, 165, 0, kRefuse, "mount"},
      {AUDIT_ARCH_X86_64, 166, 0, kRefuse, "umount2"},
      {AUDIT_ARCH_X86_64, 155, 0, kRefuse, "pivot_root"},
      {AUDIT_ARCH_X86_64, 429, 0, kRefuse, "move_mount"},
      {AUDIT_ARCH_X86_64, 250, 0, kRefuse, "keyctl"},
      {AUDIT_ARCH_X86_64, 321, 0, kRefuse, "bpf"},
      {AUDIT_ARCH_X86_64, 298, 0, kRefuse, "perf_event_open"},
      {AUDIT_ARCH_X86_64, 313, 0, kRefuse, "finit_module"},
      {AUDIT_ARCH_X86_64, 320, 0, kRefuse, "kexec_file_load"},
      {AUDIT_ARCH_X86_64, 169, 0, kRefuse, "reboot"},
      {AUDIT_ARCH_X86_64, 167, 0, kRefuse, "swapon"},
      // Reaching into another process is refused to programs (only the Wine server's filter allows it, below).
      {AUDIT_ARCH_X86_64, 101, 0, kRefuse, "ptrace"},
      {AUDIT_ARCH_X86_64, 311, 0, kRefuse, "process_vm_writev"},
      {AUDIT_ARCH_X86_64, 438, 0, kRefuse, "pidfd_getfd"},
      {AUDIT_ARCH_X86_64, 0x40000000 | 39, 0, kRefuse, "an x32 call (getpid)"},
      {AUDIT_ARCH_X86_64, 0, 0, SECCOMP_RET_ALLOW, "read"},
      {AUDIT_ARCH_X86_64, 21, 0, SECCOMP_RET_ALLOW, "access (mount's i386 number)"},
      {AUDIT_ARCH_X86_64, 26, 0, SECCOMP_RET_ALLOW, "msync (ptrace's i386 number)"},
      {AUDIT_ARCH_I386, 54, 0x5412, kRefuse, "i386 ioctl TIOCSTI"},
      {AUDIT_ARCH_I386, 54, 0x5401, SECCOMP_RET_ALLOW, "i386 ioctl TCGETS"},
      {AUDIT_ARCH_I386, 21, 0, kRefuse, "i386 mount"},
      {AUDIT_ARCH_I386, 22, 0, kRefuse, "i386 umount"},
      {AUDIT_ARCH_I386, 217, 0, kRefuse, "i386 pivot_root"},
      {AUDIT_ARCH_I386, 433, 0, kRefuse, "i386 fspick"},
      {AUDIT_ARCH_I386, 288, 0, kRefuse, "i386 keyctl"},
      {AUDIT_ARCH_I386, 357, 0, kRefuse, "i386 bpf"},
      {AUDIT_ARCH_I386, 336, 0, kRefuse, "i386 perf_event_open"},
      {AUDIT_ARCH_I386, 350, 0, kRefuse, "i386 finit_module"},
      {AUDIT_ARCH_I386, 88, 0, kRefuse, "i386 reboot"},
      {AUDIT_ARCH_I386, 26, 0, kRefuse, "i386 ptrace"},
      {AUDIT_ARCH_I386, 348, 0, kRefuse, "i386 process_vm_writev"},
      {AUDIT_ARCH_I386, 16, 0x5412, SECCOMP_RET_ALLOW, "i386 lchown (ioctl's x86-64 number)"},
      {AUDIT_ARCH_I386, 165, 0, SECCOMP_RET_ALLOW, "i386 getresuid (mount's x86-64 number)"},
      {AUDIT_ARCH_I386, 20, 0, SECCOMP_RET_ALLOW, "i386 getpid"},
      {AUDIT_ARCH_X86_64, 425, 0, kRefuse, "io_uring_setup"},
      {AUDIT_ARCH_X86_64, 426, 0, kRefuse, "io_uring_enter"},
      {AUDIT_ARCH_X86_64, 427, 0, kRefuse, "io_uring_register"},
      {AUDIT_ARCH_X86_64, 323, 0, kRefuse, "userfaultfd"},
      {AUDIT_ARCH_X86_64, 272, 0, kRefuse, "unshare(CLONE_NEWUSER)", kNewUser},
      {AUDIT_ARCH_X86_64, 272, 0, kRefuse, "unshare(CLONE_NEWUSER|CLONE_NEWNS)", kNewUser | 0x20000},
      {AUDIT_ARCH_X86_64, 272, 0, SECCOMP_RET_ALLOW, "unshare(CLONE_NEWNS)", 0x20000},
      {AUDIT_ARCH_X86_64, 56, 0, kRefuse, "clone(CLONE_NEWUSER|SIGCHLD)", kNewUser | 17},
      {AUDIT_ARCH_X86_64, 56, 0, kRefuse, "clone(CLONE_NEWUSER) with high bits", 0xFFFFFFFF00000000ULL | kNewUser},
      {AUDIT_ARCH_X86_64, 56, 0, SECCOMP_RET_ALLOW, "clone of a thread", kThreadFlags},
      {AUDIT_ARCH_X86_64, 56, 0, SECCOMP_RET_ALLOW, "clone of a fork", kForkFlags},
      {AUDIT_ARCH_X86_64, 435, 0, kNoSys, "clone3", kThreadFlags},
      {AUDIT_ARCH_X86_64, 310, 0, kRefuse, "process_vm_readv (unshare's i386 number)", kNewUser},
      {AUDIT_ARCH_X86_64, 309, 0, SECCOMP_RET_ALLOW, "getcpu (below process_vm_readv)"},
      {AUDIT_ARCH_X86_64, 120, 0, SECCOMP_RET_ALLOW, "getpgid (clone's i386 number)", kNewUser},
      {AUDIT_ARCH_I386, 425, 0, kRefuse, "i386 io_uring_setup"},
      {AUDIT_ARCH_I386, 427, 0, kRefuse, "i386 io_uring_register"},
      {AUDIT_ARCH_I386, 374, 0, kRefuse, "i386 userfaultfd"},
      {AUDIT_ARCH_I386, 310, 0, kRefuse, "i386 unshare(CLONE_NEWUSER)", kNewUser},
      {AUDIT_ARCH_I386, 310, 0, SECCOMP_RET_ALLOW, "i386 unshare(CLONE_FILES)", 0x400},
      {AUDIT_ARCH_I386, 120, 0, kRefuse, "i386 clone(CLONE_NEWUSER)", kNewUser | 17},
      {AUDIT_ARCH_I386, 120, 0, SECCOMP_RET_ALLOW, "i386 clone of a thread", kThreadFlags},
      {AUDIT_ARCH_I386, 435, 0, kNoSys, "i386 clone3"},
      {AUDIT_ARCH_I386, 323, 0, SECCOMP_RET_ALLOW, "i386 (userfaultfd's x86-64 number)"},
      {AUDIT_ARCH_X86_64, 41, 1, kRefuse, "socket(AF_VSOCK)", 40},
      {AUDIT_ARCH_X86_64, 41, 1, SECCOMP_RET_ALLOW, "socket(AF_UNIX)", 1},
      {AUDIT_ARCH_X86_64, 41, 1, SECCOMP_RET_ALLOW, "socket(AF_INET)", 2},
      {AUDIT_ARCH_I386, 359, 1, kRefuse, "i386 socket(AF_VSOCK)", 40},
      {AUDIT_ARCH_I386, 359, 1, SECCOMP_RET_ALLOW, "i386 socket(AF_UNIX)", 1},
      {AUDIT_ARCH_I386, 41, 0, SECCOMP_RET_ALLOW, "i386 dup (socket's x86-64 number)", 40},
      // fallocate takes room on the disk faster than any watch could see it go: a program writes instead.
      {AUDIT_ARCH_X86_64, 285, 0, kNotSupported, "fallocate"},
      {AUDIT_ARCH_X86_64, 319, 0, kRefuse, "memfd_create"},
      {AUDIT_ARCH_I386, 356, 0, kRefuse, "i386 memfd_create"},
      {AUDIT_ARCH_I386, 324, 0, kNotSupported, "i386 fallocate"},
      {AUDIT_ARCH_X86_64, 324, 0, SECCOMP_RET_ALLOW, "membarrier (fallocate's i386 number)"},
      {AUDIT_ARCH_I386, 285, 0, SECCOMP_RET_ALLOW, "i386 (fallocate's x86-64 number)"},
      // Shared memory that no data limit counts and no folder shows: memfd_secret, System V segments and anonymous
      // shared mappings; private anonymous mappings and shared mappings of files stay allowed.
      {AUDIT_ARCH_X86_64, 447, 0, kRefuse, "memfd_secret"},
      {AUDIT_ARCH_I386, 447, 0, kRefuse, "i386 memfd_secret"},
      {AUDIT_ARCH_X86_64, 29, 0, kRefuse, "shmget"},
      {AUDIT_ARCH_I386, 395, 0, kRefuse, "i386 shmget"},
      {AUDIT_ARCH_I386, 117, 0, kRefuse, "i386 ipc(SHMGET)", 23},
      {AUDIT_ARCH_I386, 117, 0, kRefuse, "i386 ipc(SHMGET) of version 1", 0x10017},
      {AUDIT_ARCH_I386, 117, 0, SECCOMP_RET_ALLOW, "i386 ipc(SEMGET)", 2},
      {AUDIT_ARCH_I386, 90, 0, kRefuse, "i386 old mmap (its flags in memory)"},
      {AUDIT_ARCH_X86_64, 9, 0, kRefuse, "mmap(MAP_SHARED|MAP_ANONYMOUS)", 0, 0x21},
      {AUDIT_ARCH_X86_64, 9, 0, kRefuse, "mmap(MAP_SHARED_VALIDATE|MAP_ANONYMOUS)", 0, 0x23},
      {AUDIT_ARCH_X86_64, 9, 0, kRefuse, "mmap(MAP_SHARED|MAP_ANONYMOUS|MAP_POPULATE) with high bits", 0,
       0xFFFFFFFF00008021ULL},
      {AUDIT_ARCH_X86_64, 9, 0, SECCOMP_RET_ALLOW, "mmap(MAP_PRIVATE|MAP_ANONYMOUS)", 0, 0x22},
      {AUDIT_ARCH_X86_64, 9, 0, SECCOMP_RET_ALLOW, "mmap(MAP_SHARED) of a file", 0, 0x01},
      {AUDIT_ARCH_I386, 192, 0, kRefuse, "i386 mmap2(MAP_SHARED|MAP_ANONYMOUS)", 0, 0x21},
      {AUDIT_ARCH_I386, 192, 0, SECCOMP_RET_ALLOW, "i386 mmap2(MAP_PRIVATE|MAP_ANONYMOUS)", 0, 0x22},
      {AUDIT_ARCH_I386, 9, 0, SECCOMP_RET_ALLOW, "i386 link (mmap's x86-64 number)", 0, 0x21},
      {AUDIT_ARCH_AARCH64, 0, 0, SECCOMP_RET_KILL_PROCESS, "a call of an unknown architecture"},
  };
  // Taken by reference on purpose: the failure message finds out which filter is being judged by
  // comparing this address with that of programs[0], and a copy would always be reported as the
  // 32-bit one.
  for (const std::string& program : programs) {
    for (const Case& c : cases) {
      EXPECT_EQ(Judge(program, c.arch, c.number, c.arg0, c.arg1, c.arg3), c.action)
          << c.what << (&program == &programs[0] ? " (64-bit programs)" : " (32-bit programs)");
    }
  }
}

// The Wine server's own filter: the server reads and writes its clients' memory and thread registers with ptrace
// (and /proc/<pid>/mem once attached), so it alone may reach into other processes; everything else is judged as for
// the programs.
TEST(SeccompFilter, OnlyTheWineServersFilterAllowsReachingIntoAnotherProcess) {
  for (const SeccompPrograms programs : {SeccompPrograms::Bits64, SeccompPrograms::Bits32}) {
    // The same build with and without the server's exemption, so a difference in verdict can only
    // come from the second argument. Leaving that argument out must give the stricter filter,
    // which is the one the other tests judge.
    const std::string server = SandboxSeccompProgram(programs, SeccompTracing::Server);
    const std::string program = SandboxSeccompProgram(programs);
    struct Case {
      uint32_t arch;
      uint32_t number;
      const char* what;
    };
    // pidfd_getfd has number 438 on both architectures, while the three older calls have different
    // numbers on each and need a row for both.
    const Case tracing[] = {{AUDIT_ARCH_X86_64, 101, "ptrace"},
                            {AUDIT_ARCH_X86_64, 310, "process_vm_readv"},
                            {AUDIT_ARCH_X86_64, 311, "process_vm_writev"},
                            {AUDIT_ARCH_X86_64, 438, "pidfd_getfd"},
                            {AUDIT_ARCH_I386, 26, "i386 ptrace"},
                            {AUDIT_ARCH_I386, 347, "i386 process_vm_readv"},
                            {AUDIT_ARCH_I386, 348, "i386 process_vm_writev"},
                            {AUDIT_ARCH_I386, 438, "i386 pidfd_getfd"}};
    // Both verdicts are checked for each call. Checking the server alone would also pass if the
    // exemption had leaked into the filter of ordinary programs.
    for (const Case& c : tracing) {
      EXPECT_EQ(Judge(server, c.arch, c.number, 0, 0), SECCOMP_RET_ALLOW) << c.what << " (server)";
      EXPECT_EQ(Judge(program, c.arch, c.number, 0, 0), kRefuse) << c.what << " (program)";
    }
    // Samples showing that the exemption is narrow: one call refused by its number alone and one
    // refused by its flags must still be refused to the server.
    EXPECT_EQ(Judge(server, AUDIT_ARCH_X86_64, 165, 0, 0), kRefuse) << "mount (server)";
    EXPECT_EQ(Judge(server, AUDIT_ARCH_X86_64, 272, kNewUser, 0), kRefuse) << "unshare(CLONE_NEWUSER) (server)";
  }
}

// i386's socketcall passes socket's family in memory the filter cannot read: where only 64-bit programs run, the
// socket it would make is refused whatever its family; 32-bit Wine makes its sockets with it, so there it is allowed.
TEST(SeccompFilter, RefusesI386SocketcallSocketOnlyWhereNoProgramIs32Bit) {
  const std::vector<std::string> programs = BothPrograms();
  struct Case {
    uint32_t arch;
    uint32_t number;
    uint64_t arg0;  // socketcall's call: SYS_SOCKET 1, SYS_CONNECT 3, SYS_SOCKETPAIR 8
    // The expected verdicts of the filters for 64-bit and 32-bit programs. They differ only in the
    // SYS_SOCKET row; the other rows show that the refusal depends on both the call in arg0 and
    // the architecture.
    uint32_t action64;
    uint32_t action32;
    const char* what;
  };
  const Case cases[] = {
      {AUDIT_ARCH_I386, 102, 1, kRefuse, SECCOMP_RET_ALLOW, "i386 socketcall(SYS_SOCKET)"},
      {AUDIT_ARCH_I386, 102, 3, SECCOMP_RET_ALLOW, SECCOMP_RET_ALLOW, "i386 socketcall(SYS_CONNECT)"},
      {AUDIT_ARCH_I386, 102, 8, SECCOMP_RET_ALLOW, SECCOMP_RET_ALLOW, "i386 socketcall(SYS_SOCKETPAIR)"},
      {AUDIT_ARCH_X86_64, 102, 1, SECCOMP_RET_ALLOW, SECCOMP_RET_ALLOW, "getuid (socketcall's i386 number)"},
  };
  // Each filter is picked by its fixed index, because each has its own expected column here,
  // unlike in the shared table above.
  for (const Case& c : cases) {
    EXPECT_EQ(Judge(programs[0], c.arch, c.number, c.arg0, 0), c.action64) << c.what << " (64-bit programs)";
    EXPECT_EQ(Judge(programs[1], c.arch, c.number, c.arg0, 0), c.action32) << c.what << " (32-bit programs)";
  }
}

// A Linux program that makes each refused call with arguments the kernel itself would reject with another error
// than EPERM where it checks them before privileges, and prints "<name> <errno>" for each.
constexpr const char* kCallsProgram = R"c(#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>
static void say(const char* name, long rc) { printf("%s %d\n", name, rc == -1 ? errno : 0); }
int main(void) {
  say("ioctl(TIOCSTI)", syscall(SYS_ioctl, -1, 0x5412UL, 0));
  say("ioctl(TIOCSTI|high)", syscall(SYS_ioctl, -1, 0xFFFFFFFF00005412UL, 0));
  say("ioctl(TIOCLINUX)", syscall(SYS_ioctl, -1, 0x541CUL, 0));
  say("ioctl(TCGETS)", syscall(SYS_ioctl, -1, 0x5401UL, 0));
  say("mount", syscall(SYS_mount, (void*)1, (void*)1, (void*)1, 0UL, (void*)1));
  say("umount2", syscall(SYS_umount2, (void*)0, 0xFFFF));
  say("pivot_root", syscall(SYS_pivot_root, (void*)0, (void*)0));
  say("move_mount", syscall(428 + 1, -1, (void*)0, -1, (void*)0, 0xFFFFFFFFU));
  say("open_tree", syscall(428, -1, (void*)0, 0xFFFFFFFFU));
  say("fsopen", syscall(430, (void*)0, 0xFFFFFFFFU));
  say("fsconfig", syscall(431, -1, 0xFFFF, (void*)0, (void*)0, 0));
  say("fsmount", syscall(432, -1, 0xFFFFFFFFU, 0));
  say("fspick", syscall(433, -1, (void*)0, 0xFFFFFFFFU));
  say("keyctl", syscall(SYS_keyctl, 0x7FFF, 0, 0, 0, 0));
  say("add_key", syscall(SYS_add_key, (void*)0, (void*)0, (void*)0, 0, 0));
  say("request_key", syscall(SYS_request_key, (void*)0, (void*)0, (void*)0, 0));
  say("bpf", syscall(SYS_bpf, 0x7FFF, (void*)0, 0));
  say("perf_event_open", syscall(SYS_perf_event_open, (void*)0, 0, -1, -1, 0));
  say("init_module", syscall(SYS_init_module, (void*)0, 0, (void*)0));
  say("finit_module", syscall(SYS_finit_module, -1, (void*)0, 0));
  say("delete_module", syscall(SYS_delete_module, (void*)0, 0));
  say("kexec_load", syscall(SYS_kexec_load, 0, 0, (void*)0, 0));
  say("kexec_file_load", syscall(SYS_kexec_file_load, -1, -1, 0, (void*)0, 0));
  say("reboot", syscall(SYS_reboot, 0, 0, 0, (void*)0));
  say("swapon", syscall(SYS_swapon, (void*)0, 0));
  say("swapoff", syscall(SYS_swapoff, (void*)0));
  say("io_uring_setup", syscall(SYS_io_uring_setup, 1, (void*)0));
  say("io_uring_enter", syscall(SYS_io_uring_enter, -1, 0, 0, 0, (void*)0, 0));
  say("io_uring_register", syscall(SYS_io_uring_register, -1, 0, (void*)0, 0));
  say("userfaultfd", syscall(SYS_userfaultfd, 0xFFFFFFFFU));
  /* CLONE_PTRACE is no flag of unshare and CLONE_FS goes with no new user namespace: the kernel refuses both with
     EINVAL before it makes anything. */
  say("unshare(CLONE_NEWUSER)", syscall(SYS_unshare, CLONE_NEWUSER | CLONE_PTRACE));
  say("clone(CLONE_NEWUSER)", syscall(SYS_clone, CLONE_NEWUSER | CLONE_FS | SIGCHLD, (void*)0, (void*)0, (void*)0, 0));
  say("clone3", syscall(SYS_clone3, (void*)0, 0));
  say("socket(AF_VSOCK)", syscall(SYS_socket, 40, -1, 0));
  /* Process 0 exists for none of them: ESRCH without the filter. */
  say("ptrace", syscall(SYS_ptrace, 16 /* PTRACE_ATTACH */, 0, (void*)0, (void*)0));
  say("process_vm_readv", syscall(SYS_process_vm_readv, 0, (void*)0, 0, (void*)0, 0, 0));
  say("process_vm_writev", syscall(SYS_process_vm_writev, 0, (void*)0, 0, (void*)0, 0, 0));
  say("pidfd_getfd", syscall(438, -1, 0, 0));
  say("fallocate", syscall(SYS_fallocate, -1, 0, 0L, 600L << 20));
  say("memfd_create", syscall(SYS_memfd_create, (void*)0, 0xFFFFFFFFU));
  say("memfd_secret", syscall(447, 0xFFFFFFFFU));
  say("shmget", syscall(SYS_shmget, IPC_PRIVATE, 1 << 20, IPC_CREAT | 0600));
  say("mmap(shared-anonymous)", mmap(0, 1 << 20, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0) == MAP_FAILED ? -1 : 0);
  say("mmap(private-anonymous)", mmap(0, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED ? -1 : 0);
  long child = syscall(SYS_clone, SIGCHLD, (void*)0, (void*)0, (void*)0, 0);
  if (child == 0) _exit(0);
  if (child > 0) waitpid((pid_t)child, (int*)0, 0);
  say("clone", child > 0 ? 0 : -1);
  say("getpid", syscall(SYS_getpid) > 0 ? 0 : -1);
  return 0;
}
)c";

/// "<name> <errno>" lines as a map.
std::map<std::string, int> Results(const std::string& out) {
  // Reads pairs separated by whitespace, so "mount 1" becomes {"mount", 1}, and a name printed by
  // the C program must not contain a space. Reading stops at the first pair that does not parse,
  // and a repeated name keeps its last code. Either one leaves fewer entries than calls, which the
  // caller notices by the map's size.
  std::map<std::string, int> results;
  std::istringstream lines(out);
  std::string name;
  int code = 0;
  while (lines >> name >> code) results[name] = code;
  return results;
}

// Runs the compiled program in the sandbox and returns its errno for each call. A negative
// filterFd means a run without the filter. If the start fails, the failure is recorded and the map
// is empty, so callers must check that the names they want are there.
std::map<std::string, int> RunConfined(const std::string& folder, const std::string& program, int filterFd) {
  SandboxSpec spec;
  // The program itself lies in this folder, so the folder has to be readable inside the sandbox
  // for the program to be started.
  spec.readable = {folder};
  spec.seccompFd = filterFd;
  ChildProcess child;
  std::string error;
  // The number in the spec is of use only if the started process holds that descriptor, so it is
  // also listed for inheritance. Without a filter the list stays empty, since -1 is no descriptor
  // to pass on.
  const std::vector<int> inherited = filterFd >= 0 ? std::vector<int>{filterFd} : std::vector<int>{};
  if (!child.Start(SandboxedArgv(spec, {program}), "", error, nullptr, inherited)) {
    ADD_FAILURE() << error;
    return {};
  }
  child.CloseStdin();
  const DrainResult result = child.Drain(60000, 0, {});
  // A non-zero exit is recorded, but what was printed is still parsed, so the later checks can
  // show how far the program came.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return Results(result.out);
}

// Shows what the interpreter cannot: that the running kernel accepts the filter and applies it
// inside the sandbox. Only the filter for 64-bit programs is run here.
TEST(SeccompFilter, AConfinedProcessGetsEpermFromEachRefusedCall) {
  if (!SandboxProblem().empty()) GTEST_SKIP() << "this host cannot make the sandbox";
  TempFolder temp("velmaris-seccomp-");
  // Source and program share the temporary folder, which is also the one RunConfined makes
  // readable.
  const std::string source = temp.Write("calls.c", kCallsProgram);
  const std::string program = temp.File("calls");
  ChildProcess compiler;
  std::string error;
  // Compiling is a precondition, so its failures end the test at once; going on would only report
  // a missing program as a sandbox failure.
  ASSERT_TRUE(compiler.Start({"/usr/bin/cc", "-o", program, source}, temp.path(), error)) << error;
  compiler.CloseStdin();
  const DrainResult compiled = compiler.Drain(120000, 0, {});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.err;

  const SeccompFilterFile filter(SeccompPrograms::Bits64);
  // This must stop the test: RunConfined takes a negative descriptor as a request for no filter,
  // so going on would run the "filtered" case without one.
  ASSERT_GE(filter.fd(), 0) << filter.error();
  const std::map<std::string, int> filtered = RunConfined(temp.path(), program, filter.fd());
  // The same program and sandbox with only the filter left out, so a changed errno between the two
  // maps is the filter's effect.
  const std::map<std::string, int> unfiltered = RunConfined(temp.path(), program, -1);
  // The calls whose arguments the kernel rejects before it asks for privileges: without the filter they fail
  // otherwise, so EPERM with it is the filter's own doing. The others need a capability the sandbox drops, and the
  // filter refuses them before the kernel looks.
  const std::vector<std::string> checkedFirst = {"ioctl(TIOCSTI)", "ioctl(TIOCSTI|high)", "ioctl(TIOCLINUX)",
                                                 "mount",          "umount2",             "keyctl",
                                                 "add_key",        "request_key",         "perf_event_open",
                                                 "io_uring_setup", "io_uring_enter",      "io_uring_register",
                                                 "unshare(CLONE_NEWUSER)", "clone(CLONE_NEWUSER)", "clone3",
                                                 "socket(AF_VSOCK)", "ptrace", "pidfd_getfd", "fallocate",
                                                 "memfd_create", "memfd_secret", "shmget",
                                                 "mmap(shared-anonymous)"};
  // One entry for each distinct name the C program prints, so the number changes with each say()
  // added or removed. The loop below judges only the names it finds; without this check, a program
  // that died halfway could pass with the few results it had printed.
  ASSERT_EQ(filtered.size(), 46u);
  // EPERM is the default expectation. A call added to the C program that is allowed or answered
  // with another errno needs a branch of its own here.
  for (const auto& [name, code] : filtered) {
    if (name == "ioctl(TCGETS)") {
      // The program passes descriptor -1, so EBADF proves that the call got past the filter and
      // was rejected by the kernel itself.
      EXPECT_EQ(code, EBADF) << "an ioctl the filter allows";
    } else if (name == "clone3") {
      EXPECT_EQ(code, ENOSYS) << "clone3 is missing, so that glibc uses clone";
    } else if (name == "fallocate") {
      EXPECT_EQ(code, EOPNOTSUPP) << "fallocate is answered as by a file system without it";
    } else if (name == "getpid" || name == "clone" || name == "mmap(private-anonymous)") {
      // Ordinary calls that must still succeed. The plain clone and the private mapping are the
      // allowed counterparts of two refused calls that differ from them only in their flags.
      EXPECT_EQ(code, 0);
    } else {
      EXPECT_EQ(code, EPERM) << name;
    }
  }
  // For ioctl(TIOCSTI) on descriptor -1, the baseline gives EBADF and the filtered run EPERM. Only
  // "not EPERM" is required and no exact errno, so a kernel built without one of these calls,
  // which answers ENOSYS, passes too.
  for (const std::string& name : checkedFirst) {
    // Stops at a missing name, which also covers an empty map from a failed start; at() on the
    // next line would throw for it.
    ASSERT_TRUE(unfiltered.count(name)) << name;
    EXPECT_NE(unfiltered.at(name), EPERM) << name << " without the filter";
  }
}

}  // namespace
}  // namespace velmaris
