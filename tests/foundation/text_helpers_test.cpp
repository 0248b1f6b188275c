/*
 * Checks the text, path, app root and time stamp helpers against worked examples. Many tests fill
 * a table of TextCase rows, each holding a result already computed, and hand it to ExpectCases;
 * others loop over a table of their own. The app root tests also change process-wide state, the
 * VELMARIS_APP_ROOT variable and the current folder, so the order of their steps matters.
 */
#include "foundation/text_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/environment.h"
#include "support/fixed_clock.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// The actual field holds a helper's result, not its input, so the label must tell which call a
// failure belongs to.
struct TextCase {
  const char* label;
  std::string actual;
  std::string expected;
};

void ExpectCases(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
}

TEST(TextHelpers, SimpleTextOperations) {
  // The trims differ: UpperTrim takes outer spaces but not tabs, while TrimLine also deletes CR
  // and LF inside the text. CsvSafeText swaps one character for one, so CR LF leaves two spaces
  // before the d.
  ExpectCases({
      {"quote", QuoteText("a\"b"), "\"a\"b\""},
      {"upper trim", UpperTrim("  mIx\t "), "MIX\t"},
      {"upper trim keeps non-ascii", UpperTrim(" \xc3\xa9t\xc3\xa9 "), "\xc3\xa9T\xc3\xa9"},
      {"yes", YesNoText(true), "yes"},
      {"no", YesNoText(false), "no"},
      {"choose first", ChooseText(true, "a", "b"), "a"},
      {"choose second", ChooseText(false, "a", "b"), "b"},
      {"strip newlines", StripTrailingNewlines("a\r\n\n\r\r\n"), "a"},
      {"strip keeps inner", StripTrailingNewlines("a\nb"), "a\nb"},
      {"trim char", TrimCharBothEnds("__a_b__", '_'), "a_b"},
      {"trim char all", TrimCharBothEnds("___", '_'), ""},
      {"trim line", TrimLine("  in\r\nner  "), "inner"},
      {"trim line keeps tabs", TrimLine("\tx\t\r\n"), "\tx\t"},
      {"csv safe", CsvSafeText(" a,b|c\r\nd "), "a;b/c  d"},
      {"pass", PassFailWord(" pass "), "Passed"},
      {"fail", PassFailWord("passed"), "Failed"},
  });
}

// Outside bytes are shown, not obeyed: each class of control byte becomes a visible escape; text, tabs, line ends
// and valid UTF-8 stay as they are.
TEST(TextHelpers, EscapeControlBytesShowsEveryControlAndKeepsText) {
  ExpectCases({
      {"plain text", EscapeControlBytes("SUM=5 PASS"), "SUM=5 PASS"},
      {"tab, LF and CR LF", EscapeControlBytes("a\tb\nc\r\nd"), "a\tb\nc\r\nd"},
      {"a lone CR, which would overwrite the line", EscapeControlBytes("ok\rFAIL"), "ok\\x0dFAIL"},
      {"a CR at the end", EscapeControlBytes("end\r"), "end\\x0d"},
      {"NUL, BEL and BS", EscapeControlBytes(std::string("a\0b\ac\bd", 7)), "a\\x00b\\x07c\\x08d"},
      {"ESC of clear screen", EscapeControlBytes("\x1b[2J\x1b[H"), "\\x1b[2J\\x1b[H"},
      {"OSC 0 window title", EscapeControlBytes("\x1b]0;owned\x07"), "\\x1b]0;owned\\x07"},
      {"OSC 52 clipboard write", EscapeControlBytes("\x1b]52;c;ZWNobw==\x1b\\"), "\\x1b]52;c;ZWNobw==\\x1b\\"},
      {"DEL", EscapeControlBytes("a\x7f"), "a\\x7f"},
      {"VT, FF and the other C0 controls", EscapeControlBytes("\x0b\x0c\x1f"), "\\x0b\\x0c\\x1f"},
      {"C1 CSI and NEL in UTF-8", EscapeControlBytes("\xc2\x9b" "2J \xc2\x85"), "\\u009b2J \\u0085"},
      {"raw C1 bytes (not UTF-8)", EscapeControlBytes("\x9b" "2J\x90"), "\\x9b" "2J\\x90"},
      {"other bytes that are no UTF-8", EscapeControlBytes("M\xfcller \xc3"), "M\\xfcller \\xc3"},
      {"overlong and surrogate forms", EscapeControlBytes("\xc0\x9b\xed\xa0\x80"),
       "\\xc0\\x9b\\xed\\xa0\\x80"},
      {"accents, CJK and emoji", EscapeControlBytes("Müller café 東京 \xf0\x9f\x98\x80 \xc2\xa0"),
       "Müller café 東京 \xf0\x9f\x98\x80 \xc2\xa0"},
      {"escaping twice changes nothing", EscapeControlBytes(EscapeControlBytes("\x1b]0;t\x07\xc2\x9b\r")),
       "\\x1b]0;t\\x07\\u009b\\x0d"},
  });
}

