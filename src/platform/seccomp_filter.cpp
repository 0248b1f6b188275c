#include "platform/seccomp_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmaris {
namespace {

constexpr uint32_t kTiocsti = 0x5412;    // TIOCSTI: push a byte into the terminal's input
constexpr uint32_t kTioclinux = 0x541C;  // TIOCLINUX: the console's selection and more
constexpr uint32_t kX32Bit = 0x40000000;  // the x32 calls share x86-64's architecture value; none is allowed

/// One architecture's numbers: the calls refused outright and the number of ioctl.
struct ArchCalls {
  uint32_t audit;
  uint32_t ioctl;
  std::vector<uint32_t> refused;
  bool x32;  // numbers with kX32Bit are x32 calls
};

std::vector<ArchCalls> HostArchitectures() {
#if defined(__x86_64__)
  // x86-64: mount 165, umount2 166, pivot_root 155, the new mount calls 428-433 and 442, keyctl 250, add_key 248,
  // request_key 249, bpf 321, perf_event_open 298, init_module 175, finit_module 313, delete_module 176,
  // kexec_load 246, kexec_file_load 320, reboot 169, swapon 167, swapoff 168. Not ptrace: the Wine server reads and
  // writes its clients' memory with it (ReadProcessMemory of a child fails without it); the session's pid namespace
  // holds only the session's own processes.
  ArchCalls x64{AUDIT_ARCH_X86_64, 16,
                {165, 166, 155, 428, 429, 430, 431, 432, 433, 442, 250, 248, 249, 321, 298, 175, 313, 176, 246,
                 320, 169, 167, 168},
                true};
  // i386 (32-bit Wine programs): mount 21, umount 22, umount2 52, pivot_root 217, 428-433 and 442, keyctl 288,
  // add_key 286, request_key 287, bpf 357, perf_event_open 336, init_module 128, finit_module 350,
  // delete_module 129, kexec_load 283, reboot 88, swapon 87, swapoff 115.
  ArchCalls x86{AUDIT_ARCH_I386, 54,
                {21, 22, 52, 217, 428, 429, 430, 431, 432, 433, 442, 288, 286, 287, 357, 336, 128, 350, 129, 283, 88,
                 87, 115},
                false};
  return {x64, x86};
#else
  return {};
#endif
}

/// A classic BPF program with forward jumps to named ends (resolved when the program is done).
class Program {
 public:
  enum Target : uint8_t { kNext, kAllow, kRefuse, kKill };

  void Load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void Return(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
  /// Jumps to `onTrue` when the accumulator equals (or, with `atLeast`, is at least) `value`; else to `onFalse`.
  void Jump(uint32_t value, Target onTrue, Target onFalse = kNext, bool atLeast = false) {
    fixups_.push_back({code_.size(), onTrue, onFalse});
    code_.push_back(BPF_JUMP(BPF_JMP | (atLeast ? BPF_JGE : BPF_JEQ) | BPF_K, value, 0, 0));
  }
  /// The ends of one block: its jumps to them are resolved here (every jump stays within 255 instructions).
  void Ends() {
    const size_t allow = code_.size();
    Return(SECCOMP_RET_ALLOW);
    Return(SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA));
    for (const Fixup& fixup : fixups_) {
      code_[fixup.at].jt = Offset(fixup.at, fixup.onTrue, allow);
      code_[fixup.at].jf = Offset(fixup.at, fixup.onFalse, allow);
    }
    fixups_.clear();
  }
  size_t size() const { return code_.size(); }
  /// Sets the false branch of the jump at `at` to the instruction that comes next.
  void JumpHere(size_t at) { code_[at].jf = static_cast<uint8_t>(code_.size() - at - 1); }
  std::string Bytes() const {
    return std::string(reinterpret_cast<const char*>(code_.data()), code_.size() * sizeof(sock_filter));
  }

 private:
  struct Fixup {
    size_t at;
    Target onTrue;
    Target onFalse;
  };
  static uint8_t Offset(size_t at, Target target, size_t allow) {
    if (target == kNext) return 0;
    return static_cast<uint8_t>((target == kAllow ? allow : allow + 1) - at - 1);
  }
  std::vector<sock_filter> code_;
  std::vector<Fixup> fixups_;
};

constexpr uint32_t kNumberOffset = offsetof(seccomp_data, nr);
constexpr uint32_t kArchOffset = offsetof(seccomp_data, arch);
// The request of ioctl is an unsigned int to the kernel: only the low 32 bits of the argument count (so a request
// with high bits set is refused too). Little-endian: the low half comes first.
constexpr uint32_t kIoctlRequestOffset = offsetof(seccomp_data, args) + sizeof(uint64_t);

}  // namespace

std::string SandboxSeccompProgram() {
  const std::vector<ArchCalls> arches = HostArchitectures();
  if (arches.empty()) return {};
  Program program;
  for (const ArchCalls& arch : arches) {
    program.Load(kArchOffset);
    const size_t archJump = program.size();
    program.Jump(arch.audit, Program::kNext);  // false branch: past this block, set below
    program.Load(kNumberOffset);
    if (arch.x32) program.Jump(kX32Bit, Program::kRefuse, Program::kNext, true);
    for (const uint32_t number : arch.refused) program.Jump(number, Program::kRefuse);
    program.Jump(arch.ioctl, Program::kNext, Program::kAllow);
    program.Load(kIoctlRequestOffset);
    program.Jump(kTiocsti, Program::kRefuse);
    program.Jump(kTioclinux, Program::kRefuse);
    program.Ends();
    program.JumpHere(archJump);
  }
  // A call of an architecture the filter does not know cannot be judged: the process ends.
  program.Return(SECCOMP_RET_KILL_PROCESS);
  return program.Bytes();
}

SeccompFilterFile::SeccompFilterFile() {
  const std::string bytes = SandboxSeccompProgram();
  if (bytes.empty()) return;
  fd_ = ::memfd_create("velmaris-seccomp", MFD_CLOEXEC);
  if (fd_ < 0) {
    error_ = "Could not make the sandbox's system call filter (memfd_create: " + std::string(std::strerror(errno)) +
             ").";
    return;
  }
  if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::lseek(fd_, 0, SEEK_SET) != 0) {
    error_ = "Could not write the sandbox's system call filter (" + std::string(std::strerror(errno)) + ").";
    ::close(fd_);
    fd_ = -1;
  }
}

SeccompFilterFile::~SeccompFilterFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmaris
