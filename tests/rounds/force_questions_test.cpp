/*
 * Checks how answers are read: a child count from its marked section, and change requests that are
 * appended to a ledger file with running ids.
 */
#include "rounds/force_questions.h"

#include <gtest/gtest.h>

#include "rounds/force_fixture.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

constexpr const char* kLedger = "34_UpstreamTodo/34_00_Upstream_Todo.csv";

TEST(ChildCount, ReadFromTheCountSection) {
  struct Case {
    std::string_view answer;
    int count;
  };
  // Zero stands for no usable count. Digits are read and rounded, so 2.6 gives 3, but a number
  // written as a word gives 0.
  const Case cases[] = {
      {"===CHILD_COUNT===\r\n3 children\r\n===RATIONALE===\r\nTwo jobs.", 3},
      {"===CHILD_COUNT===\r\nthree\r\n", 0},
      {"===CHILD_COUNT===\r\n2.6\r\n", 3},
      {"===CHILD_COUNT===\r\n===RATIONALE===\r\nx", 0},
      {"   ", 0},
      {"4", 0},  // no section
  };
  for (const Case& c : cases) EXPECT_EQ(ParseChildCount(c.answer), c.count) << c.answer;
}

TEST(ForceUpstreamTodos, SemicolonsSeparateRequestsAndBlankTargetsTakeTheDefault) {
  ForceProject project;
  // Fields are target, type, change and reason. The S000006 entry has no change text, so it is
  // skipped and uses up no id.
  EXPECT_TRUE(RecordForceUpstreamTodos("S000004", "S000004", 2,
                                       "S000004|Interface|add flag|needed; S000005|Doc|note it|\r\n"
                                       "|Interface|add mode|why\r\nS000006|Interface||why\r\n\r\n"));
  EXPECT_EQ(project.Read(kLedger),
            "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status\r\n"
            "T000001,S000004,S000004,2,Interface,add flag,needed,Open\r\n"
            "T000002,S000005,S000004,2,Doc,note it,,Open\r\n"
            "T000003,S000004,S000004,2,Interface,add mode,why,Open\r\n");
  // A blank answer succeeds and writes nothing, so the next id is still T000004.
  EXPECT_TRUE(RecordForceUpstreamTodos("S000004", "S000004", 2, "  \r\n"));
  EXPECT_EQ(NextUpstreamTodoId(), "T000004");
}

}  // namespace
}  // namespace velmaris