// A name a program chose, shown as one item: quoted, on one line, nothing in it read as a control, a line of the
// listing, a reordering of the text or an escape or quote made here.
TEST(TextHelpers, QuotedItemShowsANameAsOneEscapedItem) {
  // Unlike in EscapeControlBytes, a backslash is doubled, so a name that spells out \x1b shows as
  // \\x1b and cannot pass for a real ESC byte. The bidirectional rows test the edges of two
  // ranges, U+202A to U+202E and U+2066 to U+2069, and the neighbours just outside them.
  ExpectCases({
      {"plain name", QuotedItem("Build/main64.exe"), "\"Build/main64.exe\""},
      {"empty", QuotedItem(""), "\"\""},
      {"line breaks and a tab", QuotedItem("a\r\n- Build/x: b\tc\n"), "\"a\\x0d\\x0a- Build/x: b\\x09c\\x0a\""},
      {"OSC 52 and clear screen", QuotedItem("\x1b]52;c;ZWNobw==\x07\x1b[2J"),
       "\"\\x1b]52;c;ZWNobw==\\x07\\x1b[2J\""},
      {"bidirectional overrides and isolates", QuotedItem("a\xe2\x80\xaa\xe2\x80\xae" "b\xe2\x81\xa6\xe2\x81\xa9"),
       "\"a\\u202a\\u202eb\\u2066\\u2069\""},
      {"marks next to them stay", QuotedItem("\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"),
       "\"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\""},
      {"a backslash and a quote of the name", QuotedItem("Run Build\\setup.bat \"now\" \\x1b"),
       "\"Run Build\\\\setup.bat \\\"now\\\" \\\\x1b\""},
      {"C1 in UTF-8, raw bytes and DEL", QuotedItem("\xc2\x9b\xff\x7f"), "\"\\u009b\\xff\\x7f\""},
      {"accents and CJK stay", QuotedItem("Müller 東京"), "\"Müller 東京\""},
  });
}

TEST(TextHelpers, ReplaceAllNeverSearchesInsertedText) {
  // Searching the inserted text again would never end when a becomes aa. Hits are taken from the
  // left without overlap, so "aaaa" holds two of "aa".
  ExpectCases({
      {"growing", ReplaceAll("aaa", "a", "aa"), "aaaaaa"},
      {"empty search", ReplaceAll("abc", "", "x"), "abc"},
      {"case sensitive", ReplaceAll("aAa", "a", "-"), "-A-"},
      {"overlapping", ReplaceAll("aaaa", "aa", "b"), "bb"},
      {"to empty", ReplaceAll("a-b-c", "-", ""), "abc"},
      {"no hit", ReplaceAll("abc", "x", "y"), "abc"},
  });
}

