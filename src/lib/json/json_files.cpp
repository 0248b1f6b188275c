/*
 * Reads files whole and writes them by atomic replacement, under temporary names that a shared
 * counter keeps apart within one millisecond.
 */
#include "lib/json/json_files.h"

#include <atomic>
#include <cerrno>

#include "lib/containers/file_text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace velmaris::detail {

bool ReadWholeFile(const std::string& path, std::string& bytes) { return F_EE(path, bytes) == 1; }

int32_t WriteWholeFileReplacing(const std::string& path, const std::string& bytes) {
  static std::atomic<uint32_t> sequence{0};
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string temp = path + ".tmp" + std::to_string(MonotonicMilliseconds()) + "-" +
                             std::to_string(sequence.fetch_add(1));
    errno = 0;
    std::string error;
    if (ReplaceFileAtomic(path, temp, bytes, &error)) return 0;
    // Only EEXIST leads to another attempt, with a fresh name; a failure that left errno at 0
    // returns EIO.
    if (errno != EEXIST) return errno != 0 ? errno : EIO;
  }
  return EEXIST;
}

}  // namespace velmaris::detail
