#include "platform/confinement/seccomp_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/net.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/confinement/seccomp_calls.h"

namespace velmaris {
namespace {

constexpr uint32_t kTiocsti = TIOCSTI;      // push a byte into the terminal's input
constexpr uint32_t kTioclinux = TIOCLINUX;  // the console's selection and more
constexpr uint32_t kX32Bit = 0x40000000;  // the x32 calls share x86-64's architecture value; none is allowed

std::vector<SeccompArchCalls> HostArchitectures() {
#if defined(__x86_64__)
  return {SeccompCallsX8664(), SeccompCallsI386()};
#else
  return {};
#endif
}

/// A classic BPF program with forward jumps to named ends (resolved when the program is done).
class Program {
 public:
  /// Where a jump goes: the next instruction, one of the block's ends, or a place set later with JumpHere.
  enum Target : uint8_t { kNext, kAllow, kRefuse, kNoSys, kNotSupported, kLater };
  enum Compare : uint8_t { kEqual, kAtLeast, kAnyBit };

  void Load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void Return(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
  void And(uint32_t mask) { code_.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask)); }
  /// Jumps to `onTrue` when the accumulator compares true with `value` (equal, at least, or any of its bits set);
  /// else to `onFalse`. Returns the jump's place, for JumpHere.
  size_t Jump(uint32_t value, Target onTrue, Target onFalse = kNext, Compare compare = kEqual) {
    static constexpr uint16_t kCodes[] = {BPF_JEQ, BPF_JGE, BPF_JSET};
    fixups_.push_back({code_.size(), onTrue, onFalse});
    code_.push_back(BPF_JUMP(BPF_JMP | kCodes[compare] | BPF_K, value, 0, 0));
    return code_.size() - 1;
  }
  /// The ends of one block: its jumps to them are resolved here (every jump stays within 255 instructions).
  void Ends() {
    const size_t allow = code_.size();
    Return(SECCOMP_RET_ALLOW);
    Return(SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA));
    Return(SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA));
    Return(SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA));
    for (const Fixup& fixup : fixups_) {
      Resolve(code_[fixup.at].jt, fixup.at, fixup.onTrue, allow);
      Resolve(code_[fixup.at].jf, fixup.at, fixup.onFalse, allow);
    }
    fixups_.clear();
  }
  size_t size() const { return code_.size(); }
  /// Sets the false branch of the jump at `at` (made with kLater) to the instruction that comes next.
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
  static void Resolve(uint8_t& offset, size_t at, Target target, size_t allow) {
    if (target == kLater) return;
    offset = target == kNext ? 0 : static_cast<uint8_t>(allow + (target - kAllow) - at - 1);
  }
  std::vector<sock_filter> code_;
  std::vector<Fixup> fixups_;
};

constexpr uint32_t kNumberOffset = offsetof(seccomp_data, nr);
constexpr uint32_t kArchOffset = offsetof(seccomp_data, arch);
// The flags of unshare and clone: CLONE_NEWUSER lies in their low 32 bits (little-endian: the low half first).
constexpr uint32_t kFlagsOffset = offsetof(seccomp_data, args);
// The request of ioctl is an unsigned int to the kernel: only the low 32 bits of the argument count (so a request
// with high bits set is refused too). Little-endian: the low half comes first.
// The address family of socket: its first argument, an int (little-endian: the low half comes first).
constexpr uint32_t kFamilyOffset = offsetof(seccomp_data, args);
// The first argument of i386's socketcall: the number of the call it stands for (an int).
constexpr uint32_t kSocketcallOffset = offsetof(seccomp_data, args);
constexpr uint32_t kSocketcallSocket = SYS_SOCKET;
constexpr uint32_t kIoctlRequestOffset = offsetof(seccomp_data, args) + sizeof(uint64_t);
// The flags of mmap and mmap2: their fourth argument, an int (little-endian: the low half comes first).
constexpr uint32_t kMmapFlagsOffset = offsetof(seccomp_data, args) + 3 * sizeof(uint64_t);
// Anonymous shared memory: MAP_ANONYMOUS with the mapping type MAP_SHARED or MAP_SHARED_VALIDATE.
constexpr uint32_t kMapKindMask = MAP_ANONYMOUS | MAP_TYPE;
// i386's ipc: the System V call's number in the low 16 bits of its first argument (the kernel takes the high ones
// for a version).
constexpr uint32_t kIpcCallOffset = offsetof(seccomp_data, args);
constexpr uint32_t kIpcCallMask = 0xFFFF;
constexpr uint32_t kIpcShmget = 23;  // SHMGET

}  // namespace

