#pragma once
// The stub registry (or a ledger of the same row format) read as bytes: a short key of a file's bytes for the
// rewrites that skip their work while their inputs are unchanged, and the rows' text without the cost of
// normalising the line ends when the bytes already split into the same rows.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace velmaris {

/// The length and a 64-bit digest of some bytes. Not a security digest; it only tells a rewrite apart from the
/// same bytes.
struct ContentKey {
  std::size_t size = 0;
  std::size_t digest = 0;
  bool operator==(const ContentKey&) const = default;
};
ContentKey ContentKeyOf(std::string_view bytes);

/// The keys of a rewrite's two input files at the moment it found (or made) its output current: the one record a
/// rewrite keeps to skip its work while both files hold the same bytes. Safe to share between threads.
class KnownInputs {
 public:
  bool Holds(const ContentKey& first, const ContentKey& second) const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return known_ && first_ == first && second_ == second;
  }
  void Remember(const ContentKey& first, const ContentKey& second) {
    const std::lock_guard<std::mutex> guard(mutex_);
    known_ = true;
    first_ = first;
    second_ = second;
  }

 private:
  mutable std::mutex mutex_;
  bool known_ = false;
  ContentKey first_;
  ContentKey second_;
};

/// True when every CR of the bytes starts a CR LF. Reading a file as text (ReadTextFile) turns a lone CR into a
/// line break of its own; without one, the bytes split into the same rows as the text.
bool SplitsLikeText(std::string_view bytes);
/// `bytes` (the content of the file at `path`) when they split like its text, else ReadTextFile(path): a text
/// whose rows (ForEachStubRegistryRow, StubRegistryDataRows) are the file's rows.
std::string RowsTextOf(std::string bytes, std::string_view path);

}  // namespace velmaris
