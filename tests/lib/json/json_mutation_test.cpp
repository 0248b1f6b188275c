/*
 * Checks the calls that build and change documents: setters by path, raw JSON grafts, array
 * appends, key removal and builders from plain text. A setter walks its path, creating missing
 * parts and replacing parts of the wrong kind, while an append needs an array that is already
 * there. Tests compare compact text for the result and node counts for leftovers. Many calls
 * return 0 for success and an error code otherwise, but those returning an id or handle use 0 for
 * failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_node_access.h"

namespace velmaris::testing {
namespace {

using JsonMutationTest = JsonTest;

TEST_F(JsonMutationTest, SettersCreateAndCoerceWhatThePathNeeds) {
  // The next step of a path decides which container is needed. A name turns an array into an
  // object, an index turns an object into an array, and the old content is lost; this holds for
  // the root too, as [1] with x shows. For items[2] the gap is filled with two nulls. In the slash
  // form, the 0 after the missing n creates an array.
  const struct {
    const char* start;
    const char16_t* path;
    const char* result;
  } cases[] = {
      {"{}", u"items[2].name", "{\"items\":[null,null,{\"name\":\"x\"}]}"},
      {"{\"a\":[1,2]}", u"a.b", "{\"a\":{\"b\":\"x\"}}"},
      {"{\"a\":{\"k\":1}}", u"a[0]", "{\"a\":[\"x\"]}"},
      {"[1]", u"x", "{\"x\":\"x\"}"},
      {"{\"a\":{\"deep\":[1]}}", u"a", "{\"a\":\"x\"}"},
      {"{\"m\":1}", u"/n/0", "{\"m\":1,\"n\":[\"x\"]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    W_JSON_Initialize();
    JsonDocHandle doc = Parse(c.start);
    EXPECT_EQ(W_JSON_ObjectSetStringByPath(doc, c.path, u"x"), 0) << ErrorWithoutStamp();
    EXPECT_EQ(Compact(doc), c.result);
    W_JSON_FreeHandle(doc);
    EXPECT_EQ(NodesInUse(), 0);  // nothing replaced is left behind
  }
}

TEST_F(JsonMutationTest, AKeyWithOuterBlanksAddsAMemberAsSpelledAndReplacesNothing) {
  // Taken before the first document is parsed, so the comparison after each row covers containers
  // as well as nodes.
  const size_t containers = detail::HandleTable::Instance().LiveCount();
  // Blanks belong to the key: "a " and " a " are members of their own beside a. A lookup that
  // trimmed them would overwrite the [1,2]. In "a .b" the blank belongs to the first key, so a new
  // object is made there instead of the array a being turned into one.
  const struct {
    const char16_t* path;
    bool raw;  // graft "[9]" instead of setting the string "x"
    const char* result;
  } cases[] = {
      {u"a ", true, "{\"a\":[1,2],\"a \":[9]}"},
      {u" a ", false, "{\" a \":\"x\",\"a\":[1,2]}"},
      {u"/ a", false, "{\" a\":\"x\",\"a\":[1,2]}"},
      {u"a .b", false, "{\"a\":[1,2],\"a \":{\"b\":\"x\"}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    JsonDocHandle doc = Parse("{\"a\":[1,2]}");
    const int32_t code =
        c.raw ? W_JSON_SetRawJsonByPath(doc, c.path, u"[9]") : W_JSON_ObjectSetStringByPath(doc, c.path, u"x");
    EXPECT_EQ(code, 0) << ErrorWithoutStamp();
    EXPECT_EQ(Compact(doc), c.result);
    // Confirms that the untouched member can still be reached by its exact name.
    EXPECT_EQ(W_JSON_GetNumberByPath(doc, u"a[1]"), u"2");
    W_JSON_FreeHandle(doc);
    EXPECT_EQ(NodesInUse(), 0);
    EXPECT_EQ(detail::HandleTable::Instance().LiveCount(), containers);  // no list or tree left behind
  }
}

TEST_F(JsonMutationTest, BuildsAChatRequestBody) {
  JsonDocHandle messages = Parse("[]");
  // Objects are placed at [0] and [1] first, extending the empty array one element at a time.
  EXPECT_EQ(W_JSON_EnsureObjectByPath(messages, u"[0]"), 0);
  EXPECT_EQ(W_JSON_EnsureObjectByPath(messages, u"[1]"), 0);
  EXPECT_EQ(W_JSON_ObjectSetStringByPath(messages, u"[0].role", u"system"), 0);
  EXPECT_EQ(W_JSON_ObjectSetStringByPath(messages, u"[0].content", u"Be brief."), 0);
  EXPECT_EQ(W_JSON_ObjectSetStringByPath(messages, u"[1].role", u"user"), 0);
  EXPECT_EQ(W_JSON_ObjectSetStringByPath(messages, u"[1].content", u"Say \"hi\"\n"), 0);
  JsonDocHandle body = Parse("{}");
  EXPECT_EQ(W_JSON_ObjectSetStringByPath(body, u"model", u"m"), 0);
  EXPECT_EQ(W_JSON_ObjectSetBooleanByPath(body, u"stream", 0), 0);
  EXPECT_EQ(W_JSON_ObjectSetNumberByPath(body, u"max_tokens", 65536), 0);
  // The messages travel as text, so body gets nodes of its own and does not depend on the other
  // document.
  EXPECT_EQ(W_JSON_SetRawJsonByPath(body, u"messages", W_JSON_ToString(messages, 0, 0)), 0);
  EXPECT_EQ(Compact(body),
            "{\"max_tokens\":65536,\"messages\":[{\"content\":\"Be brief.\",\"role\":\"system\"},{\"content\":\"Say "
            "\\\"hi\\\"\\n\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":false}");
  const int32_t grafted = W_JSON_FindNodeByPath(body, u"messages");
  // The parsed fragment must be linked to its new parent, not just be reachable from it.
  EXPECT_EQ(W_JSON_Node_GetParentID(grafted), W_JSON_Node_GetRootNode(body));
  // The root itself cannot be replaced by raw JSON; the call returns 1.
  EXPECT_EQ(W_JSON_SetRawJsonByPath(body, u"/", u"[1]"), 1);
  EXPECT_EQ(W_JSON_SetRawJsonByPath(body, u"extra", u"{oops"), 8);
  // The path is created before the fragment is parsed, so a broken fragment fails with 8 but
  // leaves extra behind as null.
  EXPECT_EQ(W_JSON_IsNullByPath(body, u"extra"), 1);
}

TEST_F(JsonMutationTest, NumbersFollowTheGeneralAndFixedMasks) {
  // The two writers differ. Setting by path keeps up to 16 decimals, so 1.1 shows its binary tail
  // and 1.5e-20 becomes 0. Appending keeps 15 significant digits, giving 1.1 and 1.5E-20. From
  // 1e15 upwards both use an exponent, which costs 9007199254740992 its last digit;
  // 999999999999999 is still written in full.
  const struct {
    double value;
    const char* set;     // W_JSON_ObjectSetNumberByPath
    const char* append;  // W_JSON_ArrayAppendNumber
  } cases[] = {
      {65536, "65536", "65536"},
      {0, "0", "0"},
      {-3, "-3", "-3"},
      {0.7, "0.7", "0.7"},
      {-0.25, "-0.25", "-0.25"},
      {1e20, "1E+20", "1E+20"},
      {9007199254740992.0, "9.00719925474099E+15", "9.00719925474099E+15"},
      {1.1, "1.1000000000000001", "1.1"},
      // The fixed mask rounds the exact binary value at 16 decimals, so 1.1 and 3.14159 cannot both come out
      // short: the mask wins.
      {3.14159, "3.1415899999999999", "3.14159"},
      {0.5, "0.5", "0.5"},
      {-0.05, "-0.05", "-0.05"},
      {0.000000000000001, "0.000000000000001", "0.000000000000001"},
      {1e-16, "0.0000000000000001", "1E-16"},
      {123.25, "123.25", "123.25"},
      {1e15, "1E+15", "1E+15"},
      {999999999999999.0, "999999999999999", "999999999999999"},
      {1.5e-20, "0", "1.5E-20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    W_JSON_Initialize();
    JsonDocHandle doc = Parse("{\"list\":[]}");
    EXPECT_EQ(W_JSON_ObjectSetNumberByPath(doc, u"n", c.value), 0);
    EXPECT_EQ(Utf8(W_JSON_GetNumberByPath(doc, u"n")), c.set);
    EXPECT_EQ(W_JSON_ArrayAppendNumber(doc, u"list", c.value), 0);
    EXPECT_EQ(Utf8(W_JSON_GetNumberByPath(doc, u"list[0]")), c.append);
  }
  JsonDocHandle doc = Parse("{}");
  EXPECT_EQ(W_JSON_ObjectSetNumberByPath(doc, u"n", std::nan("")), 1);
  EXPECT_EQ(W_JSON_ObjectSetIntegerByPath(doc, u"i", -7), 0);
  // Type code 4 has the text checked as a number, and abc is refused.
  EXPECT_EQ(W_JSON_SetValueByPath(doc, u"x", u"abc", 4), 1);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_SetValueByPath] Error (1): Invalid number format provided: 'abc'}.");
  // Neither refused call left a member: n and x are absent.
  EXPECT_EQ(Compact(doc), "{\"i\":-7}");
}

TEST_F(JsonMutationTest, EnsurePathKeepsTheRightKindAndRefusesBlankPaths) {
  JsonDocHandle doc = Parse("{\"list\":[1,2]}");
  EXPECT_EQ(W_JSON_EnsurePath(doc, u"/"), W_JSON_Node_GetRootNode(doc));
  // A blank path is an error with code 16 and does not mean the root, which is written as a slash.
  for (const char16_t* blank : {u"", u"   "}) {
    EXPECT_EQ(W_JSON_EnsurePath(doc, blank), 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 16);
  }
  // The member is already an array, so it keeps its elements.
  EXPECT_EQ(W_JSON_EnsureArrayByPath(doc, u"list"), 0);
  EXPECT_EQ(Compact(doc), "{\"list\":[1,2]}");
  // The flag is passed by address. When it is set, missing steps are created and the last one
  // starts as null.
  const int32_t ensure = 1;
  EXPECT_NE(W_JSON_GetNode(doc, u"fresh.node", &ensure), 0);
  EXPECT_EQ(Compact(doc), "{\"fresh\":{\"node\":null},\"list\":[1,2]}");
  // An index far beyond the end is refused instead of filling memory with nulls.
  EXPECT_EQ(W_JSON_ObjectSetNullByPath(doc, u"list[5000000]"), 4);
  // The refused index must not have padded the list part of the way.
  EXPECT_EQ(W_JSON_ArrayGetLength(doc, u"list"), 2);
}

TEST_F(JsonMutationTest, RootAsArrayOrObjectLeavesTheRootAsItIs) {
  JsonDocHandle doc = Parse("{\"a\":1}");
  const int32_t root = W_JSON_Node_GetRootNode(doc);
  // Despite the name, an object root is not converted: the call returns its id and the content
  // stays.
  EXPECT_EQ(W_JSON_RootAsArray(doc), root);
  EXPECT_EQ(W_JSON_RootAsObject(doc), root);
  EXPECT_EQ(Compact(doc), "{\"a\":1}");
  // Values that are no open document give 0 instead of an id.
  EXPECT_EQ(W_JSON_RootAsArray(0), 0);
  EXPECT_EQ(W_JSON_RootAsObject(-1), 0);
}

TEST_F(JsonMutationTest, RemovesMembersAndListsKeys) {
  JsonDocHandle doc = Parse("{\"b\":1,\"a\":[2],\"c\":{\"d\":3}}");
  EXPECT_EQ(W_JSON_ObjectGetKeys(doc, u""), u"a,b,c");
  EXPECT_EQ(W_JSON_GetLastResult(), u"a,b,c");
  // The codes tell the causes apart: 5 when the last step is an array element, 14 for the root and
  // 2 for a missing member.
  EXPECT_EQ(W_JSON_ObjectRemoveKey(doc, u"a[0]"), 5);
  EXPECT_EQ(W_JSON_ObjectRemoveKey(doc, u"/"), 14);
  EXPECT_EQ(W_JSON_ObjectRemoveKey(doc, u"zz"), 2);
  const int32_t before = NodesInUse();
  EXPECT_EQ(W_JSON_ObjectRemoveKey(doc, u"c"), 0);
  // Removing c frees two nodes, the object and its child d.
  EXPECT_EQ(NodesInUse(), before - 2);
  EXPECT_EQ(Compact(doc), "{\"a\":[2],\"b\":1}");
  EXPECT_EQ(W_JSON_ObjectGetKeys(doc, u"a"), u"");
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 5);
}

TEST_F(JsonMutationTest, AppendsOnlyToExistingArrays) {
  JsonDocHandle doc = Parse("{\"list\":[],\"obj\":{}}");
  EXPECT_EQ(W_JSON_ArrayAppendString(doc, u"list", u"s"), 0);
  // A boolean other than 0 counts as true, so 3 is stored as true.
  EXPECT_EQ(W_JSON_ArrayAppendBoolean(doc, u"list", 3), 0);
  EXPECT_EQ(W_JSON_ArrayAppendNull(doc, u"list"), 0);
  EXPECT_EQ(W_JSON_ArrayAppendRaw(doc, u"list", u"{\"k\":[1]}"), 0);
  EXPECT_EQ(Compact(doc), "{\"list\":[\"s\",true,null,{\"k\":[1]}],\"obj\":{}}");
  EXPECT_EQ(W_JSON_Node_GetParentID(W_JSON_FindNodeByPath(doc, u"list[3]")), W_JSON_FindNodeByPath(doc, u"list"));
  // Appending does not create the array: a missing path gives 2 and an object gives 5, and the
  // object is left as it is.
  EXPECT_EQ(W_JSON_ArrayAppendString(doc, u"missing", u"s"), 2);
  EXPECT_EQ(W_JSON_ArrayAppendString(doc, u"obj", u"s"), 5);
  // The raw append returns 7 for each of these failures, and the actual cause has to be read from
  // the last error code: 1 for an empty fragment or unknown handle, 2 for a missing path, 5 for
  // the wrong kind and 8 for broken JSON.
  const struct {
    JsonDocHandle doc;
    const char16_t* path;
    const char16_t* fragment;
    int32_t code;
  } raws[] = {{doc, u"list", u"", 1}, {99, u"list", u"1", 1}, {doc, u"missing", u"1", 2},
              {doc, u"obj", u"1", 5}, {doc, u"list", u"[1,", 8}};
  for (const auto& r : raws) {
    EXPECT_EQ(W_JSON_ArrayAppendRaw(r.doc, r.path, r.fragment), 7);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), r.code);
  }
  // Four elements came from the successful appends above, so the failed ones added nothing.
  EXPECT_EQ(W_JSON_ArrayGetLength(doc, u"list"), 4);
}

TEST_F(JsonMutationTest, BuildersMakeDocumentsFromTexts) {
  // Pairs are split at semicolons and trimmed. An entry without a key is skipped, c without an
  // equals sign gets an empty string, and x.y is treated as a path. Values stay strings, so 1
  // becomes "1".
  JsonDocHandle kv = W_JSON_ObjectFromKeyValueList(u"a=1; b = two ;=x;c;x.y=z");
  EXPECT_EQ(Compact(kv), "{\"a\":\"1\",\"b\":\"two\",\"c\":\"\",\"x\":{\"y\":\"z\"}}");
  // An empty field in the middle is kept, while the one after the last separator is dropped.
  EXPECT_EQ(Compact(W_JSON_ArrayFromDelimitedText(u"x;;y;")), "[\"x\",\"\",\"y\"]");
  EXPECT_EQ(Compact(W_JSON_ArrayFromDelimitedText(u" a | b ", u"|")), "[\"a\",\"b\"]");
  EXPECT_EQ(Compact(W_JSON_ArrayFromDelimitedText(u"   ")), "[]");
  // Here the elements are given one by one, so an empty last string is kept. The bytes are read as
  // UTF-8.
  EXPECT_EQ(Compact(W_JSON_ArrayFromStringArray({"caf\xC3\xA9", ""})), "[\"caf\\u00E9\",\"\"]");
  EXPECT_EQ(Compact(W_JSON_NewDocument()), "{}");
  EXPECT_EQ(Compact(W_JSON_NewObjectDocument()), "{}");
}

}  // namespace
}  // namespace velmaris::testing
