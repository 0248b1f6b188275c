/*
 * Checks the stored endpoint settings and the functions that turn them into a chat URL, request
 * headers and a JSON envelope for the result. The settings live in one shared state that setters
 * clean and limit, and that the envelope code reads for the model name. URL and header tests pass
 * their input directly, while the envelope tests set the profile first. Results are compared as
 * complete texts, so member order and the absence of optional members are checked as well.
 */
#include "ai_clients/endpoint_profile.h"

#include <gtest/gtest.h>

#include "ai_clients/endpoint_envelope.h"
#include "lib/http/htp.h"

namespace velmaris {
namespace {

// The state is shared by the whole process, so it is cleared on both sides of a test: before, so
// that earlier changes do not count, and after, so that later tests do not inherit a model or key.
class EndpointProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { detail::EndpointProfileState() = {}; }
  void TearDown() override { detail::EndpointProfileState() = {}; }
};

// Keeps order and duplicates, so the comparisons also fix the sequence in which headers are built.
std::vector<std::pair<std::string, std::string>> Pairs(const HtpHeaderList& headers) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const HtpHeader& header : headers) out.emplace_back(HTP_WideToUtf8(header.Name), HTP_WideToUtf8(header.Value));
  return out;
}

TEST_F(EndpointProfileTest, ProcessStartStateAndDefaults) {
  // These values belong to the zeroed state, before any reset has filled in defaults. The error is
  // read after the configured check and names the missing settings.
  EXPECT_EQ(EndpointProfile_IsEnabled(), 0);
  EXPECT_EQ(EndpointProfile_GetTimeoutMs(), 0);
  EXPECT_EQ(EndpointProfile_GetMaxTokens(), 0);
  EXPECT_EQ(EndpointProfile_GetProvider(), "");
  EXPECT_EQ(EndpointProfile_IsConfigured(), 0);
  EXPECT_EQ(EndpointProfile_GetLastError(), "EndpointOption: provider/model/base-url is not configured");

  // Reset is what supplies the defaults, switches the profile on and clears the error. The profile
  // then counts as configured without a key, since a local server may need none.
  EXPECT_EQ(EndpointProfile_Reset(), 1);
  EXPECT_EQ(EndpointProfile_IsEnabled(), 1);
  EXPECT_EQ(EndpointProfile_GetProfileName(), "EndpointProfile");
  EXPECT_EQ(EndpointProfile_GetProvider(), "lm_studio");
  EXPECT_EQ(EndpointProfile_GetModel(), "qwen/qwen3-coder-30b");
  EXPECT_EQ(EndpointProfile_GetBaseUrl(), "http://127.0.0.1:1234/v1");
  EXPECT_EQ(EndpointProfile_GetTimeoutMs(), 720000);
  EXPECT_EQ(EndpointProfile_GetMaxTokens(), 2048);
  EXPECT_EQ(EndpointProfile_HasApiKey(), 0);
  EXPECT_EQ(EndpointProfile_IsConfigured(), 1);
  EXPECT_EQ(EndpointProfile_GetLastError(), "");
  EXPECT_EQ(EndpointProfile_Init(), 1);
}

