/*
 * Checks the tables that number and hold nodes and documents, and the error and result state kept
 * beside them. Creating or parsing takes ids from the tables and grows them when they are full,
 * and freeing gives ids back for reuse. Exact ids and capacities are asserted, so the tests depend
 * on freshly initialised tables.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "json_test_util.h"

namespace velmaris::testing {
namespace {

using JsonTablesTest = JsonTest;

int32_t NewNumber() { return W_JSON_Node_Create(kJsonNumber, 0, u"", u"1"); }

TEST_F(JsonTablesTest, StartsNumberingAtOneAndReusesTheLastFreedIdFirst) {
  EXPECT_EQ(NewNumber(), 1);
  for (int i = 2; i <= 10; ++i) NewNumber();
  // Freed ids are handed out last in, first out: 9, then 7, and only then the new 11.
  INT_FreeNodeRecursive(7);
  INT_FreeNodeRecursive(9);
  EXPECT_EQ(NewNumber(), 9);
  EXPECT_EQ(NewNumber(), 7);
  EXPECT_EQ(NewNumber(), 11);
  // Documents are numbered apart from nodes, so the first handle is 1 although eleven node ids are
  // in use.
  EXPECT_EQ(Parse("[1]"), 1);
}

TEST_F(JsonTablesTest, GrowsTheNodeTableBy500AndTheDocumentTableBy10) {
  const auto& t = detail::Tables();
  EXPECT_EQ(t.nodeCapacity, 5000);
  EXPECT_EQ(t.docCapacity, 50);
  // Fills the table to its last place, so the next node has to make it grow.
  for (int i = 0; i < 5000; ++i) NewNumber();
  // An older, unrelated error never stops a node from being made.
  W_JSON_SetError(u"Earlier", u"older failure", 6);
  EXPECT_EQ(NewNumber(), 5001);
  EXPECT_EQ(t.nodeCapacity, 5500);
  // A table grows by its step or to the number asked for, whichever is more: 5501 gives 5500 + 500
  // = 6000, but 9000 is beyond 6500 and is taken as it is. Documents follow the same rule with 60
  // and 75. The last step asks for less and must not shrink anything.
  const struct {
    int32_t nodes, docs, nodeCapacity, docCapacity;
  } steps[] = {{5501, 0, 6000, 50}, {9000, 0, 9000, 50}, {0, 51, 9000, 60}, {0, 75, 9000, 75}, {10, 10, 9000, 75}};
  for (const auto& s : steps) {
    W_JSON_EnsureCapacity(s.nodes, s.docs);
    EXPECT_EQ(t.nodeCapacity, s.nodeCapacity);
    EXPECT_EQ(t.docCapacity, s.docCapacity);
  }
  for (int i = 0; i < 50; ++i) INT_NewDocHandle(0);
  EXPECT_EQ(INT_NewDocHandle(0), 51);
  EXPECT_EQ(t.docCapacity, 75);
}

TEST_F(JsonTablesTest, ResetInvalidatesEverythingAndShrinksTheTables) {
  JsonDocHandle doc = Parse("{\"a\":[1,2]}");
  ASSERT_EQ(doc, 1);
  W_JSON_Reset();
  const auto& t = detail::Tables();
  EXPECT_EQ(t.nodeCapacity, 10);
  EXPECT_EQ(t.docCapacity, 5);
  EXPECT_EQ(W_JSON_Node_GetRootNode(doc), 0);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_Node_GetRootNode] Error (1): Document handle  1 is not currently in use.");
  // Usable again without a new start-up, growing from the small tables.
  std::string text = "[";
  for (int i = 0; i < 40; ++i) text += i == 0 ? "0" : ",0";
  // Needs 41 nodes where the reset left room for 10. Handle 1 is given out again, so a handle kept
  // across a reset can come to mean a new document.
  EXPECT_EQ(Parse(text + "]"), 1);
  EXPECT_EQ(t.nodeCount, 41);
}

TEST_F(JsonTablesTest, ErrorTextCarriesStampProcedureAndPlainCode) {
  W_JSON_SetError(u"Proc", u"Something failed.", 14);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 14);
  const std::string text = Utf8(W_JSON_GetLastError());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] \[JSON:Proc\] Error \(14\): Something failed\.)")))
      << text;
  // Code 0 clears the error and drops the text passed with it.
  W_JSON_SetError(u"Proc", u"ignored", 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  EXPECT_EQ(W_JSON_GetLastError(), u"");
}

TEST_F(JsonTablesTest, ErrorStateAndResultsBelongToEachThread) {
  W_JSON_SetError(u"Main", u"main thread failure", 8);
  INT_StoreResult(u"main result");
  W_JSON_SetCopyToClipboard(2);
  // Start values that a new thread would not report, so the checks show that the lambda really
  // wrote them.
  int32_t otherCode = -1;
  std::u16string otherText = u"x", otherResult = u"x";
  uint8_t otherFlag = 9;
  std::thread other([&] {
    otherCode = W_JSON_GetLastErrorCode();
    otherText = W_JSON_GetLastError();
    otherResult = W_JSON_GetLastResult();
    otherFlag = W_JSON_GetCopyToClipboard();
  });
  other.join();
  EXPECT_EQ(otherCode, 0);
  EXPECT_EQ(otherText, u"");
  EXPECT_EQ(otherResult, u"");
  EXPECT_EQ(otherFlag, 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 8);
  EXPECT_EQ(W_JSON_GetCopyToClipboard(), 1);
  // The flag stays with this thread, so it is switched off for whatever runs on it next.
  W_JSON_SetCopyToClipboard(0);
}

TEST_F(JsonTablesTest, LastResultKeepsItsTwoFormsSeparately) {
  INT_StoreResult(u"caf\u00E9");
  EXPECT_EQ(W_JSON_GetLastResult(), u"caf\u00E9");
  EXPECT_EQ(W_JSON_GetLastResultUtf8(), "caf\xC3\xA9");
  INT_StoreResult(u"first");
  // This setter changes only the wide form, so the two forms can belong to different texts
  // afterwards; INT_StoreResult sets both.
  INT_SetLastResult(u"wide only");
  EXPECT_EQ(W_JSON_GetLastResult(), u"wide only");
  EXPECT_EQ(W_JSON_GetLastResultUtf8(), "first");
  INT_SetLastResultUtf8("bytes only");
  EXPECT_EQ(W_JSON_GetLastResult(), u"wide only");
  EXPECT_EQ(W_JSON_GetLastResultUtf8(), "bytes only");
  W_JSON_Initialize();
  EXPECT_EQ(W_JSON_GetLastResult(), u"");
  EXPECT_EQ(W_JSON_GetLastResultUtf8(), "");
}

}  // namespace
}  // namespace velmaris::testing
