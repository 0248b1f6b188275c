/*
 * Exercises the file layer: reading text with its line ends adjusted, plain and atomic writing,
 * folder trees, and INI text built on top of them. Most tests lay out files in a fresh temporary
 * folder, call one helper and compare the raw bytes or the folder listing afterwards. The INI
 * functions split the work: the set and replace functions change only a text in memory, which the
 * caller then writes, while reads go to the file by path. Reads may use a parsed copy held from
 * before, so one test is devoted to changes that such a copy could hide.
 */
#include "foundation/text_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

// Moves a file's modification time well into the past, as if it had not been touched for a while.
void AgeFile(const std::string& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(TextFiles, ReadTextFileLineEnds) {
  // Reading drops line ends at the end of the text, turns a bare CR into CR LF and leaves a bare
  // LF alone. In "a\r\r\nb" the first CR is bare and the second belongs to the LF, so two line
  // ends come out. The explicit lengths keep the NUL byte in the test data.
  struct {
    const char* label;
    std::string raw;
    std::string expected;
  } cases[] = {
      {"crlf with empty lines at the end", "a\r\nb\r\n\r\n\r\n", "a\r\nb"},
      {"bare lf stays", "a\nb\n\n", "a\nb"},
      {"bare cr becomes crlf", "a\rb\r", "a\r\nb"},
      {"cr cr lf", "a\r\r\nb", "a\r\n\r\nb"},
      {"ctrl-z is data", std::string("a\x1a" "b\r\nc", 6), std::string("a\x1a" "b\r\nc", 6)},
      {"nul bytes kept", std::string("x\0y", 3), std::string("x\0y", 3)},
      {"empty file", "", ""},
  };
  TempFolder temp;
  for (const auto& c : cases) {
    std::string path = temp.Write("read.txt", c.raw);
    EXPECT_EQ(ReadTextFile(path), c.expected) << c.label;
  }
  EXPECT_EQ(ReadTextFile(temp.File("missing.txt")), "");
  // A folder gives the same empty text as a missing file, so the result alone cannot tell these
  // from an empty file.
  EXPECT_EQ(ReadTextFile(temp.path()), "");
}

/// The last `count` lines of a text as ReadTextFile gives it, joined as the protocol view joins them.
std::string LastLines(const std::string& text, int count) {
  std::vector<std::string> lines = SplitLines(text);
  // Only a surplus is cut, from the front. With five lines and a count of 2 the first three go;
  // with one line and a count of 3 nothing is erased.
  if (count < static_cast<int>(lines.size())) lines.erase(lines.begin(), lines.end() - count);
  return JoinCrLf(lines);
}

TEST(TextFiles, ReadTextFileTailKeepsTheLastLinesOfTheWholeRead) {
  TempFolder folder;
  const std::string long_line(200000, 'x');  // longer than the first block read from the end
  struct {
    const char* label;
    std::string raw;
  } cases[] = {
      {"crlf log", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n"},
      {"bare lf and trailing blank lines", "a\nb\nc\nd\ne\n\n\n"},
      {"bare cr ends lines too", "a\rb\rc\rd\re"},
      {"fewer lines than asked", "only\r\n"},
      {"empty lines inside", "a\r\n\r\n\r\nb\r\nc"},
      {"lines longer than a block", "head\r\n" + long_line + "\r\n" + long_line + "\r\ntail\r\n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    const std::string path = folder.Write("log.txt", c.raw);
    for (int count : {1, 2, 3}) {
      const std::string tail = ReadTextFileTail(path, count);
      // The tail may hold more lines than asked for, so both sides are cut to `count` before they
      // are compared.
      EXPECT_EQ(LastLines(tail, count), LastLines(ReadTextFile(path), count)) << c.label << " " << count;
      // The tail must also be an exact end of the full read, which means both treat line ends and
      // trailing blank lines alike.
      EXPECT_TRUE(ReadTextFile(path).ends_with(tail)) << c.label << " " << count;
    }
  }
  // A long log is read from its end only: the tail holds one line more than asked.
  std::string log;
  for (int n = 0; n < 100000; ++n) log += "line " + std::to_string(n) + "\r\n";
  const std::string path = folder.Write("big.log", log);
  EXPECT_EQ(ReadTextFileTail(path, 2), "line 99997\r\nline 99998\r\nline 99999");
  EXPECT_EQ(ReadTextFileTail(folder.File("missing.log"), 5), "");
}

TEST(TextFiles, WriteTextFileWritesExactlyAndReportsFailure) {
  TempFolder temp;
  std::string path = temp.File("new/deeper/file.txt");
  ASSERT_TRUE(WriteTextFile(path, "one\r\ntwo"));
  EXPECT_EQ(temp.Read("new/deeper/file.txt"), "one\r\ntwo");
  // Writing an empty text leaves an empty file; it neither deletes the file nor keeps the old
  // content.
  ASSERT_TRUE(WriteTextFile(path, ""));
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(temp.Read("new/deeper/file.txt"), "");

  temp.Write("plain", "x");
  EXPECT_FALSE(WriteTextFile(temp.File("plain/child.txt"), "x")) << "parent is a file";
  // "new" became a folder when the first write created the missing parents of its file.
  EXPECT_FALSE(WriteTextFile(temp.File("new"), "x")) << "target is a folder";
}

TEST(TextFiles, AppendTextAddsCrLfAndNeedsItsFolder) {
  TempFolder temp;
  std::string path = temp.File("log.txt");
  ASSERT_TRUE(AppendText(path, "first"));
  ASSERT_TRUE(AppendText(path, "second"));
  EXPECT_EQ(temp.Read("log.txt"), "first\r\nsecond\r\n");
  // Unlike WriteTextFile, appending does not create a missing folder, and the next check shows
  // that the failed call left none behind.
  EXPECT_FALSE(AppendText(temp.File("missing/log.txt"), "x"));
  EXPECT_FALSE(FolderExists(temp.File("missing")));
}

TEST(TextFiles, AtomicWriteCreatesFolderAndLeavesNoTemporary) {
  TempFolder temp;
  std::string path = temp.File("Config/App.cfg");
  ASSERT_TRUE(WriteTextFileAtomic(path, "[App]\r\nMode=1"));
  ASSERT_TRUE(WriteTextFileAtomic(path, "[App]\r\nMode=2"));
  EXPECT_EQ(ReadTextFile(path), "[App]\r\nMode=2");
  // The listing shows that the second write replaced the file and that neither write left a
  // temporary beside it.
  auto entries = ListFolder(temp.File("Config"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "App.cfg");
}

TEST(TextFiles, AtomicWriteThatCannotRenameKeepsTheOldTarget) {
  TempFolder temp;
  // A non-empty folder of the target's name cannot be replaced by a file.
  temp.Write("target/keep.txt", "kept");
  EXPECT_FALSE(WriteTextFileAtomic(temp.File("target"), "new text"));
  EXPECT_EQ(temp.Read("target/keep.txt"), "kept");
  EXPECT_EQ(ListFolder(temp.path()).size(), 1u) << "the temporary file was removed";
}

TEST(TextFiles, LeftoversOfKilledWritersAreRemoved) {
  TempFolder temp;
  // The id of this running process goes into one of the file names, to stand for a writer that is
  // still alive.
  const std::string own = std::to_string(ProcessId());
  // 999999999 is beyond the largest process id Linux hands out; process 1 always runs.
  struct Case {
    const char* name;
    bool removed;
  };
  // A leftover is recognised by its full name: a target name, a process id in digits, a number of
  // exactly ten digits, and ".tmp". "12345" is too short, a name starting with the dot has no
  // target, and "x99999999" is not an id. Even a name that fits is kept while its process runs.
  // The second entry shows that subfolders are searched too.
  const std::vector<Case> cases = {
      {"App.cfg.999999999.0000012345.tmp", true},
      {"sub/deeper/run_manifest.cfg.999999999.4294967295.tmp", true},
      {"App.cfg.1.0000012345.tmp", false},
      {"notes.tmp", false},
      {"App.cfg.999999999.12345.tmp", false},
      {".999999999.0000012345.tmp", false},
      {"App.cfg.999999999.0000012345.txt", false},
      {"App.cfg.x99999999.0000012345.tmp", false},
      {"App.cfg", false},
  };
  for (const Case& c : cases) temp.Write(c.name, "partial");
  temp.Write("App.cfg." + own + ".0000000001.tmp", "this process is still writing");
  std::error_code ec;
  // The link gives a second way into "sub", and the count below must hold with it in place. The
  // error code form keeps a failure to create the link from throwing.
  fs::create_directory_symlink(temp.File("sub"), temp.File("linked"), ec);

  // The two entries marked as removed are the whole count; a missing start folder gives 0, as the
  // last check shows.
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(temp.path()), 2);
  for (const Case& c : cases) {
    EXPECT_EQ(GetPathKind(temp.File(c.name)) == PathKind::Missing, c.removed) << c.name;
  }
  EXPECT_EQ(GetPathKind(temp.File("App.cfg." + own + ".0000000001.tmp")), PathKind::File);
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(temp.File("missing")), 0);
}

// Two threads replace the same file while a third keeps reading it. The texts differ in both
// letter and length, so a cut or mixed read equals neither of them and is counted as torn.
TEST(TextFiles, RacingAtomicWritersLeaveOneWholeText) {
  TempFolder temp;
  const std::string path = temp.File("shared.cfg");
  const std::string first(200000, 'a');
  const std::string second(150000, 'b');
  // The file must exist before the reader starts; otherwise an early read would find nothing and
  // count as torn.
  ASSERT_TRUE(WriteTextFileAtomic(path, first));
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop) {
      // A new string in each round keeps a text from the round before from hiding a failed read.
      std::string seen;
      ReadFileBytes(path, seen);
      if (seen != first && seen != second) ++torn;
    }
  });
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(WriteTextFileAtomic(path, text));
  };
  std::thread one(writer, first);
  std::thread two(writer, second);
  // Both writers are joined before `stop` is set, so the reader keeps running for as long as they
  // write. It must be set before the reader is joined, since the reader's loop has no other end.
  one.join();
  two.join();
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  std::string final_text = temp.Read("shared.cfg");
  EXPECT_TRUE(final_text == first || final_text == second);
  // A single entry means that none of the 200 racing writes left its temporary behind.
  EXPECT_EQ(ListFolder(temp.path()).size(), 1u);
}

