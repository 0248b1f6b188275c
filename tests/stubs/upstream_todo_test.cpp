/*
 * Exercises the CSV ledger of upstream requests: the numbering of rows, the appending of one row,
 * the recording of a reply's section and the listing of a stub's open requests. The functions
 * under test take no project argument, so each test creates its StageProject first and then seeds
 * or checks the ledger file through it. Expected texts are spelled out byte for byte, including
 * the CRLF line ends.
 */
#include "stubs/upstream_todo.h"

#include <gtest/gtest.h>

#include "stubs/registry_headers.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

constexpr const char* kLedger = "34_UpstreamTodo/34_00_Upstream_Todo.csv";

// The header gets its CRLF here while the rows bring their own, so Ledger("") is a ledger with a
// header line and no rows.
std::string Ledger(std::string_view rows) { return std::string(kUpstreamTodoHeader) + "\r\n" + std::string(rows); }

TEST(UpstreamTodoLedger, HeaderNamesEightColumns) {
  // The other tests write their rows by position, so a changed column order would break them as
  // well as every ledger already on disk.
  EXPECT_EQ(kUpstreamTodoHeader, "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status");
}

TEST(UpstreamTodoLedger, NextIdIsOneAboveTheHighest) {
  StageProject project;
  EXPECT_EQ(NextUpstreamTodoId(), "T000001");  // missing ledger
  project.Write(kLedger, Ledger(""));
  EXPECT_EQ(NextUpstreamTodoId(), "T000001");
  // The blank line does not end the scan, since T000007 after it still counts, and the gap from 2
  // to 6 is not filled. X000020 has the wrong letter and is ignored; were it counted, the next id
  // would be T000021.
  project.Write(kLedger, Ledger("T000001,S000002,S000003,1,x,y,,Open\r\n\r\nT000007,S000002,S000003,1,x,y,,Open\r\n"
                                "t000003,S000002,S000003,1,x,y,,Open\r\nX000020,S000002,S000003,1,x,y,,Open\r\n"));
  EXPECT_EQ(NextUpstreamTodoId(), "T000008");
}

TEST(UpstreamTodoLedger, AppendCreatesTheLedgerWithItsHeader) {
  StageProject project;
  // Fields are made to fit the CSV without quoting: a comma becomes a semicolon, CR and LF become
  // one space each (hence two spaces in "line  break"), and outer blanks are trimmed.
  ASSERT_TRUE(AppendUpstreamTodoRow("T000001", "S000004", "S000005", 3, "Interface", "Add a, b and c",
                                    " line\r\nbreak ", "Open"));
  EXPECT_EQ(project.Read(kLedger),
            Ledger("T000001,S000004,S000005,3,Interface,Add a; b and c,line  break,Open\r\n"));
  ASSERT_TRUE(AppendUpstreamTodoRow("T000002", "S000004", "S000005", 3, "Interface", "More", "", "Open"));
  EXPECT_EQ(NextUpstreamTodoId(), "T000003");
}

TEST(UpstreamTodoLedger, RecordsTheRepliesRequests) {
  StageProject project;
  const std::string longChange(200, 'c');
  // The fields of a row are target, change type, change and reason. The first row leaves its
  // target blank and gets the default one; the second has no change text and is dropped without
  // using up an id; the last omits the reason, which is stored empty.
  const std::string reply = "===PURPOSE===\r\nx\r\n===UPSTREAM_TODOS===\r\n"
                            "|Interface|Add a status out-parameter|\r\n"
                            "S000004|Interface||missing detail\r\n"
                            "\r\n"
                            " S000003 | Coordination | " + longChange + " | because, really\r\n"
                            "S000002|Contract|Only three fields\r\n";
  // The first argument ends up as the source stub of each row, the second stands in for a blank
  // target.
  EXPECT_TRUE(RecordUpstreamTodos("S000012", "S000012", 4, reply));
  const std::vector<std::string> lines = SplitLines(StripTrailingNewlines(project.Read(kLedger)));
  // The header and three recorded rows; stripping the trailing line end first keeps the split from
  // adding an empty fifth line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "T000001,S000012,S000012,4,Interface,Add a status out-parameter,,Open");
  EXPECT_EQ(lines[2], "T000002,S000003,S000012,4,Coordination," + longChange + ",because; really,Open");
  EXPECT_EQ(lines[3], "T000003,S000002,S000012,4,Contract,Only three fields,,Open");

  // No section, and a blank default target: nothing is recorded.
  EXPECT_TRUE(RecordUpstreamTodos("S000012", "", 4, "===UPSTREAM_TODOS===\r\n|Interface|No target|\r\n"));
  // Having nothing to record counts as success, not as an error.
  EXPECT_TRUE(RecordUpstreamTodos("S000012", "S000012", 4, "no sections at all"));
  EXPECT_EQ(SplitLines(StripTrailingNewlines(project.Read(kLedger))).size(), 4u);
}

TEST(UpstreamTodoLedger, ListsOpenRequestsOfOneStub) {
  StageProject project;
  const std::string longChange(200, 'c');
  project.Write(kLedger, Ledger("T000001,S000004,S000002,1,Interface," + longChange + ",,Open\r\n"
                                "T000002,s000004 ,S000003,2,Contract,Close me,,closed\r\n"
                                "T000003,S000004,S000005,2,Contract,Applied one,,APPLIED\r\n"
                                "T000004,S000004,S000006,2,Flow,Keep order,why not,Pending\r\n"
                                "T000005,S000009,S000006,2,Flow,Other stub,,Open\r\n"));
  // The stub id matches whatever its case and outer blanks. Closed and applied rows are left out
  // in either case, while Pending counts as open. The change is cut to 80 characters, the reason
  // appears only when there is one, and no line end follows the last entry.
  EXPECT_EQ(OpenUpstreamTodosFor(" s000004", "- "),
            "- T000001 | from S000002 | Interface | " + std::string(80, 'c') +
                "\r\n- T000004 | from S000006 | Flow | Keep order | reason: why not");
  EXPECT_EQ(OpenUpstreamTodosFor("S000077", "- "), "");
  const OpenUpstreamTodos todos;
  EXPECT_TRUE(todos.HasAny("S000009"));
  // S000002 occurs only as a source, and HasAny asks about targets.
  EXPECT_FALSE(todos.HasAny("S000002"));
  // The ledger keeps the whole change.
  EXPECT_NE(project.Read(kLedger).find(longChange), std::string::npos);
}

}  // namespace
}  // namespace velmaris
