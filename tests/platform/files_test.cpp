/*
 * Checks the file functions of the platform layer against real files, links, pipes and folders on
 * disk. Each test that touches the disk builds its own TempFolder, calls the functions there and
 * then looks at both the result and what was left behind, so no test depends on another. Failing
 * calls matter as much as successful ones: targets, temporaries and files outside a tree must stay
 * as they were. The helpers for sparse files measure allocated blocks, while the tests on folder
 * trees check a copy, a listing or a removal against the entries they planted.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace velmaris {
namespace {

// Digits sort first, and "A.txt" comes before "a.txt" although they tie without case. "_x" comes
// last, which fits comparing in upper case: '_' is 95, above 'Z' at 90 but below 'a' at 97, so
// folding to lower case would put it before the letters.
TEST(PlatformFiles, ListFolderIsSortedIgnoringCaseAndMarksKinds) {
  TempFolder temp;
  for (const char* name : {"b.txt", "A.txt", "a.txt", "C", "_x", "10"}) temp.Write(name, "x");
  CreateFolder(temp.File("Dir"));
  std::vector<std::string> names;
  for (const FolderEntry& entry : ListFolder(temp.path())) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"10", "A.txt", "a.txt", "b.txt", "C", "Dir", "_x"}));
  auto entries = ListFolder(temp.path());
  // The indexes rest on the order checked above: 5 is "Dir" and 0 is "10". A new name in the list
  // shifts them.
  EXPECT_EQ(entries[5].kind, PathKind::Folder);
  EXPECT_EQ(entries[0].kind, PathKind::File);
  EXPECT_TRUE(ListFolder(temp.File("missing")).empty());
}

// The rules differ from a shell's: "*.*" also takes a name without a dot, "*" takes a leading dot,
// and case is ignored. "?" stands for exactly one character, so "ab.txt" fails against "?.txt".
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
  // The temporary's name is already taken, so the call must fail before it changes anything: the
  // target keeps "old" and the other writer's bytes survive.
  EXPECT_FALSE(ReplaceFileAtomic(target, busy, "new", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(temp.Read("t.cfg"), "old");
  EXPECT_EQ(temp.Read("t.cfg.busy.tmp"), "other writer");
  EXPECT_TRUE(ReplaceFileAtomic(target, temp.File("t.cfg.mine.tmp"), "new", &error));
  EXPECT_EQ(temp.Read("t.cfg"), "new");
  // After success the temporary's name is gone, so a replaced file leaves nothing beside it.
  EXPECT_EQ(GetPathKind(temp.File("t.cfg.mine.tmp")), PathKind::Missing);
}

TEST(PlatformFiles, WriteFileAtomicPassesOverLeftoverTemporaries) {
  TempFolder temp;
  const std::string target = temp.Write("t.cfg", "old");
  // Leftovers of an earlier process of this id hold the first names; they are neither used nor removed.
  const std::string pid = std::to_string(::getpid());
  // Makes t.cfg.<pid>.0.tmp to t.cfg.<pid>.4.tmp, so the write has to go on to another name when
  // it meets one that exists.
  for (int n = 0; n < 5; ++n) temp.Write("t.cfg." + pid + "." + std::to_string(n) + ".tmp", "leftover");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(target, "new", &error)) << error;
  EXPECT_EQ(temp.Read("t.cfg"), "new");
  // Six is the target plus the five leftovers; a seventh entry would be a temporary that the write
  // forgot.
  EXPECT_EQ(ListFolder(temp.path()).size(), 6u);
  EXPECT_FALSE(WriteFileAtomic(temp.File("missing/t.cfg"), "x", &error));
  EXPECT_FALSE(error.empty());
}

TEST(PlatformFiles, ReadWriteAppendCopy) {
  TempFolder temp;
  std::string path = temp.File("f.bin");
  // The length is given because the literal holds a zero byte; without it the string would end
  // after "a". The five bytes are a, NUL, b, CR and LF, so a text-mode translation or a C-string
  // copy would show.
  const std::string data("a\0b\r\n", 5);
  ASSERT_TRUE(WriteFileBytes(path, data));
  ASSERT_TRUE(AppendFileBytes(path, "z"));
  std::string read;
  ASSERT_TRUE(ReadFileBytes(path, read));
  EXPECT_EQ(read, data + "z");
  ASSERT_TRUE(CopyFileBytes(path, temp.File("g.bin")));
  EXPECT_EQ(temp.Read("g.bin"), data + "z");
  // `read` still holds six bytes from the successful read, so the next check proves that a failed
  // read empties it.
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
  // Opening a pipe in the ordinary blocking way waits for the other end, so a function that did so
  // would hang here instead of failing.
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
    // The names run from place1 to place4, a fresh one each round, because the entries made
    // earlier stay in the folder.
    const std::string path = temp.File("place" + std::to_string(++n));
    place.make(path);
    std::string read = "stale";
    EXPECT_FALSE(ReadFileBytes(path, read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(WriteFileBytes(path, "written"));
    EXPECT_FALSE(AppendFileBytes(path, "appended"));
    EXPECT_FALSE(CopyFileBytes(temp.Write("source.txt", "copied"), path));
    // Nor is anything but a regular file copied from, a link least of all.
    EXPECT_FALSE(CopyFileBytes(path, temp.File("copy.txt")));
    // The refused copy must not leave an empty destination behind either.
    EXPECT_EQ(GetPathKind(temp.File("copy.txt")), PathKind::Missing);
  }
  // Checked after all rounds: a write through the first link would have changed secret.txt, and
  // one through the dangling link would have created new.txt.
  EXPECT_EQ(temp.Read("outside/secret.txt"), "outside");
  EXPECT_EQ(GetPathKind(temp.File("outside/new.txt")), PathKind::Missing);
}

/// The bytes a file takes on disk (its allocated blocks), not its size.
long long DiskBytes(const std::string& path) {
  struct stat st {};
  // st_blocks counts units of 512 bytes, whatever block size the file system uses.
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

/// A file of `size` bytes that holds `data` at its start and at its end and nothing between (a hole).
void MakeSparse(const std::string& path, long long size, const std::string& data) {
  ASSERT_TRUE(WriteFileBytes(path, data));
  // Extending a file with truncate writes no data, which is what leaves the hole.
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
  std::string end = data;
  // "r+b" keeps the content and the length; "wb" would cut the file to zero and lose the hole.
  FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fseek(file, static_cast<long>(size - static_cast<long long>(end.size())), SEEK_SET);
  std::fwrite(end.data(), 1, end.size(), file);
  std::fclose(file);
}

TEST(PlatformFiles, ACopyKeepsTheHolesOfASparseFile) {
  TempFolder temp;
  // 256 MiB, or 268435456 bytes, so the closing "edge" starts at 268435452. Both files must take
  // less than 1 MiB on disk.
  const long long size = 256LL << 20;
  MakeSparse(temp.File("sparse.bin"), size, "edge");
  // Tests the source first, so that a file system without holes is reported as such and not blamed
  // on the copy.
  ASSERT_LT(DiskBytes(temp.File("sparse.bin")), 1 << 20) << "this file system keeps no holes";
  ASSERT_TRUE(CopyFileBytes(temp.File("sparse.bin"), temp.File("copy.bin")));
  struct stat st {};
  ASSERT_EQ(::stat(temp.File("copy.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size);
  EXPECT_LT(DiskBytes(temp.File("copy.bin")), 1 << 20);
  std::string head, tail;
  int64_t total = 0;
  ASSERT_TRUE(ReadFileTailBytes(temp.File("copy.bin"), 4, tail, total));
  EXPECT_EQ(tail, "edge");
  const std::string whole = temp.File("copy.bin");
  FILE* file = std::fopen(whole.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  head.resize(8);
  ASSERT_EQ(std::fread(head.data(), 1, 8, file), 8u);
  std::fclose(file);
  // The four bytes after "edge" lie in the hole and must read as zeros; the length 8 keeps them in
  // the expected string.
  EXPECT_EQ(head, std::string("edge\0\0\0\0", 8));
}

// A folder a program could write, as a hostile one may leave it: every kind of entry, and what the copy makes of it.
TEST(PlatformFiles, ACopyOfAProgramsFolderFollowsNoLinkAndNamesWhatItLeftOut) {
  TempFolder temp;
  const std::string outsideFile = temp.Write("outside/secret.txt", "host secret");
  const std::string outsideFolder = temp.File("outside");
  const std::string tree = temp.File("tree");
  struct Entry {
    const char* name;
    // An ASSERT inside one of these lambdas returns from the lambda only, so the test itself runs
    // on after it fails.
    std::function<void(const std::string& path)> make;
    const char* copied;  // the copy's content; nullptr: left out
    const char* reason;  // what the left-out list says
    const char* target;  // what it says a link points to
  };
  // Names are relative to the tree. The target pointers come from c_str() of outsideFile and
  // outsideFolder, so those strings must outlive the table unchanged. The maker of the deep file
  // cuts the temporary folder's path and a slash off `p`, leaving the relative name that
  // temp.Write is given.
  const Entry entries[] = {
      {"plain.txt", [&](const std::string& p) { ASSERT_TRUE(WriteFileBytes(p, "plain")); }, "plain", "", ""},
      {"sub/deeper/file.txt", [&](const std::string& p) { temp.Write(p.substr(temp.path().size() + 1), "deep"); },
       "deep", "", ""},
      {"file_link", [&](const std::string& p) { std::filesystem::create_symlink(outsideFile, p); }, nullptr,
       "a symbolic link", outsideFile.c_str()},
      {"environ_link", [&](const std::string& p) { std::filesystem::create_symlink("/proc/self/environ", p); },
       nullptr, "a symbolic link", "/proc/self/environ"},
      {"sub/folder_link", [&](const std::string& p) { std::filesystem::create_directory_symlink(outsideFolder, p); },
       nullptr, "a symbolic link", outsideFolder.c_str()},
      {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, nullptr, "a named pipe", ""},
  };
  ASSERT_TRUE(CreateFolder(tree));
  // The maker of sub/folder_link creates no parent folder, so "sub" has to exist first.
  ASSERT_TRUE(CreateFolder(tree + "/sub"));
  for (const Entry& entry : entries) entry.make(tree + "/" + entry.name);
  std::vector<LeftOutEntry> leftOut;
  std::string error;
  ASSERT_TRUE(CopyTreeNoFollow(tree, temp.File("copy"), leftOut, error)) << error;
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    const std::string copy = temp.File(std::string("copy/") + entry.name);
    const auto named = std::find_if(leftOut.begin(), leftOut.end(),
                                    [&entry](const LeftOutEntry& e) { return e.path == entry.name; });
    if (entry.copied != nullptr) {
      EXPECT_EQ(temp.Read(std::string("copy/") + entry.name), entry.copied);
      EXPECT_EQ(named, leftOut.end());
    } else {
      // Looks at the entry itself: a link copied as a link would be caught here even if its target
      // were missing.
      EXPECT_EQ(GetPathKindNoFollow(copy), PathKind::Missing);
      ASSERT_NE(named, leftOut.end());
      EXPECT_EQ(named->reason, entry.reason);
      EXPECT_EQ(named->target, entry.target);
    }
  }
  // The two links at the top, the one in "sub" and the pipe. The count catches an entry reported
  // twice or one that nobody planted.
  EXPECT_EQ(leftOut.size(), 4u);
  EXPECT_EQ(temp.Read("outside/secret.txt"), "host secret");
  // The listing tells a link from what it points to.
  for (const FolderEntry& entry : ListFolder(tree)) {
    EXPECT_EQ(entry.link, entry.name.find("link") != std::string::npos) << entry.name;
    if (entry.link) {
      // file_link points to a regular file and still is not listed as one.
      EXPECT_EQ(entry.kind, PathKind::Other) << entry.name;
    }
  }
  EXPECT_EQ(LinkTarget(tree + "/file_link"), outsideFile);
  EXPECT_EQ(LinkTarget(tree + "/plain.txt"), "");

  // The same tree cleared in place: the entries the copy left out are removed, named as the copy named them, and
  // what they point to stays.
  std::vector<LeftOutEntry> removed;
  ASSERT_TRUE(RemoveSpecialEntries(tree, removed, error)) << error;
  // Has to stop on a difference, since the loop indexes both lists; it also requires both calls to
  // report in the same order.
  ASSERT_EQ(removed.size(), leftOut.size());
  for (size_t i = 0; i < removed.size(); ++i) {
    EXPECT_EQ(removed[i].path, leftOut[i].path);
    EXPECT_EQ(removed[i].reason, leftOut[i].reason);
    EXPECT_EQ(removed[i].target, leftOut[i].target);
    EXPECT_EQ(GetPathKindNoFollow(tree + "/" + removed[i].path), PathKind::Missing) << removed[i].path;
  }
  EXPECT_EQ(temp.Read("tree/sub/deeper/file.txt"), "deep");
  EXPECT_EQ(temp.Read("outside/secret.txt"), "host secret");

  // A tree that is itself a link is not copied: the error names it and what it points to.
  std::filesystem::create_directory_symlink(outsideFolder, temp.File("linked_tree"));
  // Drops the four entries of the first copy before the vector is used again.
  leftOut.clear();
  EXPECT_FALSE(CopyTreeNoFollow(temp.File("linked_tree"), temp.File("copy2"), leftOut, error));
  EXPECT_EQ(error, "The folder " + temp.File("linked_tree") + " is a symbolic link to " + outsideFolder + ".");
  EXPECT_EQ(GetPathKind(temp.File("copy2/secret.txt")), PathKind::Missing);
}

// A chain of folders whose copy's path would pass the system's limit, made one folder at a time from its parent:
// the copy leaves the folder it cannot make out, names it, and copies the rest; the listing sees the same tree.
TEST(PlatformFiles, ACopyLeavesOutAFolderWhosePathIsTooLongAndGoesOn) {
  TempFolder temp;
  const std::string tree = temp.File("tree");
  ASSERT_TRUE(CreateFolder(tree));
  temp.Write("tree/kept.txt", "kept");
  // One name of 200 characters is acceptable, but 24 of them with 23 slashes make 4823, beyond a
  // PATH_MAX of 4096 as on Linux. Working from an open parent folder keeps each call's path at
  // 200.
  const std::string name(200, 'd');
  int at = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  std::string chain;
  for (int depth = 0; depth < 24; ++depth) {
    ASSERT_EQ(::mkdirat(at, name.c_str(), 0700), 0);
    // The child is opened before the parent's descriptor is closed, because that descriptor is the
    // only way to reach it without the long path.
    const int below = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    ASSERT_GE(below, 0);
    at = below;
    chain += (chain.empty() ? "" : "/") + name;
  }
  ::close(at);
  std::vector<LeftOutEntry> leftOut;
  std::string error;
  ASSERT_TRUE(CopyTreeNoFollow(tree, temp.File("copy"), leftOut, error)) << error;
  EXPECT_EQ(temp.Read("copy/kept.txt"), "kept");
  // One entry stands for the whole rest of the chain; the folders below it are not named one by
  // one.
  ASSERT_EQ(leftOut.size(), 1u);
  // rfind with position 0 can match only at the start, so this asks whether the reported path is a
  // prefix of the chain.
  EXPECT_EQ(chain.rfind(leftOut[0].path, 0), 0u) << leftOut[0].path;
  EXPECT_EQ(leftOut[0].reason, "a folder the copy cannot make (its path is too long or its name refused)");
  // The parent's path still fitted, so the reported one may pass the limit by no more than a slash
  // and one name. A larger value would mean that the copy gave up deeper than the first folder it
  // could not make.
  EXPECT_LT(temp.File("copy/" + leftOut[0].path).size(), static_cast<size_t>(PATH_MAX) + name.size() + 1);

  std::vector<std::string> files;
  leftOut.clear();
  ASSERT_TRUE(ListTreeNoFollow(tree, files, leftOut, error)) << error;
  EXPECT_EQ(files, std::vector<std::string>{"kept.txt"});
  // The listing creates nothing, so the deep chain costs it no entry; folders without files simply
  // add none to `files`.
  EXPECT_TRUE(leftOut.empty());
  std::filesystem::remove_all(temp.File("copy"));
  ASSERT_EQ(std::system(("rm -rf " + tree).c_str()), 0);
}

TEST(PlatformFiles, FileStampChangesWithEveryRewrite) {
  TempFolder temp;
  std::string path = temp.Write("s.txt", "one");
  FileStamp before;
  FileStamp after;
  ASSERT_TRUE(GetFileStamp(path, before));
  // "two" is as long as "one", so the size cannot tell the stamps apart. The null error pointer
  // shows that a caller may do without the message.
  ASSERT_TRUE(ReplaceFileAtomic(path, path + ".tmp", "two", nullptr));
  ASSERT_TRUE(GetFileStamp(path, after));
  EXPECT_FALSE(before == after);
  EXPECT_FALSE(GetFileStamp(temp.File("missing"), after));
}

}  // namespace
}  // namespace velmaris