TEST(TextHelpers, IdentifierForms) {
  // A run of unwanted bytes becomes one underscore, so the four bytes of two accented letters give
  // "caf_s". With nothing usable left the result is Project, though PascalName turns hyphens alone
  // into Stub.
  ExpectCases({
      {"empty", SafeIdentifier(""), "Project"},
      {"punctuation", SafeIdentifier("!?.,"), "Project"},
      {"underscores", SafeIdentifier("____"), "Project"},
      {"words", SafeIdentifier("Hello World!"), "Hello_World"},
      {"hyphens stay", SafeIdentifier("a--b"), "a--b"},
      {"accented pair", SafeIdentifier("caf\xc3\xa9\xc3\xa9s"), "caf_s"},
      {"pascal mixed", PascalName("my_2nd-file"), "My2ndFile"},
      {"pascal upper", PascalName("ABC_def"), "AbcDef"},
      {"pascal hyphens", PascalName("--"), "Stub"},
      {"pascal empty", PascalName(""), "Project"},
  });
}

TEST(TextHelpers, LinesAndFields) {
  // Empty text has no lines; otherwise the count is one more than the LFs, so a final LF opens an
  // empty last line.
  EXPECT_EQ(CountLines(""), 0);
  EXPECT_EQ(CountLines("word"), 1);
  EXPECT_EQ(CountLines("word\n"), 2);
  // Numbers start at 1. Zero and numbers past the end give an empty string, just like a line or
  // field that is empty.
  ExpectCases({
      {"line crlf", LineAt("a\r\nb", 1), "a"},
      {"line 2", LineAt("a\r\nb", 2), "b"},
      {"beyond", LineAt("one", 2), ""},
      {"below", LineAt("one", 0), ""},
      {"inner cr removed", LineAt("a\rb\nc", 1), "ab"},
      {"empty last", LineAt("a\n", 2), ""},
      {"field empty", ParseField("a,,c", 2, ','), ""},
      {"field 3", ParseField("a,,c", 3, ','), "c"},
      {"field beyond", ParseField("a,b", 3, ','), ""},
      {"field zero", ParseField("a,b", 0, ','), ""},
      {"field of empty", ParseField("", 1, ','), ""},
  });
}

TEST(TextHelpers, SplitLinesAndFieldsAgreeWithLineAtAndParseField) {
  const std::string texts[] = {"", "a", "a\n", "a\r\nb\r\n\r\nc", "\n\n", "x\ry\n"};
  for (const std::string& text : texts) {
    auto lines = SplitLines(text);
    // This check is fatal because the loop below indexes lines up to CountLines and would read
    // past the end of a shorter list.
    ASSERT_EQ(static_cast<int>(lines.size()), CountLines(text)) << text;
    for (int i = 0; i < CountLines(text); ++i) EXPECT_EQ(lines[i], LineAt(text, i + 1)) << text;
    auto fields = SplitFields(text, '\n');
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i], ParseField(text, static_cast<int>(i) + 1, '\n')) << text;
    }
    EXPECT_EQ(ParseField(text, static_cast<int>(fields.size()) + 1, '\n'), "") << text;
  }
}

TEST(TextHelpers, ListsAndWords) {
  EXPECT_TRUE(TextInList("alpha\r\n  Beta \r\ngamma", "beta"));
  EXPECT_FALSE(TextInList("alpha\nbeta", "delta"));
  // A blank item is not found even though the list has a blank line.
  EXPECT_FALSE(TextInList("alpha\n   \n", "   "));
  ExpectCases({
      {"y", NormalizeYesNo(" y ", "?"), "Yes"},
      {"true", NormalizeYesNo("true", "?"), "Yes"},
      {"zero", NormalizeYesNo("0", "?"), "No"},
      {"other", NormalizeYesNo("maybe", "No"), "No"},
      {"empty default", NormalizeYesNo("maybe", ""), ""},
  });
}

