/*
 * Exercises the stub registry, a CSV file of thirty columns, from single cells up to the file on
 * disk. Rows made by Row go through the registry's own writer, and the parsing, lookup and
 * counting functions take the resulting text apart again, so both sides are held to one format.
 * Format, text damage, lookup and id list tests work on plain strings; the tests that count,
 * rewrite or check the path need a StageProject, whose registry file the functions find by
 * themselves. Damaged input is built by cutting or joining good text.
 */
#include "stubs/stub_registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "foundation/internal_log.h"
#include "foundation/ledger_headers.h"
#include "foundation/text_helpers.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = "31_StubRegistry/31_00_Stub_Registry.csv";

// A registry row with the columns that matter to a test; the rest take plain defaults.
StubRegistryRow Row(std::string id, std::string lifecycle = "Frozen", int32_t roundAssigned = 1,
                    std::string role = "Leaf") {
  StubRegistryRow row;
  row.StubID = std::move(id);
  // Built from row.StubID because id has already been moved from. The name repeats the id exactly,
  // letter case included, so a test can tell which row it got.
  row.StubName = "Name_" + row.StubID;
  row.StubType = "ExecutionGraph";
  row.ParentID = "S000001";
  row.OwnerFile = "20_Core.inc";
  row.NodeRole = std::move(role);
  row.LifecycleState = std::move(lifecycle);
  row.CompletenessState = "Complete";
  row.QaState = "Passed";
  row.NeedsSplit = "No";
  row.RoundAssigned = roundAssigned;
  row.ImplementationReady = "Yes";
  row.CoverageRefs = "GRAPH";
  row.NeedsRevisit = "No";
  return row;
}

std::string RegistryOf(std::initializer_list<StubRegistryRow> rows) { return BuildStubRegistryText(rows); }

TEST(StubRegistryFormat, HeaderHasThirtyNamedColumns) {
  const std::string header = StubRegistryHeader();
  EXPECT_EQ(header, kStubRegistryHeader);
  const std::vector<std::string> names = SplitFields(header, ',');
  ASSERT_EQ(names.size(), 30u);
  // Column constants count from 1 and the vector from 0, hence the subtraction on each of these
  // lines.
  EXPECT_EQ(names[kStubIdColumn - 1], "StubID");
  EXPECT_EQ(names[kLifecycleStateColumn - 1], "LifecycleState");
  EXPECT_EQ(names[kCoverageRefsColumn - 1], "CoverageRefs");
  EXPECT_EQ(names[kCompletionStateColumn - 1], "CompletionState");
  EXPECT_EQ(names[kNeedsRevisitColumn - 1], "NeedsRevisit");
  EXPECT_EQ(names[kNeedsCleanupColumn - 1], "NeedsCleanup");
  EXPECT_EQ(header.find(' '), std::string::npos);
}

TEST(StubRegistryFormat, RowWriterAndReaderRoundTrip) {
  StubRegistryRow row = Row("S000002");
  row.RoundCreated = -3;
  row.RoundFinalized = 7;
  row.EstimatedSize = 2048;
  row.CompletionIndex = 4;
  row.CompletionOverrideDepth = 2;
  row.ChildIDs = "S000003;S000004";
  row.CompletionState = "InWork";
  row.LastCompletedAt = "12-01-2026 10:00:00";
  row.NeedsCleanup = "Yes";
  std::string buffer;
  EXPECT_TRUE(AppendStubRegistryRow(buffer, row));
  ASSERT_GE(buffer.size(), 2u);
  EXPECT_EQ(buffer.substr(buffer.size() - 2), "\r\n");
  EXPECT_EQ(SplitFields(TrimLine(buffer), ',').size(), 30u);

  const StubRegistryRow back = ParseStubRegistryRow(TrimLine(buffer));
  std::string again;
  AppendStubRegistryRow(again, back);
  // Comparing the text written again covers every column at once: a cell the reader dropped or put
  // in another column would change the bytes. The negative round also has to survive this trip.
  EXPECT_EQ(again, buffer);
  EXPECT_EQ(back.RoundCreated, -3);
  EXPECT_EQ(back.EstimatedSize, 2048);
  EXPECT_EQ(back.ChildIDs, "S000003;S000004");
  EXPECT_EQ(back.NeedsCleanup, "Yes");
}

