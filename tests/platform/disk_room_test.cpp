#include "platform/disk_room.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/files.h"
#include "support/small_disk.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// Each writer of files.h on a tmpfs of 64 KB that cannot take the write: it fails, leaves no file written in part
// (the atomic one leaves the old file whole), and the first such failure is kept with the path and the folder where
// the full file system is mounted.
TEST(DiskRoom, AWriterWithoutRoomFailsLeavesNothingCutAndIsNamed) {
  TempFolder temp;
  const std::string disk = temp.File("disk");
  ASSERT_TRUE(CreateFolder(disk));
  const SmallDisk small(disk, 64);
  if (!small.mounted()) GTEST_SKIP() << small.why();
  const std::string big(256 * 1024, 'x');
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> write;
    const char* left;  // what the file holds afterwards; nullptr: no file
  };
  const Case cases[] = {
      {"WriteFileBytes", [&big](const std::string& path) { return WriteFileBytes(path, big); }, nullptr},
      {"WriteFileAtomic over an old file",
       [&big](const std::string& path) {
         EXPECT_TRUE(WriteFileBytes(path, "old"));
         return WriteFileAtomic(path, big, nullptr);
       },
       "old"},
      {"CopyFileBytes",
       [&big, &temp](const std::string& path) { return CopyFileBytes(temp.Write("source.bin", big), path); },
       nullptr},
      {"AppendFileBytes", [&big](const std::string& path) { return AppendFileBytes(path, big); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetNoRoomWrites();
    const std::string path = disk + "/report.md";
    EXPECT_FALSE(c.write(path));
    if (c.left == nullptr) {
      EXPECT_EQ(GetPathKindNoFollow(path), PathKind::Missing);
    } else if (*c.left != '\0') {
      std::string bytes;
      EXPECT_TRUE(ReadFileBytes(path, bytes));
      EXPECT_EQ(bytes, c.left);
    }
    const std::optional<NoRoomWrite> full = FirstNoRoomWrite();
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->path, path);
    EXPECT_EQ(full->mountPoint, disk);
    EXPECT_EQ(NoRoomText(*full).rfind("The disk is full: no room on the file system mounted at " + disk + " (", 0), 0u)
        << NoRoomText(*full);
    EXPECT_NE(NoRoomText(*full).find(" to write " + path + "."), std::string::npos) << NoRoomText(*full);
    RemoveFile(path);
  }
  // A failure for another cause is no full disk.
  ForgetNoRoomWrites();
  EXPECT_FALSE(WriteFileBytes(temp.File("missing/folder/file.txt"), "x"));
  EXPECT_FALSE(FirstNoRoomWrite().has_value());
}

}  // namespace
}  // namespace velmaris
