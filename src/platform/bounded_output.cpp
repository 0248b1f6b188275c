/*
 * Splits a stream into a fixed head and a ring of its latest bytes. Add fills the head first and
 * hands the rest to KeepLast; Finish unrolls the ring, sets the cut line before it and resets the
 * counts, so the object can take another stream with the same bounds.
 */
#include "platform/bounded_output.h"

#include <algorithm>
#include <utility>

namespace velmaris {

std::string OutputCutLine(uint64_t cutBytes) {
  return "\n[... " + std::to_string(cutBytes) + " bytes of output cut here ...]\n";
}

std::string OutputCutNotice(std::string_view stream, size_t limit, uint64_t cutBytes) {
  constexpr size_t kMb = 1024 * 1024;
  // A limit of 1048576 reads as 1 MB, while 1572864 is no whole number of MB and is given in
  // bytes.
  const std::string bound =
      limit >= kMb && limit % kMb == 0 ? std::to_string(limit / kMb) + " MB" : std::to_string(limit) + " bytes";
  return "The program's " + std::string(stream) + " was cut at its bound of " + bound + ": " +
         std::to_string(cutBytes) + " bytes were left out.";
}

// An odd bound gives its spare byte to the tail: 5 splits into 2 and 3.
BoundedOutput::BoundedOutput(size_t limit, std::function<void(std::string_view)> forward)
    : headLimit_(limit / 2), tailLimit_(limit - limit / 2), forward_(std::move(forward)) {}

void BoundedOutput::Add(std::string_view bytes) {
  total_ += bytes.size();
  const size_t first = std::min(bytes.size(), headLimit_ - head_.size());
  if (first > 0) {
    head_.append(bytes.substr(0, first));
    if (forward_) forward_(bytes.substr(0, first));
  }
  KeepLast(bytes.substr(first));
}

void BoundedOutput::KeepLast(std::string_view bytes) {
  if (bytes.empty() || tailLimit_ == 0) return;
  if (bytes.size() >= tailLimit_) {
    tail_.assign(bytes.substr(bytes.size() - tailLimit_));
    tailStart_ = 0;
    return;
  }
  const size_t fill = std::min(bytes.size(), tailLimit_ - tail_.size());
  tail_.append(bytes.substr(0, fill));
  bytes.remove_prefix(fill);
  while (!bytes.empty()) {  // the ring is full: the new bytes replace the oldest
    const size_t step = std::min(bytes.size(), tailLimit_ - tailStart_);
    tail_.replace(tailStart_, step, bytes.substr(0, step));
    // With a tail limit of 4, abcd plus ef becomes efcd with tailStart_ at 2; Finish then reads cd
    // before ef.
    tailStart_ = (tailStart_ + step) % tailLimit_;
    bytes.remove_prefix(step);
  }
}

uint64_t BoundedOutput::CutBytes() const { return total_ - head_.size() - tail_.size(); }

std::string BoundedOutput::Finish() {
  std::string last = tail_.substr(tailStart_) + tail_.substr(0, tailStart_);
  const uint64_t cut = total_ - head_.size() - last.size();
  if (cut > 0) last.insert(0, OutputCutLine(cut));
  // The head went out in Add already, so forwarding all of kept would repeat it.
  if (forward_ && !last.empty()) forward_(last);
  std::string kept = std::move(head_);
  kept += last;
  head_.clear();
  tail_.clear();
  tailStart_ = 0;
  total_ = 0;
  return kept;
}

}  // namespace velmaris