TEST(StubRegistryFormat, TextCellsCannotAddColumnsOrRows) {
  StubRegistryRow row = Row("S000002");
  row.StubName = "Parse, then load";
  row.PurposeSummary = "  line one\r\nline two\nthree  ";
  row.InterfaceSummary = "a|b";
  std::string buffer;
  AppendStubRegistryRow(buffer, row);
  // The first line feed found must be the last byte, so the breaks inside PurposeSummary have not
  // started a new row.
  EXPECT_EQ(buffer.find('\n'), buffer.size() - 1);
  const std::string line = TrimLine(buffer);
  EXPECT_EQ(SplitFields(line, ',').size(), 30u);
  EXPECT_EQ(StubRegistryField(line, kStubNameColumn), "Parse; then load");
  // CR and LF are replaced one by one, so the CR LF pair leaves two blanks and the single LF one,
  // while the blanks at both ends are trimmed.
  EXPECT_EQ(StubRegistryField(line, kPurposeSummaryColumn), "line one  line two three");
  EXPECT_EQ(StubRegistryField(line, kInterfaceSummaryColumn), "a/b");
}

TEST(StubRegistryFormat, FieldAccessors) {
  // Fields are numbered from 1. Number 0 and numbers past the end give an empty text instead of
  // failing, and a present field comes back with its blanks.
  const std::string row = "S000002, Name ,, x";
  EXPECT_EQ(StubRegistryField(row, 2), " Name ");
  EXPECT_EQ(StubRegistryField(row, 9), "");
  EXPECT_EQ(StubRegistryField(row, 0), "");
  EXPECT_EQ(StubRegistryFieldOr(row, 2, "d"), " Name ");
  EXPECT_EQ(StubRegistryFieldOr(row, 3, "d"), "d");
  EXPECT_EQ(StubRegistryFieldOr(row, 9, "d"), "d");
  // A cell of blanks counts as missing here and yields the default, although a cell with content
  // is returned untrimmed.
  EXPECT_EQ(StubRegistryFieldOr("a,  ,b", 2, "d"), "d");
}

TEST(StubRegistryFormat, FormatStubIdKeepsSixDigits) {
  EXPECT_EQ(FormatStubId(1), "S000001");
  EXPECT_EQ(FormatStubId(42), "S000042");
  // Only the last six digits are kept, so 1234567 gets the same id as 234567.
  EXPECT_EQ(FormatStubId(1234567), "S234567");
}

TEST(StubRegistryDamage, RowsCutShortRunTogetherOrRepeatedAreNamedByFileAndLine) {
  const std::string good = BuildStubRegistryText({Row("S000001"), Row("S000002"), Row("S000003")});
  const std::string rowTwo = LineAt(good, 3);
  // Header, two rows and the first 20 bytes of the third, as a registry cut by a crash or a full disk.
  const std::string cutRow = LineAt(good, 4).substr(0, 20);
  const std::string cut = good.substr(0, good.find(LineAt(good, 4))) + cutRow;
  struct Case {
    const char* name;
    std::string text;
    std::string damage;  // empty: no damage
  };
  const Case cases[] = {
      {"a whole registry", good, ""},
      {"blank lines between rows", good + "\r\n  \r\n", ""},
      {"an empty file", "", ""},
      {"cut inside a row", cut,
       "line 4: the row has " + std::to_string(std::count(cutRow.begin(), cutRow.end(), ',') + 1) +
           " fields instead of 30."},
      {"two rows run together", good.substr(0, good.size() - 2) + "," + rowTwo + "\r\n", "line 4: the row has 60 fields instead of 30."},
      {"a row twice", good + rowTwo + "\r\n", "line 5: stub id S000002 was already listed at line 3."},
      {"garbage", "\x01\x02 not a registry \xff\r\nmore", "line 1: it does not begin with the registry header."},
      {"a byte-order mark before the header", "\xEF\xBB\xBF" + good, ""},
      {"a NUL inside a row", good.substr(0, good.find("Name_S000002")) + std::string("Na\0me", 5) +
                                 good.substr(good.find("Name_S000002") + 4),
       "line 3: the line holds a NUL byte."},
      {"a NUL in the header", std::string("StubID\0,", 8) + good, "line 1: the line holds a NUL byte."},
  };
  for (const Case& c : cases) {
    std::string message;
    // The result is true for whole text, and empty text counts as whole, in line with the missing
    // file that the next test accepts.
    const bool whole = CheckStubRegistryText(c.text, "/p/reg.csv", message);
    EXPECT_EQ(whole, c.damage.empty()) << c.name << ": " << message;
    if (!c.damage.empty()) {
      EXPECT_EQ(message, "Stub registry /p/reg.csv is damaged at " + c.damage +
                             " Repair or restore the file before running again.")
          << c.name;
    }
  }
}

