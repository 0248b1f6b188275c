#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmaris {

/// The longest start of `text` that fits in `maxBytes` bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

/// A text field of a fixed-capacity record: a stored value longer than `Capacity - 1` bytes is cut
/// to that length (never inside a UTF-8 sequence), as the records' zero-terminated fields hold it.
template <std::size_t Capacity>
class FixedText {
  static_assert(Capacity > 1);

 public:
  static constexpr std::size_t kCapacity = Capacity;

  FixedText() = default;
  FixedText(std::string_view text) : value_(CutUtf8(text, Capacity - 1)) {}  // NOLINT: converts like a text
  FixedText(const char* text) : FixedText(std::string_view(text)) {}          // NOLINT
  FixedText(const std::string& text) : FixedText(std::string_view(text)) {}   // NOLINT

  FixedText& operator=(std::string_view text) {
    value_.assign(CutUtf8(text, Capacity - 1));
    return *this;
  }
  FixedText& operator=(const char* text) { return *this = std::string_view(text); }
  FixedText& operator=(const std::string& text) { return *this = std::string_view(text); }

  const std::string& str() const { return value_; }
  operator const std::string&() const { return value_; }  // NOLINT: reads like a text
  operator std::string_view() const { return value_; }    // NOLINT
  const char* c_str() const { return value_.c_str(); }
  bool empty() const { return value_.empty(); }
  std::size_t size() const { return value_.size(); }

  friend bool operator==(const FixedText& left, std::string_view right) { return left.value_ == right; }
  friend std::string operator+(const FixedText& left, std::string_view right) {
    return left.value_ + std::string(right);
  }
  friend std::string operator+(std::string_view left, const FixedText& right) {
    return std::string(left) + right.value_;
  }

 private:
  std::string value_;
};

/// Capacity of the path fields (project and working folders, the projects root, the target-spec path): far beyond
/// the longest path Linux accepts (PATH_MAX, 4096 bytes), so a path is always held whole and one that is too long
/// is refused by the file system, never silently cut into another path.
inline constexpr std::size_t kPathTextCapacity = 65536;
using PathText = FixedText<kPathTextCapacity>;

}  // namespace velmaris