TEST(TextHelpers, PathOperations) {
  // Positions count from 1, which leaves 0 to mean none. Despite the name a forward slash counts
  // too: here the slash in fourth place wins over the backslash in second.
  EXPECT_EQ(LastBackslashPos("a\\b/c"), 4);
  EXPECT_EQ(LastBackslashPos("abc"), 0);
  // A bare name is its own parent, so code that climbs must stop when the result no longer
  // changes. In JoinPath a leading separator on the second part does not make it absolute.
  ExpectCases({
      {"parent trailing", ParentFolder("/a/b/"), "/a"},
      {"parent backslash", ParentFolder("C:\\a\\b\\"), "C:\\a"},
      {"parent of top", ParentFolder("/a"), "/"},
      {"parent bare", ParentFolder("name"), "name"},
      {"file name padded", FileNameOf("  /a/b.txt  "), "b.txt"},
      {"file name backslash", FileNameOf("x\\y.c"), "y.c"},
      {"file name bare", FileNameOf("b.txt"), "b.txt"},
      {"join", JoinPath("/root/", "\\40_Source\\main.c"), "/root/40_Source/main.c"},
      {"join empty base", JoinPath("", "a\\b"), "a/b"},
      {"join empty rel", JoinPath("/root", ""), "/root"},
      {"join root", JoinPath("/", "x"), "/x"},
  });
}