TEST(StubRegistryDamage, AnythingButARegularFileAtTheRegistryPathIsNamedWithItsKind) {
  StageProject project;
  const std::string good = BuildStubRegistryText({Row("S000001"), Row("S000002")});
  project.Write("good.csv", good);
  const std::string path = JoinPath(project.Workspace(), kRegistry);
  const std::string elsewhere = JoinPath(project.Workspace(), "good.csv");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string kind;  // empty: the registry is accepted
  };
  // A link is refused even when it leads to a good registry, so the path itself is examined and
  // not what it points to. A blocking open of the pipe would wait for a writer that this test
  // never starts, so the kind has to be known before the content is read.
  const Case cases[] = {
      {"missing", [] {}, ""},
      {"a regular file", [&] { project.Write(kRegistry, good); }, ""},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a named pipe (FIFO)"},
      {"a link to a good registry", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0); },
       "a symbolic link"},
      {"a dangling link", [&] { ASSERT_EQ(::symlink((elsewhere + ".gone").c_str(), path.c_str()), 0); },
       "a symbolic link"},
      {"a folder", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, "a folder"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left. For a symbolic link remove_all takes away the link and
    // not its target, which the next link case still needs.
    std::filesystem::remove_all(path);
    // Neither mkfifo, symlink nor mkdir creates missing parent folders, so the registry's folder
    // must exist before make runs.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    c.make();
    std::string message;
    EXPECT_EQ(CheckStubRegistryFile(message), c.kind.empty()) << c.name << ": " << message;
    if (!c.kind.empty()) {
      EXPECT_EQ(message, "Stub registry " + path + " is " + c.kind +
                             ", not a regular file. Repair or restore the file before running again.")
          << c.name;
    }
  }
  std::filesystem::remove_all(path);
  // The good file was reached through a link during the test and must still hold its bytes.
  EXPECT_EQ(project.Read("good.csv"), good);
}

TEST(StubRegistryLookup, FindRowByIdAsTheLinesStand) {
  const std::string text = RegistryOf({Row("S000001"), Row("S000002"), Row("S000003")});
  const std::string inner = FindStubRegistryRow(text, "S000002");
  ASSERT_FALSE(inner.empty());
  EXPECT_EQ(inner.substr(0, 8), "S000002,");
  // Lines are split at LF alone, so a row followed by another line keeps its CR; callers that use
  // the last cell have to allow for it.
  EXPECT_EQ(inner.back(), '\r');
  // The file reader drops the final line break, so the last row comes back without CR.
  const std::string last = FindStubRegistryRow(StripTrailingNewlines(text), "S000003");
  EXPECT_EQ(last.substr(0, 8), "S000003,");
  EXPECT_NE(last.back(), '\r');
  EXPECT_EQ(FindStubRegistryRow(text, ""), "");
  EXPECT_EQ(FindStubRegistryRow(text, "  "), "");
  EXPECT_EQ(FindStubRegistryRow(text, "S000009"), "");
  EXPECT_EQ(FindStubRegistryRow(text, "s000002"), "");  // the search is exact in letter case
  // A text that begins with the row itself.
  EXPECT_EQ(FindStubRegistryRow("S000005,Solo,x\r\nS000006,y", "S000005"), "S000005,Solo,x\r");
}

TEST(StubRegistryLookup, NameByIdAndHighestNumber) {
  std::string text = RegistryOf({Row("S000001"), Row("S000002"), Row("s000009"), Row("X000012"), Row("S000004")});
  // Unlike FindStubRegistryRow, this lookup trims the id and ignores its letter case.
  EXPECT_EQ(StubNameById(text, " s000002 "), "Name_S000002");
  EXPECT_EQ(StubNameById(text, "StubID"), "StubName");  // the header line is a line like the others
  EXPECT_EQ(StubNameById(text, ""), "");
  EXPECT_EQ(StubNameById(text, "S000077"), "");
  // Only ids with a capital S count: s000009 and X000012 carry higher numbers but are passed over,
  // which leaves S000004.
  EXPECT_EQ(HighestStubNumber(text), 4);
  EXPECT_EQ(HighestStubNumber(StubRegistryHeader() + "\r\n"), 0);
  EXPECT_EQ(HighestStubNumber(""), 0);
}

