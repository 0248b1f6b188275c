#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace velmaris {
namespace {

TEST(PlatformFiles, ListFolderIsSortedIgnoringCaseAndMarksKinds) {
  TempFolder temp;
  for (const char* name : {"b.txt", "A.txt", "a.txt", "C", "_x", "10"}) temp.Write(name, "x");
  CreateFolder(temp.File("Dir"));
  std::vector<std::string> names;
  for (const FolderEntry& entry : ListFolder(temp.path())) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"10", "A.txt", "a.txt", "b.txt", "C", "Dir", "_x"}));
  auto entries = ListFolder(temp.path());
  EXPECT_EQ(entries[5].kind, PathKind::Folder);
  EXPECT_EQ(entries[0].kind, PathKind::File);
  EXPECT_TRUE(ListFolder(temp.File("missing")).empty());
}

TEST(PlatformFiles, MatchesPattern) {
  struct {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"readme", "*.*", true},   {"a.TXT", "*.txt", true}, {"a.txt", "?.txt", true}, {"ab.txt", "?.txt", false},
      {"a.txt", "*.c", false},   {".hidden", "*", true},   {"Main.C", "main.c", true}, {"x", "[xy]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

TEST(PlatformFiles, ReplaceFileAtomicNeverTouchesAnotherWritersTemporary) {
  TempFolder temp;
  std::string target = temp.Write("t.cfg", "old");
  std::string busy = temp.Write("t.cfg.busy.tmp", "other writer");
  std::string error;
  EXPECT_FALSE(ReplaceFileAtomic(target, busy, "new", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(temp.Read("t.cfg"), "old");
  EXPECT_EQ(temp.Read("t.cfg.busy.tmp"), "other writer");
  EXPECT_TRUE(ReplaceFileAtomic(target, temp.File("t.cfg.mine.tmp"), "new", &error));
  EXPECT_EQ(temp.Read("t.cfg"), "new");
  EXPECT_EQ(GetPathKind(temp.File("t.cfg.mine.tmp")), PathKind::Missing);
}

TEST(PlatformFiles, WriteFileAtomicPassesOverLeftoverTemporaries) {
  TempFolder temp;
  const std::string target = temp.Write("t.cfg", "old");
  // Leftovers of an earlier process of this id hold the first names; they are neither used nor removed.
  const std::string pid = std::to_string(::getpid());
  for (int n = 0; n < 5; ++n) temp.Write("t.cfg." + pid + "." + std::to_string(n) + ".tmp", "leftover");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(target, "new", &error)) << error;
  EXPECT_EQ(temp.Read("t.cfg"), "new");
  EXPECT_EQ(ListFolder(temp.path()).size(), 6u);
  EXPECT_FALSE(WriteFileAtomic(temp.File("missing/t.cfg"), "x", &error));
  EXPECT_FALSE(error.empty());
}

TEST(PlatformFiles, ReadWriteAppendCopy) {
  TempFolder temp;
  std::string path = temp.File("f.bin");
  const std::string data("a\0b\r\n", 5);
  ASSERT_TRUE(WriteFileBytes(path, data));
  ASSERT_TRUE(AppendFileBytes(path, "z"));
  std::string read;
  ASSERT_TRUE(ReadFileBytes(path, read));
  EXPECT_EQ(read, data + "z");
  ASSERT_TRUE(CopyFileBytes(path, temp.File("g.bin")));
  EXPECT_EQ(temp.Read("g.bin"), data + "z");
  EXPECT_FALSE(ReadFileBytes(temp.File("missing"), read));
  EXPECT_TRUE(read.empty());
  EXPECT_FALSE(ReadFileBytes(temp.path(), read));
  EXPECT_FALSE(WriteFileBytes(temp.File("no/such/folder/f"), "x"));
}

TEST(PlatformFiles, OnlyRegularFilesAreOpenedNeverThroughALinkOrAPipe) {
  TempFolder temp;
  const std::string outside = temp.Write("outside/secret.txt", "outside");
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
  };
  const Case places[] = {
      {"link to a file outside", [&](const std::string& p) { std::filesystem::create_symlink(outside, p); }},
      {"dangling link to outside",
       [&](const std::string& p) { std::filesystem::create_symlink(temp.File("outside/new.txt"), p); }},
      {"pipe without a reader", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
  };
  int n = 0;
  for (const Case& place : places) {
    SCOPED_TRACE(place.name);
    const std::string path = temp.File("place" + std::to_string(++n));
    place.make(path);
    std::string read = "stale";
    EXPECT_FALSE(ReadFileBytes(path, read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(WriteFileBytes(path, "written"));
    EXPECT_FALSE(AppendFileBytes(path, "appended"));
    EXPECT_FALSE(CopyFileBytes(temp.Write("source.txt", "copied"), path));
  }
  EXPECT_EQ(temp.Read("outside/secret.txt"), "outside");
  EXPECT_EQ(GetPathKind(temp.File("outside/new.txt")), PathKind::Missing);
  // A link names a file for listings and copies from it, never for writes through it.
  EXPECT_TRUE(CopyFileBytes(temp.File("place1"), temp.File("copy.txt")));
  EXPECT_EQ(temp.Read("copy.txt"), "outside");
}

TEST(PlatformFiles, FileStampChangesWithEveryRewrite) {
  TempFolder temp;
  std::string path = temp.Write("s.txt", "one");
  FileStamp before;
  FileStamp after;
  ASSERT_TRUE(GetFileStamp(path, before));
  ASSERT_TRUE(ReplaceFileAtomic(path, path + ".tmp", "two", nullptr));
  ASSERT_TRUE(GetFileStamp(path, after));
  EXPECT_FALSE(before == after);
  EXPECT_FALSE(GetFileStamp(temp.File("missing"), after));
}

}  // namespace
}  // namespace velmaris
