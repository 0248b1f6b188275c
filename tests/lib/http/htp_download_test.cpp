/*
 * Downloads from a scripted loopback server into files of the test's folder and checks the status,
 * the file content and the error record. Each test queues its answer before it makes the request,
 * because the call blocks until the transfer is over. Together they fix when the target file is
 * touched: not for an error status, emptied or extended for a success, and left with the partial
 * data when the body breaks off.
 */
#include <chrono>
#include <thread>

#include "http_test_support.h"
#include "support/loopback_http_server.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;
using testing_support::LoopbackHttpServer;
using testing_support::ScriptedResponse;

class DownloadTest : public HttpTest {
 protected:
  LoopbackHttpServer server_;
};

TEST_F(DownloadTest, WritesLargeBodyExactly) {
  // The bytes run through all 256 values again and again, so a stop at NUL or a translation of
  // line ends would change the file.
  std::string body(200000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 256);
  server_.Enqueue(ScriptedResponse::Text(200, body, "application/octet-stream"));
  const std::string out = PathOf("file.bin");
  EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server_.Url("/f"), out, "", {}, 0, -1, 0), 200);
  EXPECT_EQ(ReadFile(out), body);
}

TEST_F(DownloadTest, AppendOrReplace) {
  struct Case {
    int32_t append;
    std::string expected;
  };
  // Only 1 appends. 7 replaces just as 0 does, so the flag is not a plain test for non-zero.
  const Case cases[] = {{1, "old+new"}, {0, "new"}, {7, "new"}};
  for (const Case& c : cases) {
    const std::string out = WriteFile("target.txt", "old+");
    server_.Enqueue(ScriptedResponse::Text(200, "new"));
    EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server_.Url("/f"), out, "", {}, 0, -1, c.append), 200);
    EXPECT_EQ(ReadFile(out), c.expected);
  }
}

TEST_F(DownloadTest, ReplacedFileIsEmptiedOnceTheHeadArrives) {
  const std::string out = WriteFile("target.txt", "old content");
  ScriptedResponse slow = ScriptedResponse::Text(200, "new body");
  // The head goes out at once and the body 1500 ms later. The observer reads at 700 ms, between
  // the two.
  slow.body_delay = std::chrono::milliseconds(1500);
  server_.Enqueue(slow);
  std::string seen_meanwhile = "unset";
  std::thread observer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    seen_meanwhile = ReadFile(out);
  });
  EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server_.Url("/f"), out, "", {}, 0, -1, 0), 200);
  // The thread writes seen_meanwhile without a lock, so it must have ended before the value is
  // read.
  observer.join();
  EXPECT_EQ(seen_meanwhile, "");
  EXPECT_EQ(ReadFile(out), "new body");
}

TEST_F(DownloadTest, BrokenBodyKeepsWhatArrived) {
  const std::string out = PathOf("partial.txt");
  ScriptedResponse cut = ScriptedResponse::Text(200, "first part");
  // The head promises 100 bytes but only the 10 of "first part" come before the connection closes.
  cut.headers.emplace_back("Content-Length", "100");
  cut.headers.emplace_back("Connection", "close");
  server_.Enqueue(cut);
  EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server_.Url("/f"), out, "", {}, 0, -1, 0), 0);
  EXPECT_EQ(ReadFile(out), "first part");
  EXPECT_EQ(HTP_GetLastErrorCode(), 12030);
  // For a failed read the URL slot of the record holds the output path, not the address.
  EXPECT_NE(HTP_GetLastError().find("WinHttpReadData (URL: " + out.substr(0, 40)), std::string::npos);
}

TEST_F(DownloadTest, ErrorStatusLeavesFileAndRecordsDecodedBody) {
  const std::string out = WriteFile("target.txt", "old");
  server_.Enqueue(ScriptedResponse::Text(404, "no such \xC3\xA4"));
  const std::string url = server_.Url("/gone");
  EXPECT_EQ(HTP_RequestAndSaveToFile("GET", url, out, "", {}, 0, -1, 0), 404);
  EXPECT_EQ(ReadFile(out), "old");
  EXPECT_EQ(Unstamped(HTP_GetLastError()), "HTP_RequestAndSaveToFile (URL: " + url +
                                                ") (Type: GET Status Error: no such \xC3\xA4): Error ( 404): HTTP status code 404");
}

TEST_F(DownloadTest, SendsBodyAndIgnoresHeadFlag) {
  server_.Enqueue(ScriptedResponse::Text(200, "ok"));
  const HtpHeaderList headers = {MakeHtpHeader(u"X-Token", u"t")};
  // Unlike HTP_RequestWithResult, which sends a GET without its body, the download sends "query"
  // along with the GET.
  EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server_.Url("/f"), PathOf("o"), "query", headers, kHtpFlagHead, -1, 0),
            200);
  const auto request = server_.LastRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.body, "query");
  EXPECT_EQ(request.Header("X-Token"), "t");
}

TEST_F(DownloadTest, RefusalsBeforeConnecting) {
  struct Case {
    const char* verb;
    std::string url;
    std::string path;
    int32_t code;
    const char* context;
  };
  // Blanks alone count as empty for both the URL and the path.
  const Case cases[] = {{"GET", " ", "o", 12005, "URL is empty"},
                        {"GET", server_.Url("/"), "  ", 87, "Output file path is empty"},
                        {"FETCH", server_.Url("/"), "o", 12006, "Invalid Request Type"}};
  for (const Case& c : cases) {
    EXPECT_EQ(HTP_RequestAndSaveToFile(c.verb, c.url, c.path, "", {}, 0, -1, 0), 0);
    EXPECT_EQ(HTP_GetLastErrorCode(), c.code);
    EXPECT_NE(HTP_GetLastError().find(std::string("HTP_RequestAndSaveToFile (URL: ") + c.context + ") (Type: " +
                                      c.verb + ")"),
              std::string::npos);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(DownloadTest, UnwritableTargetFailsAfterTheAnswer) {
  server_.Enqueue(ScriptedResponse::Text(200, "data"));
  // The folder does not exist, so the result is 0 although the server answered 200.
  const std::string out = PathOf("nowhere/file.txt");
  EXPECT_EQ(HTP_RequestAndSaveToFile("GET", server_.Url("/f"), out, "", {}, 0, -1, 1), 0);
  EXPECT_EQ(HTP_GetLastErrorCode(), 76);
  EXPECT_NE(HTP_GetLastError().find("INT_ReceiveResponseToFile (File I/O)"), std::string::npos);
}

}  // namespace
}  // namespace velmaris