TEST(StubRegistryLookup, IndexFindsRowsByIdOnce) {
  const StubRegistryIndex index(StubRegistryDataRows(RegistryOf({Row("S000001"), Row("S000002"), Row("S000002")})));
  ASSERT_EQ(index.rows().size(), 3u);
  const std::string* hit = index.Find(" s000002");
  ASSERT_NE(hit, nullptr);
  // With the id listed twice the first row wins. The addresses are compared, which shows that Find
  // points into the index's own rows; the repeated row still stays in rows().
  EXPECT_EQ(hit, &index.rows()[1]);
  EXPECT_EQ(index.Find("S000003"), nullptr);
}

TEST(StubRegistryCounts, HeaderOnlyRegistryCountsNothing) {
  StageProject project;
  // Blank lines and lines of blanks after the header are not rows, so each count below stays 0.
  project.Write(kRegistry, StubRegistryHeader() + "\r\n\r\n   \r\n");
  EXPECT_EQ(CountStubRegistryRows(), 0);
  EXPECT_EQ(CountStubRowsByValue(kLifecycleStateColumn, "Frozen"), 0);
  EXPECT_EQ(CountFrontierForRound(1), 0);
  EXPECT_EQ(CountFrozenStubsByRole("Leaf"), 0);
  EXPECT_EQ(CurrentFrontierRound(), 0);
}

TEST(StubRegistryCounts, MissingRegistryCountsNothing) {
  StageProject project;
  // Without a registry file the counts are 0, the same as for one that holds only its header.
  EXPECT_EQ(CountStubRegistryRows(), 0);
  EXPECT_EQ(CurrentFrontierRound(), 0);
}

TEST(StubRegistryCounts, CountsFollowTheRowReadingConvention) {
  StageProject project;
  std::string text = StubRegistryHeader() + "\r\n\r\n";
  AppendStubRegistryRow(text, Row("S000001", "Frozen", 1, "Coordinator"));
  text += "   \r\n";
  AppendStubRegistryRow(text, Row("S000002", "Frontier", 0));
  AppendStubRegistryRow(text, Row("S000003", "Frontier", 2));
  AppendStubRegistryRow(text, Row("S000004", "Frozen"));
  AppendStubRegistryRow(text, Row("S000005", "Blocked"));
  text += "\r\n  \r\n";
  // A lifecycle stored in lower case with blanks still counts (the writer trims, so write it by hand).
  text += "S000006,n,t,S000001,f.inc,Leaf, frontier ,x,x,x,0,2,0\r\n";
  project.Write(kRegistry, text);

  // Five rows come from the writer and one is written by hand with 13 cells; the count takes the
  // short row and skips the blank lines.
  EXPECT_EQ(CountStubRegistryRows(), 6);
  EXPECT_EQ(CountStubRowsByValue(kLifecycleStateColumn, " blocked "), 1);
  // These are S000001 and S000004; the value asked for is matched without regard to case.
  EXPECT_EQ(CountStubRowsByValue(kLifecycleStateColumn, "FROZEN"), 2);
  EXPECT_EQ(CountFrontierForRound(1), 0);  // RoundAssigned 0 is not round 1 here ...
  EXPECT_EQ(CountFrontierForRound(0), 1);
  // S000003 and the handwritten S000006 match, the latter through the 2 in its twelfth cell.
  EXPECT_EQ(CountFrontierForRound(2), 2);
  EXPECT_EQ(CurrentFrontierRound(), 1);  // ... but makes the current round 1
  EXPECT_EQ(CountFrozenStubsByRole("coordinator"), 1);
  EXPECT_EQ(CountFrozenStubsByRole("Leaf"), 1);

  // The log is read after the calls it must describe. The value appears with the blanks the caller
  // passed, so it is logged before trimming.
  const std::string log = ReadTextFile(AppLogPath());
  EXPECT_NE(log.find("CountStubRowsByValue: starting field=7 value= blocked ."), std::string::npos);
  EXPECT_NE(log.find("CountStubRowsByValue: returned 1."), std::string::npos);
  EXPECT_NE(log.find("CountFrontierForRound: starting round=2."), std::string::npos);
  EXPECT_NE(log.find("CurrentFrontierRound: returned 1."), std::string::npos);
}