TEST(TextHelpers, AppRootRule) {
  // The root is the folder above a path component named build in any case; "rebuild" does not
  // match, as the whole component must. Where that would make "/" the root, as for /build/bin, the
  // folder itself is kept.
  struct {
    const char* exe_folder;
    const char* root;
  } cases[] = {
      {"/work/App/Build", "/work/App"},
      {"/work/App/build/Release", "/work/App"},
      {"/work/App/BUILD/tests/foundation", "/work/App"},
      {"/tools/App", "/tools/App"},
      {"/tools/App/", "/tools/App"},
      {"/build", "/build"},
      {"/build/bin", "/build/bin"},
      {"/work/rebuild/bin", "/work/rebuild/bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::AppRootFromExeFolder(c.exe_folder), c.root) << c.exe_folder;
}

TEST(TextHelpers, AppRootHonoursOverrideAndResolvesPaths) {
  TempFolder temp;
  ScopedEnvironment root("VELMARIS_APP_ROOT", temp.path() + "/");
  EXPECT_EQ(AppRoot(), temp.path());
  // Leading dot prefixes are dropped, but ".." is kept in the text and not resolved. Absolute and
  // home paths ignore the root, and a blank path stays empty instead of naming the root.
  ExpectCases({
      {"dot prefixes", ResolveAppPath(" .\\.\\Presets "), temp.path() + "/Presets"},
      {"dot slash", ResolveAppPath("./Config/Experts"), temp.path() + "/Config/Experts"},
      {"dotdot kept", ResolveAppPath("..\\x"), temp.path() + "/../x"},
      {"absolute", ResolveAppPath(" /etc/x "), "/etc/x"},
      {"home", ResolveAppPath("~/notes\\a.txt"), HomeFolder() + "/notes/a.txt"},
      {"blank", ResolveAppPath("   "), ""},
  });
  // An override of "/" is refused, and AppRoot must still find some other folder.
  ScopedEnvironment slash("VELMARIS_APP_ROOT", "/");
  EXPECT_NE(AppRoot(), "/");
  EXPECT_FALSE(AppRoot().empty());
}

// A relative root names a folder under the one the program started in, for it and for every child it starts in
// another folder: the variable is made absolute before anything starts.
TEST(TextHelpers, ARelativeAppRootIsReadAgainstTheStartFolderAndAnchored) {
  TempFolder temp;
  const std::string before = CurrentFolder();
  ASSERT_EQ(::chdir(temp.path().c_str()), 0);
  // ASSERT_EQ returns from the function it stands in, here the lambda, so a failed way back is
  // reported but does not end the test.
  const auto back = [&before] { ASSERT_EQ(::chdir(before.c_str()), 0); };
  // Read back instead of taken from temp.path(), since the system may spell the folder differently
  // when a symbolic link is on the way.
  const std::string here = CurrentFolder();
  {
    ScopedEnvironment root("VELMARIS_APP_ROOT", " root/ ");
    EXPECT_EQ(AppRoot(), here + "/root");
    EXPECT_TRUE(AnchorAppRootVariable());
    EXPECT_EQ(EnvironmentValue("VELMARIS_APP_ROOT"), here + "/root");
    // From the start folder a value still relative would give another root, so this step shows
    // that the anchored value holds.
    back();
    EXPECT_EQ(AppRoot(), here + "/root") << "a child in another folder finds the same root";
    ASSERT_EQ(::chdir(temp.path().c_str()), 0);
  }
  {
    ScopedEnvironment root("VELMARIS_APP_ROOT", temp.path());
    EXPECT_TRUE(AnchorAppRootVariable());
    EXPECT_EQ(EnvironmentValue("VELMARIS_APP_ROOT"), temp.path());
  }
  {
    // Having nothing to anchor counts as success, and the variable must stay unset.
    ScopedEnvironment unset = ScopedEnvironment::Unset("VELMARIS_APP_ROOT");
    EXPECT_TRUE(AnchorAppRootVariable());
    EXPECT_FALSE(HasEnvironmentValue("VELMARIS_APP_ROOT"));
  }
  back();
}

TEST(TextHelpers, FileBulletList) {
  TempFolder temp;
  // Blank lines and lines starting with # or ; are skipped, the others trimmed and joined by CR
  // LF, with none after the last.
  std::string path = temp.Write("notes.txt", "# heading\r\n  first  \r\n\r\n;comment\nsecond\r\n");
  EXPECT_EQ(FileBulletList(path), "- first\r\n- second");
  EXPECT_EQ(FileBulletList(temp.File("missing.txt")), "");
}

TEST(TextHelpers, JoinStreamsStartsTheErrorTextOnALineOfItsOwn) {
  // A line end is put in between when both texts have content and the first does not already end
  // in one.
  const struct {
    const char* out;
    const char* err;
    const char* joined;
  } cases[] = {
      {"usage: prog --self-test", "CHECK 2: FAIL\n", "usage: prog --self-test\nCHECK 2: FAIL\n"},
      {"line\r\n", "oops", "line\r\noops"},
      {"", "only error", "only error"},
      {"only output", "", "only output"},
      {"", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinStreams(c.out, c.err), c.joined) << c.out << " | " << c.err;
}

TEST(TextHelpers, FindWholeWordSkipsOccurrencesRunIntoAWord) {
  // Results are offsets from 0, unlike those of LastBackslashPos, so "not found" needs npos. An
  // empty word is not found, rather than matching at the start.
  constexpr size_t kNone = std::string_view::npos;
  const struct {
    const char* text;
    const char* word;
    size_t from;
    size_t at;
  } cases[] = {
      {"a todo here", "todo", 0, 2},
      {"todos and todo", "todo", 0, 10},  // the first is run into "s"
      {"mytodo", "todo", 0, kNone},
      {"todo_list", "todo", 0, kNone},  // an underscore is a word character
      {"DONE.", "DONE", 0, 0},  // punctuation after the word ends it
      {"x:FAIL", ":FAIL", 0, 1},  // an end that is punctuation may touch anything
      {"RESULT=ok", "=ok", 0, 6},
      {"todo todo", "todo", 1, 5},  // from the given position on
      {"anything", "", 0, kNone},
      {"", "todo", 0, kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(FindWholeWord(c.text, c.word, c.from), c.at) << c.text << " | " << c.word;
}

TEST(TextHelpers, TimeStampFormat) {
  {
    FixedClock clock(2026, 3, 7, 14, 5, 9);
    EXPECT_EQ(TimeStampText(), "03-07-2026 14:05:09");
  }
  // The fixed clock is gone here, so the length is checked instead: 10 for the date, 1 space and 8
  // for the time.
  EXPECT_EQ(TimeStampText().size(), 19u);
}

}  // namespace
}  // namespace velmaris