TEST_F(EndpointProfileTest, Setters) {
  // Text longer than 96 characters is cut, not refused: 100 go in, 96 come out and the setter
  // still returns 1.
  EXPECT_EQ(EndpointProfile_SetProvider(std::string(100, 'p')), 1);
  EXPECT_EQ(EndpointProfile_GetProvider(), std::string(96, 'p'));
  EXPECT_EQ(EndpointProfile_SetModel("m1  "), 1);
  EXPECT_EQ(EndpointProfile_GetModel(), "m1");  // a read drops trailing blanks
  // A blank value is refused with 0 and leaves the former model in place, so a failed setter does
  // not unset anything.
  EXPECT_EQ(EndpointProfile_SetModel("   "), 0);
  EXPECT_EQ(EndpointProfile_GetModel(), "m1");
  EXPECT_EQ(EndpointProfile_GetLastError(), "EndpointOption: empty value is not allowed");
  EXPECT_EQ(EndpointProfile_SetBaseUrl(""), 0);
  EXPECT_EQ(EndpointProfile_SetProfileName("\tname"), 1);  // a tab is content
  EXPECT_EQ(EndpointProfile_GetProfileName(), "\tname");

  struct Case {
    int32_t in;
    int32_t timeout;
    int32_t maxTokens;
  };
  // Zero and negative numbers select the default and still return 1, so the return value does not
  // reveal the replacement. A small positive number such as 7 is stored as given.
  for (const Case& c : {Case{0, 720000, 2048}, Case{-5, 720000, 2048}, Case{7, 7, 7}}) {
    EXPECT_EQ(EndpointProfile_SetTimeoutMs(c.in), 1);
    EXPECT_EQ(EndpointProfile_SetMaxTokens(c.in), 1);
    EXPECT_EQ(EndpointProfile_GetTimeoutMs(), c.timeout) << c.in;
    EXPECT_EQ(EndpointProfile_GetMaxTokens(), c.maxTokens) << c.in;
  }
  // Any nonzero flag is normalised, so -1 reads back as 1.
  EndpointProfile_SetEnabled(-1);
  EXPECT_EQ(EndpointProfile_IsEnabled(), 1);
  EndpointProfile_SetEnabled(0);
  EXPECT_EQ(EndpointProfile_IsEnabled(), 0);

  // Unlike the model, a key may be blank: the call succeeds and the profile then simply has no
  // key.
  EXPECT_EQ(EndpointProfile_SetApiKey("  "), 1);
  EXPECT_EQ(EndpointProfile_HasApiKey(), 0);
  EndpointProfile_SetApiKey(" sk ");
  EXPECT_EQ(EndpointProfile_HasApiKey(), 1);
  EndpointProfile_ClearApiKey();
  EXPECT_EQ(EndpointProfile_GetApiKey(), "");
  EndpointProfile_SetExtraHeaders("not validated");
  EXPECT_EQ(EndpointProfile_GetExtraHeaders(), "not validated");

  // The error text has a limit of its own, 512 characters, so 600 are cut.
  EndpointOption_SetLastError(std::string(600, 'x'));
  EXPECT_EQ(EndpointOption_GetLastError().size(), 512u);
  EndpointOption_ClearLastError();
  EXPECT_EQ(EndpointOption_GetLastError(), "");
}