TEST(TextFiles, ExistenceTests) {
  TempFolder temp;
  temp.Write("dir/a.txt", "x");
  temp.Write("dir/B.LOG", "y");
  CreateFolder(temp.File("empty"));
  // FolderExists is also true for a file or a matching pattern, so it does not prove that a path
  // is a folder; GetPathKind does that. A trailing slash asks for content: "dir/" is found but
  // "empty/" is not. Patterns ignore case, so "*.log" finds B.LOG. "*" is no file here because the
  // top level holds only folders.
  struct {
    const char* relative;
    bool file;
    bool folder;
  } cases[] = {
      {"dir/a.txt", true, true},  {"dir", false, true},        {"dir/", false, true},
      {"empty", false, true},     {"empty/", false, false},    {"missing", false, false},
      {"dir/*.txt", true, true},  {"dir/*.log", true, true},   {"dir/?.txt", true, true},
      {"dir/*.c", false, false},  {"dir\\a.txt", true, true},  {"*", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(temp.File(c.relative)), c.file) << c.relative;
    EXPECT_EQ(FolderExists(temp.File(c.relative)), c.folder) << c.relative;
  }
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FolderExists(""));
}

TEST(TextFiles, MakeFolderTree) {
  TempFolder temp;
  // A trailing slash, backslashes as separators and a folder that already exists all count as
  // success. A blank path or a file in the way is a failure.
  EXPECT_TRUE(MakeFolderTree(temp.File("a/b/c/")));
  EXPECT_EQ(GetPathKind(temp.File("a/b/c")), PathKind::Folder);
  EXPECT_TRUE(MakeFolderTree(temp.File("a\\b\\d")));
  EXPECT_EQ(GetPathKind(temp.File("a/b/d")), PathKind::Folder);
  EXPECT_TRUE(MakeFolderTree(temp.File("a")));
  EXPECT_FALSE(MakeFolderTree("   "));
  temp.Write("file", "x");
  EXPECT_FALSE(MakeFolderTree(temp.File("file"))) << "a plain file is not a folder";
  EXPECT_FALSE(MakeFolderTree(temp.File("file/sub")));
}