std::string SandboxSeccompProgram(SeccompPrograms programs, SeccompTracing tracing) {
  const std::vector<SeccompArchCalls> arches = HostArchitectures();
  if (arches.empty()) return {};
  Program program;
  for (const SeccompArchCalls& arch : arches) {
    program.Load(kArchOffset);
    const size_t archJump = program.Jump(arch.audit, Program::kNext, Program::kLater);
    program.Load(kNumberOffset);
    if (arch.x32) program.Jump(kX32Bit, Program::kRefuse, Program::kNext, Program::kAtLeast);
    for (const uint32_t number : arch.refused) program.Jump(number, Program::kRefuse);
    if (tracing == SeccompTracing::Refused) {
      for (const uint32_t number : arch.tracing) program.Jump(number, Program::kRefuse);
    }
    // glibc makes threads and processes with clone when clone3 is missing, and clone's flags can be judged.
    program.Jump(arch.clone3, Program::kNoSys);
    // Room on the disk is taken by writes only, which the write bound holds (RLIMIT_FSIZE, the room watch).
    program.Jump(arch.fallocate, Program::kNotSupported);
    for (const uint32_t number : arch.namespaceCalls) {
      const size_t other = program.Jump(number, Program::kNext, Program::kLater);
      program.Load(kFlagsOffset);
      program.Jump(CLONE_NEWUSER, Program::kRefuse, Program::kAllow, Program::kAnyBit);
      program.JumpHere(other);
    }
    // socketcall(SYS_SOCKET) may make an AF_VSOCK socket (its family lies in memory). In a sandbox of 64-bit
    // programs it is refused: only a process on the i386 ABI makes it (a 64-bit program that executes int $0x80, or a
    // 32-bit child that a 64-bit session started through Wine's 32-bit loader, which then cannot reach its Wine
    // server and fails; such a child is not supported there). socketpair (SYS_SOCKETPAIR) stays allowed: AF_VSOCK
    // has no pairs, so it gives no such socket. In a sandbox of 32-bit programs socketcall stays allowed whole, since
    // 32-bit glibc makes every socket with it: AF_VSOCK remains open to an i386 process there.
    if (arch.socketcall != 0 && programs == SeccompPrograms::Bits64) {
      const size_t notSocketcall = program.Jump(arch.socketcall, Program::kNext, Program::kLater);
      program.Load(kSocketcallOffset);
      program.Jump(kSocketcallSocket, Program::kRefuse, Program::kAllow);
      program.JumpHere(notSocketcall);
    }
    if (arch.ipc != 0) {
      const size_t notIpc = program.Jump(arch.ipc, Program::kNext, Program::kLater);
      program.Load(kIpcCallOffset);
      program.And(kIpcCallMask);
      program.Jump(kIpcShmget, Program::kRefuse, Program::kAllow);
      program.JumpHere(notIpc);
    }
    const size_t notMmap = program.Jump(arch.mmap, Program::kNext, Program::kLater);
    program.Load(kMmapFlagsOffset);
    program.And(kMapKindMask);
    program.Jump(MAP_ANONYMOUS | MAP_SHARED, Program::kRefuse);
    program.Jump(MAP_ANONYMOUS | MAP_SHARED_VALIDATE, Program::kRefuse, Program::kAllow);
    program.JumpHere(notMmap);
    const size_t notSocket = program.Jump(arch.socket, Program::kNext, Program::kLater);
    program.Load(kFamilyOffset);
    program.Jump(AF_VSOCK, Program::kRefuse, Program::kAllow);
    program.JumpHere(notSocket);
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

SeccompFilterFile::SeccompFilterFile(SeccompPrograms programs, SeccompTracing tracing) {
  const std::string bytes = SandboxSeccompProgram(programs, tracing);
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
