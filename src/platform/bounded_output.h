#pragma once

// What a program prints on one stream, kept within a bound: the first half of the bound, the last half, and
// between them one line that says how many bytes were cut. A run that prints without end keeps a fixed amount.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

/// The bound of one output stream of a program run.
inline constexpr size_t kProgramOutputLimit = 16 * 1024 * 1024;

/// The line that stands for `cutBytes` bytes left out between the kept first and last parts.
std::string OutputCutLine(uint64_t cutBytes);

/// What a run says on its error output of a stream that was cut: "The program's standard output was cut at its bound
/// of 16 MB: 1234 bytes were left out." (`stream` names it; a bound below a whole MB in bytes).
std::string OutputCutNotice(std::string_view stream, size_t limit, uint64_t cutBytes);

/// Keeps the first half of the bound as it arrives and the latest bytes up to the other half. With `forward`, the
/// kept text is also passed on as soon as it is final: the first part at once, the cut line and the last part when
/// the stream ends, so a caller can stream a program's output without holding more than the bound.
class BoundedOutput {
 public:
  explicit BoundedOutput(size_t limit, std::function<void(std::string_view)> forward = {});

  void Add(std::string_view bytes);
  /// Ends the stream: passes on the cut line (when bytes were cut) and the last part; the whole kept text.
  std::string Finish();
  /// The bytes cut so far: those in neither the first part nor the latest ones.
  uint64_t CutBytes() const;

 private:
  void KeepLast(std::string_view bytes);

  size_t headLimit_;
  size_t tailLimit_;
  std::function<void(std::string_view)> forward_;
  std::string head_;
  std::string tail_;      // the latest bytes, as a ring once it is full
  size_t tailStart_ = 0;  // where the oldest byte of a full ring is
  uint64_t total_ = 0;
};

}  // namespace velmaris