TEST_F(EndpointProfileTest, ChatUrl) {
  // A base that ends in /v1, in any letter case, gets just the chat path, and other bases get /v1
  // as well. If the chat path already occurs somewhere in the text, it is kept as it stands, query
  // or further path included, apart from trailing slashes. Letter case is ignored for matching but
  // preserved in the result. A lone slash is not stripped, hence the double slash in the last
  // case.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:1234/v1", "http://127.0.0.1:1234/v1/chat/completions"},
      {" http://127.0.0.1:1234/v1/// ", "http://127.0.0.1:1234/v1/chat/completions"},
      {"http://Host/V1", "http://Host/V1/chat/completions"},
      {"http://host:8080", "http://host:8080/v1/chat/completions"},
      {"http://host/api/", "http://host/api/v1/chat/completions"},
      {"http://host/x/Chat/Completions/y//", "http://host/x/Chat/Completions/y"},
      {"http://host/chat/completions?a=1", "http://host/chat/completions?a=1"},
      {"   ", ""},
      {"/", "//v1/chat/completions"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(EndpointOption_BuildUrl(base), url) << base;
}

TEST_F(EndpointProfileTest, RequestHeaders) {
  using Pair = std::pair<std::string, std::string>;
  HtpHeaderList headers;
  // A star separates pairs and the first part of a pair is the name, with blanks around both sides
  // dropped. Extra headers come first in the order given, then the content type, then the
  // authorization if a key is set.
  ASSERT_EQ(EndpointOption_BuildHeaders("", "X-B = 2 * X-A=1", headers), 1);
  EXPECT_EQ(Pairs(headers), (std::vector<Pair>{{"X-B", "2"}, {"X-A", "1"},
                                               {"Content-Type", "application/json; charset=utf-8"}}));
  // An authorization header among the extras, in any letter case, replaces the one made from the
  // key, so the request does not carry two.
  ASSERT_EQ(EndpointOption_BuildHeaders(" sk-1 ", "authorization=Basic abc", headers), 1);
  EXPECT_EQ(Pairs(headers), (std::vector<Pair>{{"authorization", "Basic abc"},
                                               {"Content-Type", "application/json; charset=utf-8"}}));
  ASSERT_EQ(EndpointOption_BuildHeaders(" sk-1 ", "", headers), 1);
  EXPECT_EQ(Pairs(headers), (std::vector<Pair>{{"Content-Type", "application/json; charset=utf-8"},
                                               {"Authorization", "Bearer sk-1"}}));

  // The bad lists are a trailing separator, a pair without an equals sign, and an empty name alone
  // or after a good pair. One bad pair voids the whole list.
  for (const char* bad : {"A=1*", "A=1*B", "=1", "A=1* =2"}) {
    // The stale header shows that the output is emptied on failure, and clearing the error first
    // ties the message to this call.
    headers = {MakeHtpHeader(u"stale", u"x")};
    EndpointOption_ClearLastError();
    EXPECT_EQ(EndpointOption_BuildHeaders("k", bad, headers), 0) << bad;
    EXPECT_TRUE(headers.empty()) << bad;
    EXPECT_EQ(EndpointOption_GetLastError(), "EndpointOption: unable to build request headers") << bad;
  }
  // The detail sits in the HTTP layer's own error and comes from the last list tried, with the
  // blank before "=2" trimmed.
  EXPECT_NE(HTP_GetLastError().find("Empty key in pair: =2"), std::string::npos);
}

TEST_F(EndpointProfileTest, FailureEnvelope) {
  EndpointProfile_SetModel("m");
  std::string envelope;
  // The 1 says that the envelope was built, although it describes a failure. The provider comes
  // from the argument, the model from the profile, and an empty hint leaves out its member.
  EXPECT_EQ(EndpointOption_FailEnvelope("boom", 0, "prov", "", "http://e", envelope), 1);
  EXPECT_EQ(envelope,
            R"({"endpoint":"http://e","error":"boom","model":"m","provider":"prov","status":"fail","status_code":0})");
  // A blank error is replaced by a standard text, while an empty endpoint stays in as an empty
  // string.
  EXPECT_EQ(EndpointOption_FailEnvelope("  ", 7, "p", "why \u00e9", "", envelope), 1);
  EXPECT_EQ(envelope, R"({"endpoint":"","error":"unable to parse provider response","error_hint":"why \u00E9",)"
                      R"("model":"m","provider":"p","status":"fail","status_code":7})");
}

struct ResponseCase {
  const char* name;
  int32_t status;
  std::string body;
  // Error text from the HTTP call, used when the body offers none of its own.
  std::string transport;
  int32_t result;
  std::string envelope;  // without the common "endpoint", "model" and "provider" members
};

// A status from 200 to 299 with a reply or thinking text gives 1 and "ok"; the rest give 0 and
// "fail". The cases at 199, 299 and 300 mark the edges of that range.
TEST_F(EndpointProfileTest, ResponseEnvelopes) {
  EndpointProfile_SetProvider("prov");
  EndpointProfile_SetModel("zr/full");
  // "endpoint" sorts before "error", "model" and "provider" after it.
  const std::string common = R"("endpoint":"u","model":"zr/full","provider":"prov",)";
  const std::string e = R"("endpoint":"u",)";
  const std::string mp = R"("model":"zr/full","provider":"prov",)";
  // Longer than the 1024 characters that raw_response may hold, so the expected envelope shows the
  // cut.
  const std::string notJson = std::string(1500, 'a');
  // On failure the error text is taken from the body's error object, then from a plain error
  // string, then from the transport text, and last from a standard phrase. Status 0 is the
  // exception: it reports the transport text even when empty and ignores the body. The raw body is
  // added for other failed statuses unless it is blank, but on a 200 only if it is not JSON. A
  // count such as "4x" is read up to its first non-digit, giving 4.
  const ResponseCase cases[] = {
      {"ok with usage", 200,
       R"({"choices":[{"message":{"content":"Hi"}}],"usage":{"prompt_tokens":3,"completion_tokens":"4x",)"
       R"("total_tokens":7}})",
       "", 1, R"({)" + common + R"("status":"ok","status_code":200,"text":"Hi","usage":{"completion_tokens":4,)"
       R"("prompt_tokens":3,"total_tokens":7}})"},
      {"thinking only", 299, R"({"choices":[{"message":{"content":"","reasoning":"hmm"}}]})", "", 1,
       R"({)" + common + R"("status":"ok","status_code":299,"text":"","thinking":"hmm"})"},
      {"thinking first", 200, R"({"choices":[{"message":{"content":" A ","thinking":"t","reasoning":"r"}}]})", "",
       1, R"({)" + common + R"("status":"ok","status_code":200,"text":" A ","thinking":"t"})"},
      {"legacy text", 200, R"({"choices":[{"text":"old"}],"usage":{"total_tokens":2}})", "", 1,
       R"({)" + common + R"("status":"ok","status_code":200,"text":"old","usage":{"total_tokens":2}})"},
      {"result", 200, R"({"result":"R"})", "", 1, R"({)" + common + R"("status":"ok","status_code":200,"text":"R"})"},
      {"delta", 200, R"({"choices":[{"delta":{"content":"D"}}]})", "", 1,
       R"({)" + common + R"("status":"ok","status_code":200,"text":"D"})"},
      {"json without reply", 200, R"({"choices":[]})", "", 0,
       R"({)" + e + R"("error":"unable to parse provider response",)" + mp + R"("status":"fail","status_code":200})"},
      {"not json", 200, notJson, "", 0,
       R"({)" + e + R"("error":"unable to parse provider response",)" + mp + R"("raw_response":")" + std::string(1024, 'a') +
           R"(","status":"fail","status_code":200})"},
      {"blank body", 200, "   ", "", 0,
       R"({)" + e + R"("error":"unable to parse provider response",)" + mp + R"("status":"fail","status_code":200})"},
      {"error object", 404, R"({"error":{"message":"no model"}})", "t", 0,
       R"({)" + e + R"("error":"no model",)" + mp + R"("raw_response":"{\"error\":{\"message\":\"no model\"}}",)"
       R"("status":"fail","status_code":404})"},
      {"plain error text", 500, R"({"error":"bad"})", "", 0,
       R"({)" + e + R"("error":"bad",)" + mp + R"("raw_response":"{\"error\":\"bad\"}","status":"fail","status_code":500})"},
      {"transport text", 300, "x", "transport", 0,
       R"({)" + e + R"("error":"transport",)" + mp + R"("raw_response":"x","status":"fail","status_code":300})"},
      {"empty error body", 199, "", "", 0,
       R"({)" + e + R"("error":"http request failed",)" + mp + R"("status":"fail","status_code":199})"},
      {"status zero", 0, "ignored", "", 0, R"({)" + e + R"("error":"",)" + mp + R"("status":"fail","status_code":0})"},
      {"non-2xx without text", 500, "{}", "", 0,
       R"({)" + e + R"("error":"http request failed",)" + mp + R"("raw_response":"{}","status":"fail","status_code":500})"},
  };
  for (const ResponseCase& c : cases) {
    std::string envelope;
    EXPECT_EQ(EndpointOption_ParseResponse(c.body, c.status, "u", c.transport, envelope), c.result) << c.name;
    EXPECT_EQ(envelope, c.envelope) << c.name;
  }
}

TEST_F(EndpointProfileTest, NonAsciiRepliesComeBackUnchanged) {
  std::string envelope;
  // The two letters become one escape apiece. The emoji, U+1F600, lies above U+FFFF and needs the
  // surrogate pair D83D DE00, so a serializer working on single units must not split or drop half
  // of it.
  ASSERT_EQ(EndpointOption_ParseResponse("{\"result\":\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\"}", 200, "u", "",
                                         envelope),
            1);
  EXPECT_NE(envelope.find(R"("text":"gr\u00FC\u00DF \uD83D\uDE00")"), std::string::npos) << envelope;
}

}  // namespace
}  // namespace velmaris
