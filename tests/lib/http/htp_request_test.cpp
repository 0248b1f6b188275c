/*
 * Sends requests through HTP_RequestWithResult and HTP_Simple to a scripted loopback server and
 * checks both sides: what the server recorded, and what the caller finds in the result, the kept
 * state, the error log and the trace. The last status, error code and results live in a state that
 * is kept per thread and read through getters after the call. A result of 0 therefore covers both
 * an error status and a failed transfer, and HTP_GetLastHttpStatus and HTP_GetLastErrorCode tell
 * them apart. Tests queue a response or set a handler before the call, because the call waits for
 * its answer.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http_test_support.h"
#include "support/loopback_http_server.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;
using testing_support::LoopbackHttpServer;
using testing_support::ScriptedResponse;
using testing_support::UnansweredPort;

class RequestTest : public HttpTest {
 protected:
  LoopbackHttpServer server_;
};

TEST_F(RequestTest, EveryVerbIsSentWithItsBodyRule) {
  struct Case {
    const char* verb;
    const char* sent_method;
    bool body_sent;
  };
  // Each call passes "payload", but only POST, PUT and PATCH send it. The verb is trimmed and put
  // in upper case first, so " post " goes out as POST.
  const Case cases[] = {{"GET", "GET", false},     {"POST", "POST", true},     {"PUT", "PUT", true},
                        {"PATCH", "PATCH", true},  {"DELETE", "DELETE", false}, {"HEAD", "HEAD", false},
                        {" post ", "POST", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    server_.Enqueue(ScriptedResponse::Text(200, "reply"));
    std::string raw;
    const int32_t status = HTP_RequestWithResult(c.verb, server_.Url("/items?x=1"), "payload", 0, -1, {}, raw);
    EXPECT_EQ(status, 200);
    const auto request = server_.LastRequest();
    EXPECT_EQ(request.method, c.sent_method);
    EXPECT_EQ(request.target, "/items?x=1");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.body, c.body_sent ? "payload" : "");
    // The std::string makes this a comparison of text; == on two C strings would compare their
    // addresses.
    EXPECT_EQ(raw, std::string(c.sent_method) == "HEAD" ? "" : "reply");
    EXPECT_EQ(HTP_GetLastErrorCode(), 0);
  }
}

TEST_F(RequestTest, HeadFlagTurnsAnyVerbIntoHead) {
  server_.Enqueue(ScriptedResponse::Text(200, "not sent for HEAD"));
  std::string raw;
  // The flag is tested as a bit, so it works beside others such as 32. As with the verb HEAD, no
  // body comes back.
  EXPECT_EQ(HTP_RequestWithResult("POST", server_.Url("/h"), "payload", kHtpFlagHead | 32, -1, {}, raw), 200);
  EXPECT_EQ(server_.LastRequest().method, "HEAD");
  EXPECT_EQ(raw, "");
}

TEST_F(RequestTest, DefaultFlagsApplyWhenNoneAreGiven) {
  // The call below passes 0 as its flags, so the default is used. A redirect that is not followed
  // counts as an error: the result is 0 and the 301 is left in the last status.
  HTP_SetDefaultFlags(kHtpFlagNoRedirect);
  server_.Enqueue(ScriptedResponse::Redirect(301, server_.Url("/elsewhere")));
  std::string raw;
  EXPECT_EQ(HTP_RequestWithResult("GET", server_.Url("/moved"), "", 0, -1, {}, raw), 0);
  EXPECT_EQ(HTP_GetLastHttpStatus(), 301);
  EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(RequestTest, SuccessKeepsResultsAndContentType) {
  server_.Enqueue(ScriptedResponse::Json(201, "{\"a\":\"\xC3\xA4\"}"));
  std::string raw;
  EXPECT_EQ(HTP_RequestWithResult("POST", server_.Url("/v1"), "{}", 0, -1, {}, raw), 201);
  EXPECT_EQ(raw, "{\"a\":\"\xC3\xA4\"}");
  EXPECT_EQ(HTP_GetRawResult(), raw);
  // The raw result keeps the two UTF-8 bytes C3 A4, while the wide result holds them as the one
  // character U+00E4.
  EXPECT_EQ(HTP_GetWResult(), u"{\"a\":\"\u00E4\"}");
  EXPECT_EQ(detail::HtpState().LastContentType, "application/json; charset=utf-8");
  EXPECT_EQ(HTP_GetLastHttpStatus(), 201);
  // Only the headers the caller set, beside Host, User-Agent and the body's length.
  const auto request = server_.LastRequest();
  EXPECT_FALSE(request.HasHeader("Accept"));
  EXPECT_FALSE(request.HasHeader("Content-Type"));
  EXPECT_FALSE(request.HasHeader("Expect"));
  EXPECT_EQ(request.Header("User-Agent"), "DIZ_Uru/2.0 (Windows; Velmaris)");
}

TEST_F(RequestTest, NoContentAnswerReturnsStatusWithEmptyBody) {
  ScriptedResponse response;
  response.status = 204;
  server_.Enqueue(response);
  // The old text must be gone afterwards, even though a 204 brings no body to replace it with.
  std::string raw = "old";
  EXPECT_EQ(HTP_RequestWithResult("DELETE", server_.Url("/x"), "", 0, -1, {}, raw), 204);
  EXPECT_EQ(raw, "");
  EXPECT_EQ(HTP_GetLastError(), "No errors recorded.");
}

TEST_F(RequestTest, ErrorStatusIsRecordedWithBodyPreview) {
  struct Case {
    int status;
    std::string body;
    std::string expected_type;
  };
  const std::string long_body = "line1\r\nline2\rline3\n" + std::string(300, 'z');
  // The preview takes the first 240 characters of the body and then turns each line break into one
  // space. The three lines are 19 characters long with their breaks, which leaves 221 of the "z".
  // CR LF becomes a single space, so 239 characters are shown.
  const Case cases[] = {
      {404, "not here", "GET HTTP Status Error: 404 | Body: not here"},
      {500, long_body, "GET HTTP Status Error: 500 | Body: line1 line2 line3 " + std::string(240 - 19, 'z')},
      {500, "", "GET HTTP Status Error: 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server_.Enqueue(ScriptedResponse::Text(c.status, c.body));
    std::string raw;
    const std::string url = server_.Url("/missing");
    EXPECT_EQ(HTP_RequestWithResult("GET", url, "", 0, -1, {}, raw), 0);
    // Only the preview is cut and flattened; the caller gets the whole body, even though the
    // result is 0.
    EXPECT_EQ(raw, c.body);
    EXPECT_EQ(HTP_GetLastHttpStatus(), c.status);
    EXPECT_EQ(HTP_GetLastErrorCode(), c.status);
    EXPECT_EQ(Unstamped(HTP_GetLastError()),
              "HTP_Request (URL: " + url + ") (Type: " + c.expected_type + "): Error ( " + std::to_string(c.status) +
                  "): HTTP status code " + std::to_string(c.status));
  }
}

TEST_F(RequestTest, RetryAfterIsKeptForTooManyRequestsAndUnavailableOnly) {
  const struct {
    int status;
    const char* kept;
  } cases[] = {{500, ""}, {200, ""}, {429, "7"}, {503, "7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ScriptedResponse response = ScriptedResponse::Text(c.status, "busy");
    // All four answers carry the header, so only the status decides whether its value is kept.
    response.headers.emplace_back("Retry-After", "7");
    server_.Enqueue(response);
    std::string raw;
    HTP_RequestWithResult("GET", server_.Url("/busy"), "", 0, -1, {}, raw);
    EXPECT_EQ(HTP_GetLastRetryAfter(), c.kept);
  }
  server_.Enqueue(ScriptedResponse::Text(429, "busy"));  // no header: nothing kept from the request before
  std::string raw;
  HTP_RequestWithResult("GET", server_.Url("/busy"), "", 0, -1, {}, raw);
  // The last answer of the loop, a 503, had left "7" here, so the empty text shows that the value
  // is cleared for each request.
  EXPECT_EQ(HTP_GetLastRetryAfter(), "");
}

TEST_F(RequestTest, ErrorLineCarriesLocalDateAndTime) {
  server_.Enqueue(ScriptedResponse::Text(404, ""));
  std::string raw;
  HTP_RequestWithResult("GET", server_.Url("/"), "", 0, -1, {}, raw);
  const std::string line = HTP_GetLastError();
  // The stamp is "[", 19 characters of date and time, and "] ", 22 in all. The check comes first
  // because the lines below read at fixed positions.
  ASSERT_GE(line.size(), 22u);
  // "[MM-DD-YYYY hh:mm:ss] "
  for (size_t i : {3u, 6u}) EXPECT_EQ(line[i], '-');
  EXPECT_EQ(line[0], '[');
  EXPECT_EQ(line[11], ' ');
  EXPECT_EQ(line[14], ':');
  EXPECT_EQ(line.substr(20, 2), "] ");
  // In the log each line ends with CR LF, which HTP_GetLastError leaves out.
  EXPECT_EQ(HTP_GetErrorLog(), line + "\r\n");
}

TEST_F(RequestTest, EarlyRefusalsRecordTheirCodesWithoutTrace) {
  // With the trace on, an empty trace_ at the end means that the refusal came before the first
  // trace line, not that tracing was off.
  HTP_SetTrace(1);
  struct Case {
    const char* verb;
    const char* url;
    int32_t code;
    const char* line;
  };
  // OPTIONS is a regular HTTP method, but it is refused just like the unknown FETCH. Blanks alone
  // count as an empty URL.
  const Case cases[] = {
      {"GET", "   ", 12005, "HTP_Request (URL: URL is empty) (Type: GET): Error ( 12005): Invalid URL format"},
      {"FETCH", "http://127.0.0.1:1/", 12006,
       "HTP_Request (URL: Invalid Request Type) (Type: FETCH): Error ( 12006): URL scheme not recognized"},
      {"OPTIONS", "http://127.0.0.1:1/", 12006,
       "HTP_Request (URL: Invalid Request Type) (Type: OPTIONS): Error ( 12006): URL scheme not recognized"},
  };
  for (const Case& c : cases) {
    std::string raw;
    EXPECT_EQ(HTP_RequestWithResult(c.verb, c.url, "", 0, -1, {}, raw), 0);
    EXPECT_EQ(HTP_GetLastErrorCode(), c.code);
    EXPECT_EQ(Unstamped(HTP_GetLastError()), c.line);
  }
  EXPECT_TRUE(trace_.empty());
}

TEST_F(RequestTest, SuccessfulCallWritesThreeTraceLines) {
  // Initialising switches the trace on for this thread; the test does not call HTP_SetTrace.
  HTP_Initialize();
  server_.Enqueue(ScriptedResponse::Text(200, "abc"));
  std::string raw;
  const std::string url = server_.Url("/v1/chat?key=s3cret&mode=fast");
  ASSERT_EQ(HTP_RequestWithResult("post", url, "{}", 0, -1, {}, raw), 200);
  // The trace shows the verb in upper case and the names of the query parameters, but each value
  // is replaced, even the harmless "fast". The server still gets the real URL.
  const std::vector<std::string> expected = {
      "[HTP] -> POST " + server_.Url("/v1/chat?key=[REDACTED]&mode=[REDACTED]"),
      "[HTP] SetTimeouts resolve=5000, connect=10000, send=15000, receive=720000",
      "[HTP] <- rawStatus=200 return=200 bodyLen=3",
  };
  EXPECT_EQ(trace_, expected);
}

TEST_F(RequestTest, TraceIsSilentWithoutSinkOrSwitch) {
  server_.Enqueue(ScriptedResponse::Text(200, "abc"));
  std::string raw;
  ASSERT_EQ(HTP_RequestWithResult("GET", server_.Url("/"), "", 0, -1, {}, raw), 200);
  EXPECT_TRUE(trace_.empty());  // a thread that never initialised has Trace 0
}

TEST_F(RequestTest, HeadersAreSentTrimmedAndEmptyNamesSkipped) {
  server_.Enqueue(ScriptedResponse::Text(200, ""));
  // Names and values lose their outer blanks, but the two inside "a b" stay as they are. A record
  // without a name is skipped, while one with an empty value is sent.
  HtpHeaderList headers = {MakeHtpHeader(u" X-One ", u"  a b  "), MakeHtpHeader(u"", u"ignored"),
                           MakeHtpHeader(u"Content-Type", u"application/json"), MakeHtpHeader(u"X-Empty", u"")};
  std::string raw;
  ASSERT_EQ(HTP_RequestWithResult("POST", server_.Url("/"), "{}", 0, -1, headers, raw), 200);
  const auto request = server_.LastRequest();
  EXPECT_EQ(request.Header("X-One"), "a b");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_TRUE(request.HasHeader("X-Empty"));
  EXPECT_FALSE(request.HasHeader("ignored"));
}

TEST_F(RequestTest, HeaderWithLineBreakIsRefusedWithoutItsValue) {
  HTP_SetTrace(1);
  // A CR LF inside the value would begin a second header line, so the request is refused before it
  // reaches the server.
  HtpHeaderList headers = {MakeHtpHeader(u"Authorization", u"Bearer sk-secret\r\nX-Injected: 1")};
  std::string raw;
  EXPECT_EQ(HTP_RequestWithResult("GET", server_.Url("/"), "", 0, -1, headers, raw), 0);
  EXPECT_EQ(server_.RequestCount(), 0u);
  EXPECT_EQ(HTP_GetLastErrorCode(), 87);
  // The record names the header only. The value must not show up in the log or in the trace
  // either, as the checks below make sure.
  EXPECT_EQ(Unstamped(HTP_GetLastError()),
            "WinHttpAddRequestHeaders (URL: Authorization): Error ( 87): The parameter is incorrect.");
  EXPECT_EQ(HTP_GetErrorLog().find("sk-secret"), std::string::npos);
  for (const std::string& line : trace_) EXPECT_EQ(line.find("sk-secret"), std::string::npos);
  ASSERT_EQ(trace_.size(), 4u);
  EXPECT_EQ(trace_[2].rfind("[HTP] !! step failed: INT_AddRequestHeaders err=87 msg=", 0), 0u);
}

TEST_F(RequestTest, RedirectsAreFollowedUnlessForbidden) {
  // The redirect needs the server's own address, which is known only at run time, so the handler
  // takes it from the fixture.
  server_.SetHandler([this](const testing_support::RecordedRequest& request) {
    if (request.Path() == "/old") return ScriptedResponse::Redirect(302, server_.Url("/new"));
    return ScriptedResponse::Text(200, "moved here");
  });
  std::string raw;
  EXPECT_EQ(HTP_RequestWithResult("GET", server_.Url("/old"), "", 0, -1, {}, raw), 200);
  EXPECT_EQ(raw, "moved here");
  EXPECT_EQ(server_.LastRequest().Path(), "/new");

  // Without following, the 302 is treated like an error status: the result is 0, and 302 is both
  // the last status and the error code.
  EXPECT_EQ(HTP_RequestWithResult("GET", server_.Url("/old"), "", kHtpFlagNoRedirect, -1, {}, raw), 0);
  EXPECT_EQ(HTP_GetLastHttpStatus(), 302);
  EXPECT_EQ(HTP_GetLastErrorCode(), 302);
}

TEST_F(RequestTest, RedirectsKeepOrDropVerbAndBodyAsHttpSays) {
  struct Case {
    const char* verb;
    int code;
    const char* method_at_target;
    bool body_at_target;
  };
  // 307 and 308 keep verb and body. 303 turns even PUT into a GET without a body, while 301 does
  // so for POST but leaves PUT alone.
  const Case cases[] = {{"POST", 307, "POST", true},  {"POST", 308, "POST", true},  {"PUT", 307, "PUT", true},
                        {"PUT", 308, "PUT", true},    {"PATCH", 308, "PATCH", true}, {"PUT", 301, "PUT", true},
                        {"POST", 301, "GET", false},  {"POST", 302, "GET", false},   {"POST", 303, "GET", false},
                        {"PUT", 303, "GET", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + std::to_string(c.code));
    // The handler may hold a reference to c because the table lives until the test ends, and each
    // round sets a new handler before it sends.
    server_.SetHandler([this, &c](const testing_support::RecordedRequest& request) {
      if (request.Path() == "/old") return ScriptedResponse::Redirect(c.code, server_.Url("/new"));
      return ScriptedResponse::Text(200, "arrived");
    });
    const size_t before = server_.RequestCount();
    std::string raw;
    EXPECT_EQ(HTP_RequestWithResult(c.verb, server_.Url("/old"), "{\"a\":1}", 0, -1, {}, raw), 200);
    EXPECT_EQ(HTP_GetLastErrorCode(), 0) << HTP_GetLastError();
    EXPECT_EQ(raw, "arrived");
    const auto requests = server_.Requests();
    // The check stops the test if the second request is missing, since the lines below index into
    // the list.
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].body, "{\"a\":1}");
    const auto& moved = requests[before + 1];
    EXPECT_EQ(moved.Path(), "/new");
    EXPECT_EQ(moved.method, c.method_at_target);
    EXPECT_EQ(moved.body, c.body_at_target ? "{\"a\":1}" : "");
  }
}

// A request that fails on the way: the answer comes too late (before its head or while its body arrives), the
// connection is never answered or refused, the body passes the limit, or the connection closes before the body its
// head promises (the part must not pass for the whole answer). Each fails with its code and the step that failed,
// and a timeout ends the request well before the late answer would have come.
TEST_F(RequestTest, ATransportFailureFailsTheRequestWithItsCodeAndStep) {
  struct Case {
    const char* name;
    std::function<ScriptedResponse()> response;  // null: no server answers (`unanswered` or a closed port)
    bool unanswered = false;                      // a port that accepts no connection, else a closed one
    int32_t code;
    std::vector<std::string> error;  // parts of the error line, or the whole line without its stamp when `wholeLine`
    bool wholeLine = false;
    int32_t status = -1;     // the last HTTP status; -1: not checked
    std::string traceStep;   // the start of the failed step's trace line; empty: not checked
    std::string traceEnd;    // the last trace line; empty: not checked
    bool endsEarly = false;  // a timeout: the request ends well before the late answer
  };
  // Takes a pointer to one of the response's delay members, so the same helper can hold back
  // either the head or the body. The 5000 ms are far above the receive timeout of 300 ms set
  // below.
  const auto late = [](std::chrono::milliseconds ScriptedResponse::*delay) {
    return [delay] {
      ScriptedResponse slow = ScriptedResponse::Text(200, "late");
      slow.*delay = std::chrono::milliseconds(5000);
      return slow;
    };
  };
  // A late or cut body still leaves status 200, because the head had arrived before the failure.
  // The cut body promises 100 bytes and sends 10. The body past the limit has 300000 bytes against
  // a limit of 100000.
  const Case cases[] = {
      {"late head", late(&ScriptedResponse::head_delay), false, 12002,
       {"WinHttpReceiveResponse (Finalizing Send)", "Error ( 12002): Request timed out"}, false, -1,
       "[HTP] !! step failed: INT_FinalizeSentRequest err=12002", "", true},
      {"late body", late(&ScriptedResponse::body_delay), false, 12002, {}, false, 200, "", "", false},
      {"unanswered connection", nullptr, true, 12002, {"WinHttpSendRequest: Error ( 12002): Request timed out"}, true,
       -1, "", "", true},
      {"refused connection", nullptr, false, 12029, {"WinHttpSendRequest: Error ( 12029): Cannot connect to server"},
       true, -1, "[HTP] !! step failed: INT_SendRequest err=12029", "[HTP] <- rawStatus=0 return=0 bodyLen=0",
       false},
      {"body past the limit", [] { return ScriptedResponse::Text(200, std::string(300000, 'b')); }, false, 8,
       {"Response body exceeds 100000 bytes"}, false, -1, "", "", false},
      {"body cut short",
       [] {
         ScriptedResponse cut = ScriptedResponse::Text(200, "first part");
         cut.headers.emplace_back("Content-Length", "100");
         cut.headers.emplace_back("Connection", "close");
         return cut;
       },
       false, 12030, {"WinHttpReadData"}, false, 200, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a fresh state keeps the code, status and error line of one case out of the
    // next. It has to happen before HTP_SetTrace, because the switch is kept per thread and would
    // be reset as well.
    detail::HtpState() = HtpThreadState{};
    trace_.clear();
    HTP_SetTrace(1);
    HTP_SetReceiveTimeout(300);
    HTP_SetConnectTimeout(300);
    detail::SetResponseBodyLimit(100000);
    // Each case has a server of its own, so an answer still being held back cannot reach the next
    // case.
    LoopbackHttpServer server;
    // The port is opened only for the case that needs it, and stays open until the request is
    // over.
    std::optional<UnansweredPort> unanswered;
    int closedPort = 0;
    if (!c.response && c.unanswered) {
      unanswered.emplace();
    } else if (!c.response) {
      // This server is started only to get a port number. It ends with this block, so nothing
      // listens on the port when the request is made and the connection is refused.
      LoopbackHttpServer gone;
      closedPort = gone.Port();
    } else {
      server.Enqueue(c.response());
    }
    const std::string url =
        c.response ? server.Url("/failing")
                   : "http://127.0.0.1:" + std::to_string(unanswered ? unanswered->Port() : closedPort) + "/";
    std::string raw = "unset";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HTP_RequestWithResult("GET", url, "", 0, -1, {}, raw), 0);
    if (c.endsEarly) {
      // 4000 ms lies between the 300 ms timeouts and the 5000 ms of the late answer: it leaves
      // room for a slow machine and still shows that the request did not wait for the answer.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    }
    EXPECT_EQ(HTP_GetLastErrorCode(), c.code);
    if (c.status >= 0) {
      EXPECT_EQ(HTP_GetLastHttpStatus(), c.status);
    }
    for (const std::string& part : c.error) {
      if (c.wholeLine) {
        EXPECT_EQ(Unstamped(HTP_GetLastError()), part);
      } else {
        EXPECT_NE(HTP_GetLastError().find(part), std::string::npos) << HTP_GetLastError();
      }
    }
    if (c.code == 8) {
      EXPECT_TRUE(raw.empty());  // nothing of a body that grew past the limit is handed back
    }
    if (!c.traceStep.empty()) {
      // The failed step adds one line to the usual three. It comes after the request and timeout
      // lines, at index 2, and the closing line follows it.
      ASSERT_EQ(trace_.size(), 4u);
      EXPECT_EQ(trace_[2].rfind(c.traceStep, 0), 0u) << trace_[2];
    }
    if (!c.traceEnd.empty()) {
      EXPECT_EQ(trace_.back(), c.traceEnd);
    }
  }
}

TEST_F(RequestTest, SimpleSendsJsonHeadersAndDecodesReplies) {
  struct Case {
    std::string key;
    std::string bearer;
    std::string expected_authorization;
  };
  // The key in the call is used in the first place, and the stored one when the call gives none.
  // With neither, no Authorization header is sent.
  const Case cases[] = {{"", "", ""}, {"k1", "", "Bearer k1"}, {"", "stored", "Bearer stored"}};
  for (const Case& c : cases) {
    HTP_SetBearerKey(c.bearer);
    // The byte E9 is a whole character in ISO-8859-1 but not in UTF-8, so the reply comes out
    // right only if the charset of the answer is used.
    server_.Enqueue(ScriptedResponse::Text(200, "caf\xE9", "text/plain; charset=ISO-8859-1"));
    int32_t status = -1;
    std::u16string reply;
    HTP_Simple("POST", server_.Url("/s"), status, reply, "{\"q\":1}", c.key);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, u"caf\u00E9");
    const auto request = server_.LastRequest();
    // HTP_Simple adds this header itself, whereas HTP_RequestWithResult sends only the headers the
    // caller gives.
    EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.Header("Authorization"), c.expected_authorization);
    // Header() gives empty text for a missing header as well, so HasHeader is needed to show that
    // none was sent.
    EXPECT_EQ(request.HasHeader("Authorization"), !c.expected_authorization.empty());
    EXPECT_EQ(request.body, "{\"q\":1}");
  }
}

TEST_F(RequestTest, SimpleHandsBackTheErrorBody) {
  server_.Enqueue(ScriptedResponse::Json(400, "{\"error\":\"bad\"}"));
  int32_t status = -1;
  std::u16string reply;
  // The error body still comes back decoded in reply. The status given back is 0, so the 400 has
  // to be read through HTP_GetLastHttpStatus.
  HTP_Simple("POST", server_.Url("/s"), status, reply, "{}", "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reply, u"{\"error\":\"bad\"}");
  EXPECT_EQ(HTP_GetLastHttpStatus(), 400);
}

}  // namespace
}  // namespace velmaris
