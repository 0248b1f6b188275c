#include "platform/work_counts.h"

#include <string>

#include "platform/environment.h"
#include "platform/files.h"

namespace velmaris {

void CountWork(std::string_view what, int count) {
  if (count <= 0) return;
  const std::string path = EnvironmentValue(kWorkCountsVariable);
  // One append of one short line: lines of processes that count at once never interleave.
  if (!path.empty()) AppendFileBytes(path, std::string(what) + " " + std::to_string(count) + "\n");
}

}  // namespace velmaris
