/*
 * Checks the layer that takes and returns bytes instead of wide text, and the readers for chat
 * completion replies. The first tests build inputs in several encodings and go through a document
 * handle. The chat tests pass a whole reply text and get results back through return values and
 * output parameters, with no handle for the caller to free. The last two tables pin how token
 * counts are turned into 32-bit integers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"
#include "lib/json/json_bytes.h"
#include "lib/json/json_chat.h"
#include "lib/json/json_paths.h"

namespace velmaris::testing {
namespace {

using JsonBytesTest = JsonTest;

TEST_F(JsonBytesTest, ParsesBytesByTheirMark) {
  const std::string body = "{\"a\":1,\"s\":\"caf\xC3\xA9\"}";
  std::string utf16 = "\xFF\xFE";
  // Little-endian order puts the low byte first, matching the FF FE mark above.
  for (char16_t c : Wide(body)) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  std::string bigEndianAscii = "\xFE\xFF";
  // Looping over a std::string instead of the literal keeps the literal's terminating zero out of
  // the input. As the text is ASCII, each high byte is simply zero.
  for (char c : std::string("{\"a\":1}")) {
    bigEndianAscii.push_back('\0');
    bigEndianAscii.push_back(c);
  }
  // The third input has no mark and is read as UTF-8.
  for (const std::string& bytes : {"\xEF\xBB\xBF" + body, utf16, body, bigEndianAscii}) {
    JsonDocHandle doc = JSON_ParseStringAuto(bytes);
    ASSERT_NE(doc, 0) << ErrorWithoutStamp();
    EXPECT_EQ(JSON_GetNumberA(doc, "a"), "1");
  }
  EXPECT_EQ(JSON_ParseStringAuto(""), 0);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:JSON_ParseStringAuto] Error (1): Input string is empty.");
}

TEST_F(JsonBytesTest, ReadsAndWritesUtf8ByPath) {
  JsonDocHandle doc = JSON_ParseA("{\"name\":\"caf\xC3\xA9\",\"on\":true}");
  ASSERT_NE(doc, 0);
  EXPECT_EQ(JSON_GetStringA(doc, "name"), "caf\xC3\xA9");
  EXPECT_EQ(JSON_GetBooleanA(doc, "on"), 1);
  EXPECT_EQ(JSON_GetTypeA(doc, "on"), kJsonBoolean);
  EXPECT_EQ(JSON_GetNumberA(doc, "absent"), "0");
  EXPECT_EQ(JSON_SetStringA(doc, "x.y", "\xE2\x82\xAC"), 0);
  // The number is stored as spelled, so 1.50E+3 comes back unchanged in the compact text below.
  EXPECT_EQ(JSON_SetNumberA(doc, "n", "1.50E+3"), 0);
  // A refused number leaves no member behind: bad does not appear in the compact text.
  EXPECT_EQ(JSON_SetNumberA(doc, "bad", "1,5"), 1);
  EXPECT_NE(JSON_GetLastErrorA().find("Invalid number format provided: '1,5'}."), std::string::npos);
  EXPECT_EQ(JSON_SetBooleanA(doc, "on", 0), 0);
  EXPECT_EQ(Compact(doc), "{\"n\":1.50E+3,\"name\":\"caf\\u00E9\",\"on\":false,\"x\":{\"y\":\"\\u20AC\"}}");
  EXPECT_EQ(JSON_ParseA("{oops"), 0);
  EXPECT_EQ(JSON_ExtractValueA("{oops", "a"), "");
  EXPECT_EQ(JSON_ExtractValueA("{\"a\":[1,{\"b\":\"\xC3\xA9\"}]}", "a[1].b"), "\xC3\xA9");
}

TEST_F(JsonBytesTest, ReadsChatCompletionReplies) {
  const std::u16string reply =
      u"{\"id\":\"chatcmpl-1\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":{\"role\":"
      u"\"assistant\",\"content\":\"Hi\"},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":5,"
      u"\"completion_tokens\":2,\"total_tokens\":7}}";
  EXPECT_EQ(JSON_ChatReplyContent(reply), u"Hi");
  EXPECT_EQ(JSON_ChatReplyFinishReason(reply), u"stop");
  std::vector<std::u16string> contents;
  EXPECT_EQ(JSON_ChatReplyAllContents(reply, contents), 1);
  EXPECT_EQ(contents, (std::vector<std::u16string>{u"", u"Hi"}));
  // Starting at -1 shows that the call really wrote the counts.
  int32_t prompt = -1, completion = -1, total = -1;
  EXPECT_EQ(JSON_ChatReplyUsage(reply, prompt, completion, total), 0);
  EXPECT_EQ(prompt, 5);
  EXPECT_EQ(completion, 2);
  EXPECT_EQ(total, 7);

  // This reply lacks usage, and its content is a list of parts instead of a string. The finish
  // reason can still be read, while the content comes back empty.
  const std::u16string noUsage =
      u"{\"choices\":[{\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Hi\"}]},\"finish_reason\":\"length\"}]}";
  EXPECT_EQ(JSON_ChatReplyUsage(noUsage, prompt, completion, total), -1);
  // On failure the outputs are set to zero, so the 5, 2 and 7 of the previous reply do not linger.
  EXPECT_EQ(prompt + completion + total, 0);
  EXPECT_EQ(JSON_ChatReplyContent(noUsage), u"");
  EXPECT_EQ(JSON_ChatReplyFinishReason(noUsage), u"length");
  EXPECT_EQ(JSON_ChatReplyAllContents(noUsage, contents), -1);

  EXPECT_EQ(JSON_ChatReplyContent(u"<html>"), u"");
  EXPECT_EQ(JSON_ChatReplyFinishReason(u"<html>"), u"");
  EXPECT_EQ(JSON_ChatReplyAllContents(u"<html>", contents), -1);
  EXPECT_EQ(JSON_ChatReplyUsage(u"<html>", prompt, completion, total), -1);
  EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(JsonBytesTest, UsageCountsAreReadWithTheOneNumberReader) {
  // Strings are read by their leading number: " 7 tokens" gives 7, and "0x1A" stops after the 0.
  // Words such as nan and inf count as 0. Halves go to the even neighbour, so -3.5 becomes -4 and
  // 2.5 becomes 2, and 99999999999 is held at the largest 32-bit value.
  const struct {
    const char* member;  // the JSON value of "prompt_tokens"
    int32_t count;
  } cases[] = {
      {"\"nan\"", 0},          {"\"inf\"", 0},       {"\"-infinity\"", 0}, {"\"0x1A\"", 0},
      {"\"12\"", 12},          {"\" 7 tokens\"", 7}, {"\"-3.5\"", -4},     {"2.5", 2},
      {"\"99999999999\"", 2147483647}, {"true", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const std::u16string reply = Wide(std::string("{\"usage\":{\"prompt_tokens\":") + c.member +
                                      ",\"completion_tokens\":2,\"total_tokens\":3}}");
    int32_t prompt = -1, completion = -1, total = -1;
    EXPECT_EQ(JSON_ChatReplyUsage(reply, prompt, completion, total), 0);
    EXPECT_EQ(prompt, c.count);
    EXPECT_EQ(completion, 2);
  }
  EXPECT_EQ(detail::NumberTextValue(u"nan"), 0);
  EXPECT_EQ(detail::NumberTextValue(u"0x1A"), 0);
  // -0.25 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(detail::NumberTextValue(u"-0.25"), -0.25);
}

TEST_F(JsonBytesTest, UsageCountNumbersAreReadAsTheNumbersTheyAre) {
  // JSON numbers honour their exponent: 25E-1 is 2.5 and rounds to 2, 1e10 and -1e300 are held at
  // the 32-bit limits, and 1e-400 is too small for a double and gives 0. The same 1e3 inside a
  // string stops at the e and gives 1. The lowest limit is written as -2147483647 - 1 because
  // 2147483648 does not fit an int.
  const struct {
    const char* member;  // the JSON value of "total_tokens"
    int32_t count;
  } cases[] = {
      {"1e3", 1000},          {"1.5e2", 150},          {"25E-1", 2},  {"1E+2", 100}, {"-2e1", -20},
      {"1e10", 2147483647},   {"-1e300", -2147483647 - 1}, {"1e-400", 0},
      {"\"1e3\"", 1},  // a text keeps the one number reader
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const std::u16string reply =
        Wide(std::string("{\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":2,\"total_tokens\":") + c.member +
             "}}");
    int32_t prompt = -1, completion = -1, total = -1;
    EXPECT_EQ(JSON_ChatReplyUsage(reply, prompt, completion, total), 0);
    EXPECT_EQ(total, c.count);
    EXPECT_EQ(prompt, 1);
  }
}

}  // namespace
}  // namespace velmaris::testing
