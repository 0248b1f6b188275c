/*
 * Sets a server's soft RLIMIT_DATA to its data size at construction plus the limit, and puts the
 * old limits back on destruction. Tick measures growth from that start and latches met_, which
 * Final reads after a last look. If construction fails to set the bound, bounded_ stays false and
 * both Tick and the destructor do nothing.
 */
#include "platform/confinement/server_memory.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/files.h"
#include "platform/confinement/program_user.h"

namespace velmaris {
namespace {

constexpr uint64_t kMb = 1024 * 1024;

}  // namespace

ServerMemoryBound::ServerMemoryBound(int pid, unsigned limitMb) : pid_(pid), limitMb_(limitMb) {
  if (pid_ <= 0) return;
  start_ = Data();
  if (start_ == 0 || ProgramLimitOf(pid_, RLIMIT_DATA, nullptr, &previous_) != 0) return;
  rlimit bound = previous_;
  const uint64_t wanted = start_ + static_cast<uint64_t>(limitMb_) * kMb;
  // A soft limit above the hard one would be rejected, so a finite hard limit caps it.
  bound.rlim_cur = previous_.rlim_max == RLIM_INFINITY ? wanted : std::min<uint64_t>(wanted, previous_.rlim_max);
  bounded_ = ProgramLimitOf(pid_, RLIMIT_DATA, &bound, nullptr) == 0;
}

ServerMemoryBound::~ServerMemoryBound() {
  if (bounded_) ProgramLimitOf(pid_, RLIMIT_DATA, &previous_, nullptr);
}

uint64_t ServerMemoryBound::Data() const {
  std::string status;
  if (!ReadFileBytes("/proc/" + std::to_string(pid_) + "/status", status)) return 0;
  const size_t at = status.find("\nVmData:");
  // Skips the 8 characters of the match; the kernel gives the value in kB.
  return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 8, nullptr, 10) * 1024;
}

bool ServerMemoryBound::Tick() {
  if (!bounded_ || met_) return false;
  const uint64_t now = Data();
  if (now <= start_) return false;
  grown_ = std::max(grown_, now - start_);
  // With a limit of 64 MB the slack is 16, so growth of 48 MB counts as met; with 512 it is 32, so
  // 480.
  const uint64_t slack = std::min<uint64_t>(kServerMemorySlackMb, limitMb_ / 4) * kMb;
  met_ = grown_ + slack >= static_cast<uint64_t>(limitMb_) * kMb;
  return met_;
}

bool ServerMemoryBound::Final() {
  // The result is dropped because Tick returns false once met_ is set.
  Tick();
  return met_;
}

std::string ServerMemoryBound::Reason() const {
  return "The program exceeded its memory limit of " + std::to_string(limitMb_) +
         " MB with what it made the Wine server keep (registry values, objects, handles).";
}

}  // namespace velmaris
