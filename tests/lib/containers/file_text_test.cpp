/*
 * Runs the file functions against real files in a temporary folder that the fixture creates before
 * each test and removes after it. Tests write with F_BJ or F_Append and read back with F_EE; these
 * answer 1 on success and 0 on failure. The last test needs no files and checks a table of texts
 * for being numeric.
 */
#include "lib/containers/file_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lib/containers/numeric_text.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

class FileTextTest : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests of this fixture don't share files. Removing it
  // first clears what an aborted run left behind, which would break checks on missing files.
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("containers_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Path(const std::string& name) const { return (folder / name).string(); }
  fs::path folder;
};

TEST_F(FileTextTest, ReadWholeFile) {
  // The old text shows that a failed read empties the string instead of leaving it alone. An empty
  // file gives the same text, so the return value is what tells the two apart.
  std::string text = "stale";
  EXPECT_EQ(F_EE(Path("missing"), text), 0);
  EXPECT_EQ(text, "");
  text = "stale";
  EXPECT_EQ(F_EE(folder.string(), text), 0);
  EXPECT_EQ(text, "");
  std::ofstream(Path("empty")).close();
  text = "stale";
  EXPECT_EQ(F_EE(Path("empty"), text), 1);
  EXPECT_EQ(text, "");

  // The length is given because the literal holds a zero byte: 3 + 4 + 2 + 1 + 3 = 13. Mark, line
  // ending and zero byte must all come back unchanged.
  const std::string bytes("\xEF\xBB\xBFline\r\n\0end", 13);
  ASSERT_EQ(F_BJ(Path("data"), bytes), 1);
  fs::permissions(Path("data"), fs::perms::owner_read);
  EXPECT_EQ(F_EE(Path("data"), text), 1);
  EXPECT_EQ(text, bytes);
}

TEST_F(FileTextTest, WriteReplacesLongerReadOnlyContent) {
  ASSERT_EQ(F_BJ(Path("f"), "a much longer old content"), 1);
  // Writing has to get past the read-only state and leave the owner's write permission set. The
  // shorter text also shows that no tail of the old content remains.
  fs::permissions(Path("f"), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(F_BJ(Path("f"), "new"), 1);
  std::string text;
  EXPECT_EQ(F_EE(Path("f"), text), 1);
  EXPECT_EQ(text, "new");
  EXPECT_NE(fs::status(Path("f")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(F_BJ(Path("no/such/folder/f"), "x"), 0);
}

TEST_F(FileTextTest, AppendCreatesThenExtends) {
  EXPECT_EQ(F_Append(Path("log"), "one"), 1);
  EXPECT_EQ(F_Append(Path("log"), "two"), 1);
  std::string text;
  F_EE(Path("log"), text);
  EXPECT_EQ(text, "onetwo");
  EXPECT_EQ(F_Append(Path("no/such/log"), "x"), 0);
}

TEST_F(FileTextTest, ExistsAndKind) {
  F_BJ(Path("file"), "x");
  struct Case {
    std::string path;
    std::int32_t exists, kind;
  };
  // The two functions differ on purpose in this table: trailing blanks or a trailing backslash
  // still count as existing but give kind 0, while a trailing slash keeps a folder at kind 2.
  const Case cases[] = {
      {Path("file"), 1, 1},         {Path("file") + "  ", 1, 0}, {folder.string(), 1, 2},
      {folder.string() + "/", 1, 2}, {folder.string() + "\\", 1, 0}, {Path("missing"), 0, 0},
      {"", 0, 0},                   {" / ", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(F_Exists(c.path), c.exists) << c.path;
    EXPECT_EQ(F_Kind(c.path), c.kind) << c.path;
  }
}

TEST(NumericText, NormalisesAndJudges) {
  struct Case {
    std::string input, normalised;
    std::int32_t answer;
  };
  // Outer blanks go, and so do blanks after a sign, even in the middle: "12-  3" becomes "12-3",
  // but "12 34" keeps its blank. A lone sign and "5." are accepted, ".5" is not. The text is
  // rewritten even when the answer is 0.
  const Case cases[] = {
      {"  - 12.5 ", "-12.5", 1}, {"-", "-", 1},    {"+", "+", 1},       {".5", ".5", 0},     {"5.", "5.", 1},
      {"1.2.3", "1.2.3", 0},     {"1-2", "1-2", 0}, {"+-1", "+-1", 0},   {"12 34", "12 34", 0}, {"", "", 0},
      {"   ", "", 0},            {"+  7", "+7", 1}, {"1e5", "1e5", 0},   {"12-  3", "12-3", 0},  {"007", "007", 1},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    EXPECT_EQ(IsNumericText(text), c.answer) << "'" << c.input << "'";
    EXPECT_EQ(text, c.normalised) << "'" << c.input << "'";
  }
}

}  // namespace
}  // namespace velmaris