TEST(TextFiles, DeleteFileIfAny) {
  TempFolder temp;
  std::string path = temp.Write("x.txt", "x");
  EXPECT_TRUE(DeleteFileIfAny(path));
  EXPECT_FALSE(FileExists(path));
  // True means that no file is left at the path, so a second delete succeeds as well. A folder
  // there also gives true and is left untouched.
  EXPECT_TRUE(DeleteFileIfAny(path));
  CreateFolder(temp.File("folder"));
  EXPECT_TRUE(DeleteFileIfAny(temp.File("folder")));
  EXPECT_EQ(GetPathKind(temp.File("folder")), PathKind::Folder);
}

TEST(TextFiles, RemoveFolderTreeRemovesWithoutFollowingLinks) {
  TempFolder temp;
  temp.Write("tree/a/b/c.txt", "x");
  temp.Write("outside/keep.txt", "keep");
  // The link points out of the tree. Removal has to delete the link itself; going through it would
  // delete keep.txt outside.
  fs::create_directory_symlink(temp.File("outside"), temp.File("tree/link"));
  EXPECT_TRUE(RemoveFolderTree(temp.File("tree/")));
  EXPECT_EQ(GetPathKindNoFollow(temp.File("tree")), PathKind::Missing);
  EXPECT_EQ(temp.Read("outside/keep.txt"), "keep");
  EXPECT_TRUE(RemoveFolderTree(temp.File("tree"))) << "nothing left to remove";
  std::string file = temp.Write("plain.txt", "x");
  // Only folders are accepted here, and a refused file stays where it is.
  EXPECT_FALSE(RemoveFolderTree(file));
  EXPECT_TRUE(FileExists(file));
}

