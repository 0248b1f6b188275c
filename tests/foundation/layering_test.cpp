// The foundation sits below the stage folders, the application and the GUI: none of its files includes theirs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {
namespace {

/// The source tree of this build, as CMake recorded it beside the build.
std::string SourceRoot() {
  const char* build = std::getenv("VELMARIS_BUILD_DIR");
  std::string cache;
  if (build == nullptr || !ReadFileBytes(std::string(build) + "/CMakeCache.txt", cache)) return {};
  constexpr std::string_view kKey = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (const std::string& line : SplitLines(cache)) {
    if (line.rfind(kKey, 0) == 0) return line.substr(kKey.size());
  }
  return {};
}

TEST(LayeringTest, FoundationIncludesNoHigherFolder) {
  const std::string root = SourceRoot();
  ASSERT_FALSE(root.empty()) << "VELMARIS_BUILD_DIR does not name a configured build";
  const std::string folder = root + "/src/foundation";
  const std::vector<FolderEntry> entries = ListFolder(folder);
  ASSERT_FALSE(entries.empty());
  const char* higher[] = {"providers/", "definition/", "stubs/", "rounds/", "completion/", "readiness/", "app/", "ui/"};
  for (const FolderEntry& entry : entries) {
    std::string text;
    ASSERT_TRUE(ReadFileBytes(folder + "/" + entry.name, text)) << entry.name;
    for (const std::string& line : SplitLines(text)) {
      if (line.rfind("#include \"", 0) != 0) continue;
      for (const char* prefix : higher) {
        EXPECT_NE(line.compare(10, std::string_view(prefix).size(), prefix), 0) << entry.name << ": " << line;
      }
    }
  }
}

}  // namespace
}  // namespace velmaris
