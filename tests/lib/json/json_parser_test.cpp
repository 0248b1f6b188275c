/*
 * Feeds JSON texts and files to the parser and checks the resulting tree, the text written back,
 * or the first failure recorded. Input is normalized first, then parsed by recursive step
 * functions that share one position, counted from 1 and advanced past whatever each step consumes.
 * A refused text must give back every node it had created, so the tables are compared before and
 * after. Successful documents are checked by writing them compactly, which sorts members and
 * escapes anything outside ASCII.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_test_util.h"
#include "support/temp_folder.h"

namespace velmaris::testing {
namespace {

using JsonParserTest = JsonTest;

// One refused input with the code and the full message it must leave. The message includes the
// position, so a change in how far a step reads before failing shows up here.
struct FailureCase {
  const char* input;
  int32_t code;
  const char* error;  // the error text after its stamp
};

TEST_F(JsonParserTest, RefusesMalformedTextWithTheFirstFailureAndItsPosition) {
  const FailureCase cases[] = {
      {"   ", 8, "[JSON:W_JSON_ParseString] Error (8): Input JSON text is empty after trimming and BOM removal."},
      {"\xEF\xBB\xBF", 8, "[JSON:W_JSON_ParseString] Error (8): Input JSON text is empty after trimming and BOM removal."},
      {"\r\n\n", 8, "[JSON:W_JSON_CheckForValidStart] Error (8): Unexpected EOF after skipping whitespace."},
      {"True", 8, "[JSON:W_JSON_CheckForValidStart] Error (8): Invalid JSON start character 'T' found at position  1"},
      {"[True]", 8,
       "[JSON:W_JSON_ParseValue] Error (8): Unexpected character 'T' found when expecting start of value at position  2"},
      {"[1,2,]", 8, "[JSON:W_JSON_ParseArray] Error (8): Unexpected ']' found after comma near position  6. Value expected."},
      {"{\"a\":1,}", 8,
       "[JSON:INT_JSON_HandleObjectEnd] Error (8): Invalid syntax: Unexpected '}' found near position  8 (likely after a "
       "comma)."},
      {"01", 8, "[JSON:W_JSON_ParseNumber] Error (8): Invalid JSON number format near position  1"},
      {"-", 8, "[JSON:W_JSON_ParseNumber] Error (8): Invalid JSON number format near position  1"},
      {"-.5", 8, "[JSON:W_JSON_ParseNumber] Error (8): Invalid JSON number format near position  1"},
      {"[1.]", 8, "[JSON:W_JSON_ParseNumber] Error (8): Invalid JSON number format near position  2"},
      {"1e+", 8, "[JSON:W_JSON_ParseNumber] Error (8): Invalid JSON number format near position  1"},
      {"12abc", 8,
       "[JSON:INT_ParseJsonRoot] Error (8): Unexpected trailing characters found after JSON value starting near position  3"},
      {"[1]x", 8,
       "[JSON:INT_ParseJsonRoot] Error (8): Unexpected trailing characters found after JSON value starting near position  4"},
      {"[1 2]", 8,
       "[JSON:W_JSON_ParseArray] Error (8): Unexpected token '2' found inside array near position  4. Expected comma or ']'."},
      {"[,1]", 8, "[JSON:W_JSON_ParseArray] Error (8): Unexpected comma ',' found when value was expected near position  2"},
      {"[1,", 8, "[JSON:W_JSON_ParseArray] Error (8): Unterminated array literal starting near position  1"},
      {"{\"a\" 1}", 8, "[JSON:INT_JSON_ParseObjectPair] Error (8): Missing colon ':' after key \"a\" near position  6"},
      {"{\"a\"", 8, "[JSON:INT_JSON_ParseObjectPair] Error (8): Unexpected EOF after key \"a\" (expected ':')."},
      {"{\"a\\u0041\" 1}", 8,
       "[JSON:INT_JSON_ParseObjectPair] Error (8): Missing colon ':' after key \"aA\" near position  12"},
      {"{\"a\":", 8, "[JSON:INT_JSON_ParseObjectPair] Error (8): Unexpected EOF after colon for key \"a\" (expected value)."},
      {"{a:1}", 8, "[JSON:INT_JSON_ParseObjectPair] Error (8): Expected double quote '\"' for object key near position  2"},
      {"{,}", 8, "[JSON:INT_JSON_HandleObjectComma] Error (8): Unexpected comma ',' found near position  2"},
      {"{\"a\":1 \"b\":2}", 8, "[JSON:W_JSON_ParseObject] Error (8): Unexpected token '\"' found inside object near position  8"},
      {"{\"a\":1", 8, "[JSON:W_JSON_ParseObject] Error (8): Unterminated object literal starting near position  1"},
      {"[tru]", 8, "[JSON:W_JSON_ParseBoolean] Error (8): Expected 'true' or 'false' literal near position  2"},
      {"[nul]", 8, "[JSON:W_JSON_ParseNull] Error (8): Expected 'null' literal near position  2"},
      {"{\"  \":1}", 1, "[JSON:INT_AddChildToObject] Error (1): Missing key for Object parent  1."},
      // Positions count UTF-16 units of the normalized text: the emoji takes two.
      {"[\"\xF0\x9F\x98\x80\" x]", 8,
       "[JSON:W_JSON_ParseArray] Error (8): Unexpected token 'x' found inside array near position  7. Expected comma or ']'."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.input);
    // An older, unrelated error never survives a parse.
    W_JSON_SetError(u"Earlier", u"older failure", 14);
    // Many inputs fail after nodes exist already, such as the two numbers of `[1,2,]`. Equal
    // counts before and after prove that the half-built tree was released.
    const int32_t before = NodesInUse();
    EXPECT_EQ(Parse(c.input), 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), c.code);
    EXPECT_EQ(ErrorWithoutStamp(), c.error);
    EXPECT_EQ(NodesInUse(), before);
  }
}

TEST_F(JsonParserTest, StringFailuresCarryTheRawStringErrorInside) {
  const struct {
    const char* input;
    const char* outer;
  } cases[] = {
      {"\"abc", "[JSON:W_JSON_ParseText] Error (8): Failed during raw string parsing: ["},
      {"{\"ab", "[JSON:W_JSON_ParseKey] Error (8): Failed to parse object key: ["},
  };
  // Strings are read by a shared raw routine, and its caller wraps that routine's message in its
  // own. The outer text therefore names the role, value or key, and the inner one gives the actual
  // cause.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Parse(c.input), 0);
    const std::string text = ErrorWithoutStamp();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind(c.outer, 0), 0u) << text;
    // The text stops before the position number, so the same check fits both inputs although their
    // strings start at different places.
    const std::string inner =
        "[JSON:W_JSON_ParseStringRaw] Error (8): Unterminated string literal starting near position ";
    EXPECT_NE(text.find(inner), std::string::npos) << text;
  }
}

TEST_F(JsonParserTest, ReadsValuesAndWritesThemBackCompactly) {
  const struct {
    // Holds UTF-8 bytes. One literal is split after `\xA0` because a hex escape takes in every hex
    // digit that follows, including the `b`.
    const char* input;
    const char* output;
  } cases[] = {
      {"42", "42"},
      {"\"word\"", "\"word\""},
      {" [] ", "[]"},
      {"{}", "{}"},
      {"[tRUE, nULL, fALSE]", "[true,null,false]"},
      {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
      {"{\"a\\u0041\":1}", "{\"aA\":1}"},
      {"{\"a\\u0041\":{\"b\\u0042\":[1],\"c\":2},\" d \":3}", "{\"aA\":{\"bB\":[1],\"c\":2},\"d\":3}"},
      {"{\"  k  \":1}", "{\"k\":1}"},
      {"[-0,0.5e-3,1E+2,1.50E+3]", "[-0,0.5e-3,1E+2,1.50E+3]"},
      {"\"a\xC2\xA0" "b\"", "\"a b\""},
      {"\"\\uD83D\\uDE00\"", "\"\\uD83D\\uDE00\""},
      {"\"\xF0\x9F\x98\x80\"", "\"\\uD83D\\uDE00\""},
      {"\"\\uZZ12 \\x\"", "\"uZZ12 x\""},
      // Raw control characters and line breaks inside strings are accepted and escaped on output.
      {"\"a\tb\nc\x01\"", "\"a\\tb\\nc\\u0001\""},
      {"\"q\\\"/\\/\"", "\"q\\\"//\""},
      {"\xEF\xBB\xBF{\"x\":[1,{\"y\":null}]}", "{\"x\":[1,{\"y\":null}]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    JsonDocHandle doc = Parse(c.input);
    // Stops here on a refused parse, since writing out handle 0 would only hide the parser's own
    // message.
    ASSERT_NE(doc, 0) << ErrorWithoutStamp();
    EXPECT_EQ(Compact(doc), c.output);
    // Each document is released within its round, which the zero count after the loop depends on.
    W_JSON_FreeHandle(doc);
  }
  EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(JsonParserTest, RootScalarHasNoParentAndNulCharactersAreDropped) {
  // The length must be given, because construction from a plain pointer would end at the NUL. The
  // literal is split so that `\0` and the digit 2 are not read together as one octal escape.
  JsonDocHandle doc = W_JSON_ParseString(std::u16string(u"4\0" u"2", 3));
  ASSERT_NE(doc, 0);
  int32_t root = W_JSON_Node_GetRootNode(doc);
  // The stored parent of a root is -1, but the getter on the next line reports it as 0.
  EXPECT_EQ(detail::Tables().nodes[static_cast<size_t>(root)].parent, -1);
  EXPECT_EQ(W_JSON_Node_GetParentID(root), 0);
  EXPECT_EQ(Compact(doc), "42");
}

TEST_F(JsonParserTest, RepeatedMemberFreesTheReplacedValue) {
  // The repeated key displaces the array and its three numbers. Here no caller holds the displaced
  // value, so the parser has to free all four nodes itself.
  JsonDocHandle doc = Parse("{\"a\":[1,2,3],\"a\":{\"b\":4}}");
  ASSERT_NE(doc, 0);
  EXPECT_EQ(Compact(doc), "{\"a\":{\"b\":4}}");
  EXPECT_EQ(NodesInUse(), 3);  // root, the object and the number 4
}

TEST_F(JsonParserTest, AcceptsNestingUpToTheLimitAndRefusesDeeperTextQuickly) {
  // Exactly the allowed number of open brackets must pass, and writing the tree back must cope
  // with the same depth.
  std::string deepest(kJsonMaxDepth, '[');
  deepest += std::string(kJsonMaxDepth, ']');
  JsonDocHandle doc = Parse(deepest);
  ASSERT_NE(doc, 0) << ErrorWithoutStamp();
  EXPECT_EQ(Compact(doc), deepest);
  W_JSON_FreeHandle(doc);

  // One more bracket makes 1001 levels. The message points to position 1001, the first bracket
  // beyond the limit.
  const std::string tooDeep = "[" + deepest + "]";
  EXPECT_EQ(Parse(tooDeep), 0);
  EXPECT_EQ(ErrorWithoutStamp(),
            "[JSON:W_JSON_ParseValue] Error (8): Nesting deeper than 1000 levels of arrays and objects near position  1001");

  std::string objects;
  // Each round opens an object and an array, so this makes 200000 levels. Without the depth check,
  // recursion this deep could exhaust the stack before the missing ends were noticed.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":[";
  for (const std::string& text : {std::string(100000, '['), objects}) {
    EXPECT_EQ(Parse(text), 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 8);
    EXPECT_NE(ErrorWithoutStamp().find("Nesting deeper than 1000 levels"), std::string::npos);
  }
  EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(JsonParserTest, WithoutATextReadsTheThreadsLastHttpResult) {
  // This thread has made no request, so its last HTTP result is empty.
  EXPECT_EQ(W_JSON_ParseString(), 0);
  EXPECT_EQ(ErrorWithoutStamp(),
            "[JSON:INT_GetEffectiveJsonInput] Error (1): Fallback function (HTP_GetWResult) returned an empty string.");
  // A text that is passed in takes precedence, and the HTTP fallback is consulted only without
  // one.
  const std::u16string given = u"[1]";
  EXPECT_EQ(INT_GetEffectiveJsonInput(&given), u"[1]");
}

TEST_F(JsonParserTest, StepFunctionsAdvanceTheCallersPosition) {
  const std::u16string text = u"  [1, \"x\"] true";
  // Positions count from 1: the blanks are 1 and 2, `[` is 3, the quoted x covers 7 to 9, `]` is
  // 10 and `true` covers 12 to 15.
  int32_t pos = 1;
  INT_SkipWhitespace(text, pos);
  EXPECT_EQ(pos, 3);
  int32_t array = W_JSON_ParseArray(text, pos, 0);
  ASSERT_NE(array, 0);
  // The position ends on the character after the closing bracket, where the next step can carry
  // on.
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(W_JSON_Node_GetChildCount(array), 2);
  INT_SkipWhitespace(text, pos);
  int32_t flag = W_JSON_ParseBoolean(text, pos, 0);
  ASSERT_NE(flag, 0);
  EXPECT_EQ(pos, 16);
  // The string step must start on the opening quote. It consumes both quotes and so ends at 10.
  pos = 7;
  EXPECT_EQ(W_JSON_ParseStringRaw(text, pos), u"x");
  EXPECT_EQ(pos, 10);
  // The text has 15 characters, so 99 lies beyond it. The step records an error and answers an
  // empty text instead of reading there.
  pos = 99;
  EXPECT_EQ(W_JSON_ParseStringRaw(text, pos), u"");
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_ParseStringRaw] Error (8): Invalid starting parse position:  99");
}

TEST_F(JsonParserTest, NormalizationRemovesNulMarkAndBlanksOnly) {
  // The nine units include a NUL in the middle, hence the explicit length. The mark, the NUL and
  // the outer spaces go and the no-break space becomes a plain one, but the tab stays because only
  // spaces are trimmed.
  std::u16string text = std::u16string(u"\uFEFF  \0{\u00A0}\t ", 9);
  EXPECT_TRUE(INT_NormalizeJsonInput(text));
  EXPECT_EQ(text, u"{ }\t");
  // The mark is recognized in swapped byte order too. Nothing remains after trimming, which is
  // what the false result reports.
  std::u16string blanks = u"\uFFFE   ";
  EXPECT_FALSE(INT_NormalizeJsonInput(blanks));
}

TEST_F(JsonParserTest, LoadsUtf16Utf8WithMarkAndPlainUtf8Files) {
  TempFolder folder;
  const std::string body = "{\"name\":\"caf\xC3\xA9\",\"n\":[1,2]}";
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : Wide(body)) {
    // UTF-16LE stores the low byte first: é, 0x00E9, is written as E9 00.
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  // All three files hold the same text, so one expected output shows that each encoding was
  // recognized. A wrong reading would spoil the é.
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{"utf16.json", utf16}, {"bom.json", "\xEF\xBB\xBF" + body}, {"plain.json", body}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    JsonDocHandle doc = W_JSON_LoadFromFile(Wide(folder.Write(f.name, f.bytes)));
    ASSERT_NE(doc, 0) << ErrorWithoutStamp();
    EXPECT_EQ(Compact(doc), "{\"n\":[1,2],\"name\":\"caf\\u00E9\"}");
  }
}

TEST_F(JsonParserTest, FileFailuresReportTheirReason) {
  TempFolder folder;
  const std::string empty = folder.Write("empty.json", "");
  // After the two-byte mark an odd number of bytes is left, which cannot be divided into 16-bit
  // units.
  const std::string odd = folder.Write("odd.json", "\xFF\xFE{\x00}");
  // The file has bytes, so it passes the empty-file check, but no text is left after the mark. It
  // therefore fails later and with code 8 instead of 1.
  const std::string markOnly = folder.Write("mark.json", "\xFF\xFE");
  const struct {
    std::string path;
    int32_t code;
    // Built at run time because the messages quote the temporary path. A missing file gives the
    // same message as an empty one.
    std::string error;
  } cases[] = {
      {"   ", 1, "[JSON:W_JSON_LoadFromFile] Error (1): Filename cannot be empty."},
      {empty, 1, "[JSON:W_JSON_LoadFromFile] Error (1): File is empty or unreadable (F_EE returned 0 length): '" + empty + "'."},
      {folder.File("missing.json"), 1,
       "[JSON:W_JSON_LoadFromFile] Error (1): File is empty or unreadable (F_EE returned 0 length): '" +
           folder.File("missing.json") + "'."},
      {odd, 1, "[JSON:W_JSON_StringToWString] Error (1): Input STRING has odd byte length, invalid for raw UTF-16LE copy."},
      {markOnly, 8, "[JSON:W_JSON_LoadFromFile] Error (8): File content resulted in empty WSTRING after encoding conversion."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(W_JSON_LoadFromFile(Wide(c.path)), 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), c.code);
    EXPECT_EQ(ErrorWithoutStamp(), c.error);
  }
}

}  // namespace
}  // namespace velmaris::testing