TEST(TextFiles, RemoveFolderTreeRefusesRootHomeAndAppRoot) {
  TempFolder temp;
  temp.Write("home/user/keep.txt", "x");
  temp.Write("apps/velmaris/keep.txt", "x");
  // Both variables point into the temporary folder, so the guard is tried on expendable folders
  // and not on the real home.
  ScopedEnvironment home("HOME", temp.File("home/user"));
  ScopedEnvironment root("VELMARIS_APP_ROOT", temp.File("apps/velmaris"));
  // The parents "home" and "apps" are refused too, since removing them would take the protected
  // folder along. The spelling with ".." has to be resolved before the comparison, or it would
  // pass as a different path.
  const std::string refused[] = {"/", "//", temp.File("home/user"), temp.File("home/user/"), temp.File("home"),
                                 temp.File("apps/velmaris"), temp.File("apps/velmaris/../velmaris"),
                                 temp.File("apps")};
  for (const std::string& path : refused) EXPECT_FALSE(RemoveFolderTree(path)) << path;
  EXPECT_TRUE(FileExists(temp.File("home/user/keep.txt")));
  EXPECT_TRUE(FileExists(temp.File("apps/velmaris/keep.txt")));
  temp.Write("apps/velmaris/Build/x.txt", "x");
  // Folders below the application root may still be removed: the guard covers the root and what
  // lies above it.
  EXPECT_TRUE(RemoveFolderTree(temp.File("apps/velmaris/Build")));
}