TEST(StubRegistryRewrite, WritesTheWholeFileAtomically) {
  StageProject project;
  ASSERT_TRUE(WriteStubRegistryRows({Row("S000001"), Row("S000002")}));
  const std::string bytes = project.Read(kRegistry);
  // The file must equal the builder's text, header included, while the reader below returns just
  // the two data rows.
  EXPECT_EQ(bytes, RegistryOf({Row("S000001"), Row("S000002")}));
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(ReadStubRegistryDataRows().size(), 2u);
}

TEST(StubRegistryRewrite, ReportsAFailedWrite) {
  StageProject project;
  // A regular file cannot take the place of a folder that holds something, so the write fails
  // whatever rights the test runs with.
  project.Write("31_StubRegistry/31_00_Stub_Registry.csv/blocker", "");  // a folder where the file should be
  EXPECT_FALSE(WriteStubRegistryRows({Row("S000001")}));
}

TEST(CompletionVocabulary, NormalisesToCanonicalWords) {
  struct Case {
    const char* value;
    const char* canonical;
    bool done;
  };
  // Case and outer blanks are forgiven but an inner blank is not, so "in work" is an unknown word
  // and falls back to NotStarted, as does "done". Completed, Inspected, Tested and Certified count
  // as done; Blocked is a known state that does not.
  const Case cases[] = {
      {"", "NotStarted", false},           {"inwork", "InWork", false},
      {"in work", "NotStarted", false},    {" DeferredByCaller ", "DeferredByCaller", false},
      {"completed", "Completed", true},    {"INSPECTED", "Inspected", true},
      {"Tested", "Tested", true},          {" certified", "Certified", true},
      {"blocked", "Blocked", false},       {"done", "NotStarted", false},
      {"notstarted", "NotStarted", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeCompletionState(c.value), c.canonical) << c.value;
    EXPECT_EQ(IsCompletionDone(c.value), c.done) << c.value;
  }
}

TEST(IdLists, ContainAddAndMerge) {
  EXPECT_TRUE(IdListContains("S000002; s000003 ", "S000003"));
  EXPECT_FALSE(IdListContains("", "S000003"));
  EXPECT_FALSE(IdListContains("S000002", "S000003"));
  // An id already listed in another letter case is not added again, and the existing spelling
  // stays.
  EXPECT_EQ(IdListAdd("S000002;S000003", "s000003"), "S000002;S000003");
  EXPECT_EQ(IdListAdd("", "S000004"), "S000004");
  EXPECT_EQ(IdListAdd("  ", " S000004 "), "S000004");
  EXPECT_EQ(IdListAdd("S000002", "  "), "S000002");
  EXPECT_EQ(IdListAdd("S000002", "S000005"), "S000002;S000005");
  // The empty entry and the repeated s000007 are dropped, and new ids follow in their given order.
  EXPECT_EQ(IdListMerge("S000007", "S000010;;s000007; S000011"), "S000007;S000010;S000011");
  EXPECT_EQ(IdListMerge("", ""), "");
}

TEST(IdLists, TheBuilderGrowsAListAsIdListAddDoes) {
  // The mix includes repeats, blanks and entries that themselves hold a semicolon, some followed
  // by one of their pieces alone, where a builder that remembers its ids could drift from a plain
  // text search.
  const std::vector<std::string> ids = {"S000002", " s000002 ", "  ", "S000003;S000004", "s000004", "S000005",
                                        "S000003", "a ; b", "B"};
  for (const std::string start : {"", "  ", " ; ", "S000005", "S000001; s000003 "}) {
    IdListBuilder builder(start);
    // The expected text comes from IdListAdd, so this test proves agreement only; the right
    // contents are fixed by the test above. Comparing after each id names the step where the two
    // part.
    std::string expected = start;
    for (const std::string& id : ids) {
      builder.Add(id);
      expected = IdListAdd(expected, id);
      EXPECT_EQ(builder.text(), expected) << "[" << start << "] + [" << id << "]";
    }
  }
}

}  // namespace
}  // namespace velmaris
