// How a read document is kept: containers whose children stay one run until something changes them, the text
// store with its compactions, and the thread's kept buffers. Every behaviour is checked against what the same
// operations give on a document built node by node, whose containers have their trees and lists from the start.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"
#include "lib/json/json_arrays.h"
#include "lib/json/json_bytes.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_node_access.h"
#include "lib/json/json_paths.h"

namespace velmaris::testing {
namespace {

using JsonStorageTest = JsonTest;

constexpr std::string_view kDocument =
    R"({"b":[1,{"y":"two","x":[]},true],"a":{"z":null,"m":"\u00e9t\u00e9"},"c":"","d":{}})";

/// The same document as kDocument, built node by node (containers made with their trees and lists).
JsonDocHandle BuiltDocument() {
  // The members are set in another order than kDocument has them. That does not show in
  // comparisons, because the writer sorts by name.
  const JsonDocHandle doc = Parse("{}");
  W_JSON_ObjectSetStringByPath(doc, u"c", u"");
  W_JSON_SetRawJsonByPath(doc, u"d", u"{}");
  W_JSON_SetRawJsonByPath(doc, u"a", u"{}");
  W_JSON_ObjectSetStringByPath(doc, u"a.m", u"\u00e9t\u00e9");
  W_JSON_SetRawJsonByPath(doc, u"a.z", u"null");
  W_JSON_SetRawJsonByPath(doc, u"b", u"[1,{\"y\":\"two\",\"x\":[]},true]");
  return doc;
}

TEST_F(JsonStorageTest, AReadDocumentAnswersEveryReadAsOneBuiltNodeByNode) {
  const JsonDocHandle read = Parse(kDocument);
  const JsonDocHandle built = BuiltDocument();
  ASSERT_NE(read, 0);
  ASSERT_NE(built, 0);
  EXPECT_EQ(Compact(read), Compact(built));
  EXPECT_EQ(Compact(read), R"({"a":{"m":"\u00E9t\u00E9","z":null},"b":[1,{"x":[],"y":"two"},true],"c":"","d":{}})");
  // The last three paths find nothing: an unknown member, an index one past the end and a step
  // into a string. Both documents have to agree on these misses too.
  for (const char16_t* path : {u"a.m", u"b[1].y", u"b[0]", u"b[2]", u"a.z", u"c", u"b[1].x", u"nope", u"b[3]", u"a.m.q"}) {
    SCOPED_TRACE(Utf8(path));
    EXPECT_EQ(W_JSON_GetValueAsString(read, path), W_JSON_GetValueAsString(built, path));
    EXPECT_EQ(W_JSON_GetTypeByPath(read, path), W_JSON_GetTypeByPath(built, path));
    EXPECT_EQ(ErrorWithoutStamp(), (W_JSON_GetTypeByPath(built, path), ErrorWithoutStamp()));
  }
  // Keys are listed in name order although z was read before m.
  EXPECT_EQ(W_JSON_ObjectGetKeys(read, u"a"), u"m,z");
  EXPECT_EQ(W_JSON_ArrayGetLength(read, u"b"), 3);
  EXPECT_EQ(W_JSON_Search(read, u"y", u"two"), u"b[1].y");

  const int32_t b = W_JSON_FindNodeByPath(read, u"b");
  const int32_t a = W_JSON_FindNodeByPath(read, u"a");
  std::vector<int32_t> ids;
  ASSERT_EQ(W_JSON_Node_GetChildIDs(b, ids), 3);
  // Children are counted from 1 in this call but array indexes from 0: child 2 is ids[1], while
  // ids[2] has array index 2.
  EXPECT_EQ(W_JSON_Node_GetChildByIndex(b, 2), ids[1]);
  EXPECT_EQ(W_JSON_Node_GetNextSibling(ids[0]), ids[1]);
  EXPECT_EQ(W_JSON_Node_GetArrayIndex(ids[2]), 2);
  EXPECT_EQ(W_JSON_Node_GetChildCount(a), 2);
  EXPECT_EQ(W_JSON_Node_GetName(W_JSON_Node_FindChildByName(a, u"m")), u"m");
  // A missing name returns 0 and leaves code 2, with a message from the tree lookup, even though
  // this object came from the reader.
  EXPECT_EQ(W_JSON_Node_FindChildByName(a, u"q"), 0);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:JSON_ObjTree_FindNodeID] Error (2): Key 'q' not found in the object's tree.");
}

TEST_F(JsonStorageTest, ChangesToAReadDocumentGiveWhatTheyGiveOnABuiltOne) {
  struct Change {
    const char* name;
    void (*apply)(JsonDocHandle);
  };
  // On the read document each change meets containers whose children are still one run. Index 5
  // lies beyond the three elements of b, so elements 3 and 4 have to be made as well, and setting
  // b to a string has to free its whole subtree. The merge frees its own source, or the node count
  // at the end would not be 0.
  const Change changes[] = {
      {"set a member", [](JsonDocHandle d) { W_JSON_ObjectSetStringByPath(d, u"a.n", u"new"); }},
      {"replace a member", [](JsonDocHandle d) { W_JSON_ObjectSetStringByPath(d, u"a.m", u"x"); }},
      {"remove a member", [](JsonDocHandle d) { W_JSON_ObjectRemoveKey(d, u"a.z"); }},
      {"append an element", [](JsonDocHandle d) { W_JSON_ArrayAppendString(d, u"b", u"4"); }},
      {"remove an element", [](JsonDocHandle d) { W_JSON_ArrayRemoveElement(d, u"b", 0); }},
      {"fill to an index", [](JsonDocHandle d) { W_JSON_ObjectSetStringByPath(d, u"b[5]", u"far"); }},
      {"change a container's type", [](JsonDocHandle d) { W_JSON_ObjectSetStringByPath(d, u"b", u"flat"); }},
      {"merge",
       [](JsonDocHandle d) {
         const JsonDocHandle source = Parse(R"({"a":{"k":[2]},"b":[3],"e":1})");
         W_JSON_MergeDocuments(d, source);
         W_JSON_FreeHandle(source);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const JsonDocHandle read = Parse(kDocument);
    const JsonDocHandle built = BuiltDocument();
    change.apply(read);
    // Saved at once, because the same change on the built document sets the error anew.
    const std::string readError = ErrorWithoutStamp();
    change.apply(built);
    EXPECT_EQ(readError, ErrorWithoutStamp());
    EXPECT_EQ(Compact(read), Compact(built));
    // Duplicates the tree in the state the change left it. The copy has nodes of its own, which
    // freeing the documents does not cover, so it is freed separately before the count.
    const int32_t copy = W_JSON_Node_DuplicateSubtree(W_JSON_Node_GetRootNode(read), 0);
    EXPECT_EQ(Utf8(W_JSON_Node_ToString(copy, 0, 0)), Compact(built));
    INT_FreeNodeRecursive(copy);
    W_JSON_FreeHandle(read);
    W_JSON_FreeHandle(built);
    EXPECT_EQ(NodesInUse(), 0);
  }
}

TEST_F(JsonStorageTest, OfMembersWithTheSameNameTheLastReadStaysAndTheOthersAreFreed) {
  // Eleven nodes are made in all. The first k takes three and the second two, children included;
  // together with the first b.k that is six to free, which leaves five.
  const JsonDocHandle doc = Parse(R"({"k":[1,2],"a":0,"k":{"x":1},"k":"last","b":{"k":1,"k":2}})");
  ASSERT_NE(doc, 0);
  EXPECT_EQ(Compact(doc), R"({"a":0,"b":{"k":2},"k":"last"})");
  EXPECT_EQ(NodesInUse(), 5);  // the root, a, b, b.k, k; the earlier values of k are gone
  W_JSON_FreeHandle(doc);
  EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(JsonStorageTest, AFailedReadFreesEverythingItMade) {
  // The first text ends too early, the second has an empty member name and the third a trailing
  // comma. All fail after nodes were made, some in finished containers and some in open ones, and
  // both kinds have to be freed.
  for (const char* text : {R"({"a":[1,{"b":2},)", R"({"a":[1,2],"":3})", R"([{"a":1}, {"b":[true,]}])"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Parse(text), 0);
    EXPECT_NE(W_JSON_GetLastErrorCode(), 0);
    EXPECT_EQ(NodesInUse(), 0);
  }
}

TEST_F(JsonStorageTest, TextsSurviveTheCompactionsOfManyChangesAndReads) {
  const JsonDocHandle kept = Parse(kDocument);
  const std::string keptText = Compact(kept);
  const JsonDocHandle changing = Parse(R"({"v":"start","list":[]})");
  const std::u16string chunk(300, u'x');
  for (int i = 0; i < 5000; ++i) {
    // Each round replaces a value of about 300 units, so only the newest is live while the older
    // ones pile up as dead text.
    W_JSON_ObjectSetStringByPath(changing, u"v", chunk + Wide(std::to_string(i)));
    // For i = 7 the text is {"p":["7",{"q":"some text"}]}. Reading and freeing it leaves more dead
    // texts behind in every round.
    const JsonDocHandle passing = Parse(R"({"p":[")" + std::to_string(i) + R"(",{"q":"some text"}]})");
    ASSERT_NE(passing, 0);
    W_JSON_FreeHandle(passing);
  }
  // Compaction moves live texts, so the nodes of this untouched document must still find theirs
  // afterwards.
  EXPECT_EQ(Compact(kept), keptText);
  EXPECT_EQ(W_JSON_GetStringByPath(changing, u"v"), chunk + u"4999");
  // Dead texts went back: the store holds far less than the 1.5 million units written.
  EXPECT_LT(detail::Tables().text.size(), size_t{1} << 20);
}

TEST_F(JsonStorageTest, NodesTurnedBetweenLeafAndContainerKeepTextsAndChildrenApartThroughCompactions) {
  const JsonDocHandle doc = JSON_ParseA(kDocument);
  ASSERT_NE(doc, 0);
  // These nodes switch between holding a text and holding children. A compaction has to go by what
  // a node holds now, or it would carry over the wrong data for it.
  W_JSON_ObjectSetStringByPath(doc, u"b", u"flat");  // an array becomes a string
  W_JSON_ObjectSetStringByPath(doc, u"c.deep", u"v");  // a string becomes an object
  W_JSON_ObjectSetStringByPath(doc, u"a.m[1]", u"w");  // a string becomes an array
  ASSERT_EQ(W_JSON_ConvertNodeToType(W_JSON_FindNodeByPath(doc, u"d"), kJsonArray, u"d"), 1);  // object to array
  // The converted array starts empty, so this text becomes d[0].
  W_JSON_ArrayAppendString(doc, u"d", u"in d");
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  // Setting a.m[1] drops the old string and fills index 0 of the new array with null.
  constexpr std::string_view kChanged = R"({"a":{"m":[null,"w"],"z":null},"b":"flat","c":{"deep":"v"},"d":["in d"]})";
  EXPECT_EQ(Compact(doc), kChanged);
  // Texts written and dropped around it make the store compact several times while the changed nodes live.
  const JsonDocHandle changing = Parse(R"({"v":"start"})");
  const std::u16string chunk(300, u'x');
  for (int i = 0; i < 3000; ++i) {
    // 3000 values of 300 units make 900000, three times the bound checked below, so the test fails
    // if dead texts are not given back.
    W_JSON_ObjectSetStringByPath(changing, u"v", chunk);
    W_JSON_FreeHandle(JSON_ParseA(R"({"p":["passing",{"q":"some text"}]})"));
  }
  EXPECT_LT(detail::Tables().text.size(), size_t{300000});
  EXPECT_EQ(Compact(doc), kChanged);
  EXPECT_EQ(W_JSON_ArrayGetLength(doc, u"a.m"), 2);
  EXPECT_EQ(W_JSON_GetStringByPath(doc, u"d[0]"), u"in d");
  W_JSON_FreeHandle(doc);
  W_JSON_FreeHandle(changing);
  EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(JsonStorageTest, TheRunsOfALiveDocumentSurviveTheirCompaction) {
  const JsonDocHandle kept = Parse(kDocument);
  const std::string keptText = Compact(kept);
  std::string big = "[";
  // One document has 20000 arrays of two children inside one array of 20000, which makes 60000 run
  // entries. Thirty rounds give 1.8 million, and the bound at the end allows for ten rounds.
  for (int i = 0; i < 20000; ++i) big += i == 0 ? "[1,2]" : ",[1,2]";
  big += "]";
  // Each document is freed before the next is read, so its runs are dead by then, while those of
  // kept have to survive every compaction.
  for (int round = 0; round < 30; ++round) W_JSON_FreeHandle(Parse(big));
  EXPECT_EQ(Compact(kept), keptText);
  EXPECT_EQ(W_JSON_GetValueAsString(kept, u"b[1].y"), u"two");
  // 1.8 million units of runs were written; the dead ones went back in compactions.
  EXPECT_LT(detail::Tables().runs.size(), size_t{600000});
}

TEST_F(JsonStorageTest, Utf8TextIsReadWithIllFormedBytesReplaced) {
  // The number of U+FFFD depends on how the bytes are ill-formed. Neither C0 nor AF can start a
  // character, so they give two; E2 82 is one cut-off character and gives one; ED A0 80 would
  // encode a surrogate, which UTF-8 excludes, and gives three. The literal is split before b,
  // which C++ would otherwise take as another hex digit.
  const struct {
    std::string bytes;
    std::u16string value;
  } cases[] = {
      {"[\"caf\xC3\xA9\"]", u"caf\u00e9"},
      {"[\"\xF0\x9F\x98\x80\"]", u"\U0001F600"},
      {"[\"a\xC0\xAF" "b\"]", u"a\uFFFD\uFFFDb"},
      {"[\"\xE2\x82\"]", u"\uFFFD"},
      {"[\"\xED\xA0\x80\"]", u"\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    const JsonDocHandle doc = JSON_ParseA(c.bytes);
    ASSERT_NE(doc, 0);
    EXPECT_EQ(W_JSON_GetStringByPath(doc, u"[0]"), c.value);
    W_JSON_FreeHandle(doc);
  }
  EXPECT_EQ(JSON_ParseA(""), 0);
}

// JSON_ParseA reads UTF-8 straight; what it cannot read that way (a failure, a text to normalize) it reads
// wide, so every outcome and message is the wide reader's.
TEST_F(JsonStorageTest, Utf8TextIsReadAsItsWideFormIs) {
  // The texts mix valid input with failures, byte order marks, a no-break space and a zero byte,
  // which needs the explicit length. Where é precedes an error, bytes and units count differently,
  // two against one, so a position taken from the bytes would not match the wide reader's.
  const std::string texts[] = {
      R"({"b":"caf\u00e9 \t","a":[1,-2.5e3,true,null,"\ud83d\ude00"]})",
      " \xEF\xBB\xBF {\"k\" : \"\xC3\xA9\\n\"} ",
      "\xEF\xBB\xBF[1]",
      "[\"a\xC2\xA0" "b\"]",
      std::string("[1,\0 2]", 8),
      "{\"\xC3\xA9\": [1, 2,]}",
      "[\"\xC3\xA9\xC3\xA9\", tru]",
      "{\"a\":1} \xC3\xA9",
      "{\" \":1}",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const JsonDocHandle straight = JSON_ParseA(text);
    // Taken before the second read replaces the error. The stamp is left out because the two reads
    // may fall in different seconds.
    const std::string straightOutcome = (straight != 0 ? Compact(straight) : "") + "|" + ErrorWithoutStamp();
    const JsonDocHandle wide = W_JSON_ParseString(Wide(text));
    EXPECT_EQ(straightOutcome, (wide != 0 ? Compact(wide) : "") + "|" + ErrorWithoutStamp());
    EXPECT_EQ(straight != 0, wide != 0);
    if (straight != 0) W_JSON_FreeHandle(straight);
    if (wide != 0) W_JSON_FreeHandle(wide);
    // Checked for failing texts too: a straight attempt that was given up must not leave nodes
    // behind.
    EXPECT_EQ(NodesInUse(), 0);
  }
}

TEST_F(JsonStorageTest, TheLastResultHoldsEachWriteWholeAfterALargerOne) {
  std::string big = "[";
  for (int i = 0; i < 100000; ++i) big += i == 0 ? "\"text\"" : ",\"text\"";
  const JsonDocHandle large = Parse(big + "]");
  const JsonDocHandle small = Parse(R"({"a":1})");
  // The text has 700001 units, one more than big because of the closing bracket. The next write
  // has only 7, so its length must come from the new text and not from what the kept buffer held
  // before.
  EXPECT_EQ(W_JSON_ToString(large, 0, 0).size(), big.size() + 1);
  EXPECT_EQ(W_JSON_ToString(small, 0, 0), u"{\"a\":1}");
  EXPECT_EQ(W_JSON_GetLastResult(), u"{\"a\":1}");
  EXPECT_EQ(W_JSON_GetLastResultUtf8(), "{\"a\":1}");
}

}  // namespace
}  // namespace velmaris::testing