TEST(TextFiles, CopyFileTo) {
  TempFolder temp;
  std::string source = temp.Write("src.txt", "content");
  ASSERT_TRUE(CopyFileTo(source, temp.File("deep/er/copy.txt")));
  EXPECT_EQ(temp.Read("deep/er/copy.txt"), "content");
  // The old content is longer than the new, so a copy that did not shorten the file would leave a
  // visible rest.
  temp.Write("over.txt", "old longer content");
  ASSERT_TRUE(CopyFileTo(source, temp.File("over.txt")));
  EXPECT_EQ(temp.Read("over.txt"), "content");
  // Source and target are the same file here; emptying the target before reading would destroy the
  // content.
  EXPECT_TRUE(CopyFileTo(source, source));
  EXPECT_EQ(temp.Read("src.txt"), "content") << "copying onto itself keeps the file";
  EXPECT_FALSE(CopyFileTo(temp.File("missing.txt"), temp.File("x.txt")));
  EXPECT_FALSE(CopyFileTo(temp.path(), temp.File("x.txt")));
}

TEST(TextFiles, CopyFolderTreeCopiesFilesThenFolders) {
  TempFolder temp;
  temp.Write("src/b.txt", "b");
  temp.Write("src/A.txt", "a");
  temp.Write("src/sub/deep/c.txt", "c");
  // An empty folder holds no file that would cause it to be created, so the copy has to handle
  // folders for their own sake.
  CreateFolder(temp.File("src/empty"));
  ASSERT_TRUE(CopyFolderTree(temp.File("src"), temp.File("dst")));
  EXPECT_EQ(temp.Read("dst/A.txt"), "a");
  EXPECT_EQ(temp.Read("dst/b.txt"), "b");
  EXPECT_EQ(temp.Read("dst/sub/deep/c.txt"), "c");
  EXPECT_EQ(GetPathKind(temp.File("dst/empty")), PathKind::Folder);
  EXPECT_FALSE(CopyFolderTree(temp.File("missing"), temp.File("dst2")));
  EXPECT_FALSE(CopyFolderTree(temp.File("src"), temp.File("src/inside"))) << "a copy into itself never ends";
}

TEST(TextFiles, CopyFolderTreeStopsAtTheFirstFailedCopy) {
  TempFolder temp;
  temp.Write("src/1.txt", "1");
  temp.Write("src/2.txt", "2");
  temp.Write("src/3.txt", "3");
  // A folder in the place of 2.txt makes the second copy fail. Files go in name order, so 1.txt is
  // already copied and stays, while 3.txt is never reached; a failed copy can therefore leave part
  // of the tree behind.
  temp.Write("dst/2.txt/blocker", "a folder where the second file should go");
  EXPECT_FALSE(CopyFolderTree(temp.File("src"), temp.File("dst")));
  EXPECT_EQ(temp.Read("dst/1.txt"), "1");
  EXPECT_FALSE(FileExists(temp.File("dst/3.txt")));
}

// Only the inner quotes are doubled. No outer quotes are added, so they have to come from the
// caller.
TEST(TextFiles, PsQuoteDoublesSingleQuotes) { EXPECT_EQ(PsQuote("it's 'x'"), "it''s ''x''"); }

TEST(IniFiles, IniReadCases) {
  TempFolder temp;
  // The file packs the reading rules together. A value starts right after the first "=", so "Mode
  // = 1" keeps its leading blank and "Eq=a=b" gives "a=b", while blanks at its end are dropped.
  // The first of two equal keys wins. A repeated section is searched as well, which is how "Late"
  // is found. A line with a leading semicolon is an ordinary key.
  std::string path = temp.Write("app.cfg",
                                "Top=before\r\n"
                                "[App]\r\n"
                                "Mode = 1\r\n"
                                "  Name=first  \r\n"
                                "Name=second\r\n"
                                "; Commented=x\r\n"
                                "Eq=a=b\r\n"
                                "Note=see [Inline]\r\n"
                                "[ other sec ]\r\n"
                                "Mode=9\r\n"
                                "[app]\r\n"
                                "Late=yes\n");
  // An empty section name stands for the lines before the first header, so "Top" is found there
  // and not under "App".
  struct {
    const char* section;
    const char* key;
    const char* default_value;
    const char* expected;
  } cases[] = {
      {"App", "Mode", "d", " 1"},         {"app", " NAME ", "d", "first"}, {"App", "Missing", "", ""},
      {"App", "Missing", "dflt", "dflt"}, {"", "Top", "d", "before"},      {"App", "Top", "d", "d"},
      {"App", "Eq", "d", "a=b"},          {"OTHER SEC", "mode", "d", "9"}, {"App", "Late", "d", "yes"},
      {"App", "; Commented", "d", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniRead(path, c.section, c.key, c.default_value), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_EQ(IniRead(temp.File("missing.cfg"), "App", "Mode", "none"), "none");
  // The section test accepts a bracketed name that stands inside a value, so a true result does
  // not promise a header line.
  EXPECT_TRUE(IniHasSection(path, " inline "));
  EXPECT_TRUE(IniHasSection(path, "APP"));
  EXPECT_FALSE(IniHasSection(path, "Nope"));
  EXPECT_FALSE(IniHasSection(temp.File("missing.cfg"), "App"));
}

TEST(IniFiles, AByteOrderMarkDoesNotHideTheFirstSection) {
  TempFolder temp;
  const std::string path = temp.Write("bom.cfg", "\xEF\xBB\xBF[App]\r\nMode=1\r\nEmpty=\r\n[Other]\r\nMode=2\r\n");
  EXPECT_EQ(IniRead(path, "App", "Mode", "d"), "1");
  EXPECT_EQ(IniRead(path, "Other", "Mode", "d"), "2");
  // HasKey separates a key with an empty value from a missing one, and it looks only in the named
  // section.
  const IniSnapshot file(path);
  EXPECT_TRUE(file.HasKey("app", " EMPTY "));
  EXPECT_FALSE(file.HasKey("App", "Missing"));
  EXPECT_FALSE(file.HasKey("Other", "Empty"));
  EXPECT_FALSE(IniSnapshot(temp.File("missing.cfg")).HasKey("App", "Mode"));

  const std::string text = "\xEF\xBB\xBF[App]\r\nMode=0";
  // Both edit functions recognise the section behind the byte order mark and return the text
  // without the mark.
  EXPECT_EQ(IniSetKey(text, "App", "Mode", "1"), "[App]\r\nMode=1");
  EXPECT_EQ(IniReplaceKey(text, "App", "Mode", "1"), "[App]\r\nMode=1");
}

TEST(IniFiles, IniReadSeesEveryRewrite) {
  TempFolder temp;
  std::string path = temp.Write("state.cfg", "[S]\r\nValue=0");
  EXPECT_EQ(IniRead(path, "S", "Value", ""), "0");
  temp.Write("state.cfg", "[S]\r\nValue=1");  // same size, within the same moment
  EXPECT_EQ(IniRead(path, "S", "Value", ""), "1");
  // The old time makes the file look settled. The reads that follow can then be served from a
  // parsed copy, which each later rewrite must make invalid.
  AgeFile(path);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IniRead(path, "S", "Value", ""), "1");  // now held as a parsed copy
  temp.Write("state.cfg", "[S]\r\nValue=2");                                   // same size, rewritten in place
  EXPECT_EQ(IniRead(path, "S", "Value", ""), "2");
  AgeFile(path);
  EXPECT_EQ(IniRead(path, "S", "Value", ""), "2");
  // An atomic write puts a new file in place of the old one, a different kind of change from the
  // rewrites in place above.
  ASSERT_TRUE(WriteTextFileAtomic(path, "[S]\r\nValue=3"));
  EXPECT_EQ(IniRead(path, "S", "Value", ""), "3");
  auto old_time = fs::last_write_time(path);
  AgeFile(path);
  old_time = fs::last_write_time(path);
  EXPECT_EQ(IniRead(path, "S", "Value", ""), "3");
  temp.Write("state.cfg", "[S]\r\nValue=4");
  // Size and modification time now both equal those of the version read before, so a check that
  // relied on these two alone would still return 3.
  fs::last_write_time(path, old_time);  // even a restored modification time does not hide the change
  EXPECT_EQ(IniRead(path, "S", "Value", ""), "4");
  ASSERT_TRUE(DeleteFileIfAny(path));
  // A parsed copy must not outlive its file: after the delete the default comes back.
  EXPECT_EQ(IniRead(path, "S", "Value", "gone"), "gone");
}

// Replacing never adds a key. Every match in the section takes the new value and the key spelling
// of the call, so " KEY = 2" becomes "Key=v". Line ends come out as CR LF even when nothing
// matched.
TEST(IniFiles, IniReplaceKeyCases) {
  struct {
    const char* label;
    const char* text;
    const char* expected;
  } cases[] = {
      {"replaces every match", "[A]\r\nkey=1\r\n KEY = 2\r\n[B]\r\nkey=3", "[A]\r\nKey=v\r\nKey=v\r\n[B]\r\nkey=3"},
      {"missing key unchanged", "[A]\nx=1\n", "[A]\r\nx=1\r\n"},
      {"other section only", "[B]\r\nkey=1", "[B]\r\nkey=1"},
      {"section case and blanks", "[ a ]\r\nkey=1", "[ a ]\r\nKey=v"},
      {"empty text", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(IniReplaceKey(c.text, "A", "Key", "v"), c.expected) << c.label;
}

// Setting a key replaces it where it exists and adds it otherwise. A new line goes directly before
// the next header, hence after the blank line in the third case. A new section is set off by a
// blank line, except in an empty text. An empty section name puts the key at the top.
TEST(IniFiles, IniSetKeyCases) {
  struct {
    const char* label;
    const char* text;
    const char* section;
    const char* expected;
  } cases[] = {
      {"empty text", "", "App", "[App]\r\nMode=1"},
      {"replace existing", "[App]\r\nmode=0\r\n", "App", "[App]\r\nMode=1\r\n"},
      {"add before next section", "[App]\r\nA=1\r\n\r\n[Other]\r\nB=2", "App",
       "[App]\r\nA=1\r\n\r\nMode=1\r\n[Other]\r\nB=2"},
      {"add at end of last section", "[Other]\r\nB=2\r\n[App]\r\nA=1", "App", "[Other]\r\nB=2\r\n[App]\r\nA=1\r\nMode=1"},
      {"new section", "[Other]\r\nB=2", "App", "[Other]\r\nB=2\r\n\r\n[App]\r\nMode=1"},
      {"section written as given", "x=1", "New Sec", "x=1\r\n\r\n[New Sec]\r\nMode=1"},
      {"before any section", "[App]\r\nA=1", "", "Mode=1\r\n[App]\r\nA=1"},
      {"before any section, empty text", "", "", "Mode=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(IniSetKey(c.text, c.section, "Mode", "1"), c.expected) << c.label;
}

TEST(IniFiles, WrittenTextReadsBack) {
  TempFolder temp;
  std::string text;
  text = IniSetKey(text, "App", "Mode", "1");
  text = IniSetKey(text, "Speech", "ApiKey", "");
  // "App" is no longer the last section at this point, so the new key has to be inserted before
  // "[Speech]" and not at the end.
  text = IniSetKey(text, "App", "Name", " spaced");
  std::string path = temp.File("Config/App.cfg");
  ASSERT_TRUE(WriteTextFileAtomic(path, text));
  EXPECT_EQ(IniRead(path, "app", "mode", ""), "1");
  EXPECT_EQ(IniRead(path, "APP", "name", ""), " spaced");
  // The key is present with an empty value, so the empty text comes back and not the default
  // "unset".
  EXPECT_EQ(IniRead(path, "Speech", "ApiKey", "unset"), "");
}

}  // namespace
}  // namespace velmaris
