/*
 * Uploads files as multipart forms to a loopback server and compares the recorded request bodies
 * byte for byte. There are two ways to upload, one with the whole form in memory and one that
 * streams the file, and both must produce what HTP_BuildMultipartBody_Full builds for the same
 * boundary. Because the boundary changes with each request, a test first reads it from the
 * recorded Content-Type and then builds the expected body. The two differ in how they report an
 * error status, which callers must keep in mind.
 */
#include <set>

#include "http_test_support.h"
#include "support/endpoint_replies.h"
#include "support/loopback_http_server.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;
using testing_support::LoopbackHttpServer;
using testing_support::ScriptedResponse;

class MultipartTest : public HttpTest {
 protected:
  /// The boundary announced in the recorded request.
  std::string AnnouncedBoundary() const {
    const std::string type = server_.LastRequest().Header("Content-Type");
    const std::string marker = "multipart/form-data; boundary=";
    // Another media type gives an empty string, so a test that expects a boundary fails on its
    // length.
    return type.rfind(marker, 0) == 0 ? type.substr(marker.size()) : std::string();
  }
  LoopbackHttpServer server_;
};

TEST_F(MultipartTest, BodyIsByteExact) {
  // The length of 8 keeps the NUL in the content. The file ends with its own CR LF, which must
  // stay in addition to the one before the next boundary.
  const std::string file = WriteFile("a.wav", std::string("RIFF\0\x01\r\n", 8));
  server_.Enqueue(ScriptedResponse::Text(200, "transcript"));
  // Names and values are trimmed. An empty value still makes a part, but a field with a blank name
  // is left out.
  const HtpFormFieldList fields = {{"  model  ", " whisper-1 "}, {"language", ""}, {"   ", "skipped"}};
  std::string reply;
  EXPECT_EQ(HTP_UploadMultipartForm("POST", server_.Url("/audio"), file, "", fields, reply, {}, 0, -1), 200);
  EXPECT_EQ(reply, "transcript");
  const std::string b = AnnouncedBoundary();
  // The 22 fixed characters are followed by 16 that change from one boundary to the next.
  ASSERT_EQ(b.size(), 38u);
  EXPECT_EQ(b.substr(0, 22), "----WebKitFormBoundary");
  // Two dashes go before the boundary of each part, and two more after the last one close the
  // form. The file part comes after the fields, under the name "file" because the call gave none.
  const std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n" +
                               "--" + b + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\n\r\n" + "--" + b +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n" +
                               "Content-Type: audio/wav\r\n\r\n" + std::string("RIFF\0\x01\r\n", 8) + "\r\n--" + b +
                               "--\r\n";
  const auto request = server_.LastRequest();
  EXPECT_EQ(request.body, expected);
  EXPECT_EQ(request.Header("Expect"), "100-continue");
  EXPECT_EQ(request.method, "POST");
}

TEST_F(MultipartTest, StreamedUploadSendsTheSameBytes) {
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  const std::string file = WriteFile("pic.JPE", content);
  const HtpFormFieldList fields = {{"purpose", "vision"}};
  server_.Enqueue(ScriptedResponse::Text(201, "stored"));
  std::string reply;
  EXPECT_EQ(HTP_UploadFile("PUT", server_.Url("/up"), file, fields, {}, 0, -1, reply), 201);
  EXPECT_EQ(reply, "stored");
  const auto streamed = server_.LastRequest();
  const std::string b = AnnouncedBoundary();
  std::string full;
  // The builder gets the boundary the upload announced; with one of its own the two bodies could
  // never be equal.
  ASSERT_TRUE(HTP_BuildMultipartBody_Full(b, file, fields, full, "file", ""));
  EXPECT_EQ(streamed.body, full);
  EXPECT_EQ(streamed.method, "PUT");
  EXPECT_NE(full.find("filename=\"pic.JPE\"\r\nContent-Type: image/jpeg\r\n"), std::string::npos);
}

TEST_F(MultipartTest, BothUploadsSendTheirBodyAgainAfter307And308) {
  std::string content(150000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  const std::string file = WriteFile("clip.mp3", content);
  const HtpFormFieldList fields = {{"model", "whisper-1"}};
  for (int code : {307, 308}) {
    SCOPED_TRACE(code);
    // The handler answers by path, so it serves any number of uploads: "/old" points to "/new",
    // and "/new" accepts.
    server_.SetHandler([this, code](const testing_support::RecordedRequest& request) {
      if (request.Path() == "/old") return ScriptedResponse::Redirect(code, server_.Url("/new"));
      return ScriptedResponse::Text(200, "stored");
    });
    for (const char* verb : {"POST", "PUT"}) {
      SCOPED_TRACE(verb);
      // The server's record keeps growing through both loops, so each round counts from where it
      // began.
      const size_t before = server_.RequestCount();
      std::string reply;
      EXPECT_EQ(HTP_UploadMultipartForm(verb, server_.Url("/old"), file, "", fields, reply, {}, 0, -1), 200);
      EXPECT_EQ(reply, "stored");
      EXPECT_EQ(HTP_UploadFile(verb, server_.Url("/old"), file, fields, {}, 0, -1, reply), 200);
      EXPECT_EQ(reply, "stored");
      const auto requests = server_.Requests();
      // Two uploads with two requests each, first to "/old" and then to "/new".
      ASSERT_EQ(requests.size(), before + 4);
      // Starting at before + 1 and going in steps of 2 picks the redirected requests: the second
      // and the fourth.
      for (size_t i = before + 1; i < requests.size(); i += 2) {
        const auto& moved = requests[i];
        EXPECT_EQ(moved.Path(), "/new");
        EXPECT_EQ(moved.method, verb);
        const std::string type = moved.Header("Content-Type");
        // The boundary is everything after the "=" in the Content-Type. It is read from each
        // redirected request, since the two uploads use different ones.
        const std::string b = type.substr(type.find('=') + 1);
        std::string full;
        ASSERT_TRUE(HTP_BuildMultipartBody_Full(b, file, fields, full, "file", ""));
        EXPECT_EQ(moved.body, full);
      }
    }
  }
}

TEST_F(MultipartTest, MediaTypeChoice) {
  struct Case {
    const char* file;
    const char* given;
    const char* expected;
  };
  // A given type wins over the extension and is trimmed and put in lower case. Without one the
  // extension decides, and .txt gets the general type here.
  const Case cases[] = {{"x.JPE", "", "image/jpeg"},
                        {"x.m4a", "", "audio/mp4"},
                        {"x.txt", "", "application/octet-stream"},
                        {"x.bin", " Audio/FLAC ", "audio/flac"}};
  for (const Case& c : cases) {
    std::string preamble, head;
    // With no fields the preamble stays empty. The head ends with the blank line after which the
    // file's bytes follow.
    ASSERT_TRUE(HTP_BuildMultipartBody_Streamed("B", WriteFile(c.file, "x"), {}, preamble, head, "f", c.given));
    EXPECT_EQ(preamble, "");
    EXPECT_EQ(head, std::string("--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"") + c.file +
                        "\"\r\nContent-Type: " + c.expected + "\r\n\r\n");
  }
}

TEST_F(MultipartTest, NamesCannotBreakOutOfTheirQuotes) {
  const std::string file = WriteFile("we\"ird\r\nname.txt", "x");
  // A bare quote would end the quoted name, and a CR LF would start a new header line in the part.
  // They are sent as %22, %0D and %0A instead.
  const HtpFormFieldList fields = {{"a\"b\r\nc", "v"}};
  std::string body;
  ASSERT_TRUE(HTP_BuildMultipartBody_Full("B", file, fields, body, "f\"ile", ""));
  EXPECT_NE(body.find("name=\"a%22b%0D%0Ac\"\r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"f%22ile\"; filename=\"we%22ird%0D%0Aname.txt\"\r\n"), std::string::npos);
}

TEST_F(MultipartTest, CallerHeadersReplaceOwnOnes) {
  const std::string file = WriteFile("a.png", "png");
  server_.Enqueue(ScriptedResponse::Text(200, ""));
  // The lower-case "content-type" still replaces the upload's own header, so the boundary is no
  // longer announced to the server.
  const HtpHeaderList extra = {MakeHtpHeader(u"content-type", u"application/x-custom"),
                               MakeHtpHeader(u"Authorization", u"Bearer k")};
  std::string reply;
  EXPECT_EQ(HTP_UploadMultipartForm("FETCH", server_.Url("/u"), file, "image", {}, reply, extra, 0, -1), 200);
  const auto request = server_.LastRequest();
  EXPECT_EQ(request.method, "GET");  // uploads do not check the verb
  EXPECT_EQ(request.Header("Content-Type"), "application/x-custom");
  EXPECT_EQ(request.Header("Authorization"), "Bearer k");
}

TEST_F(MultipartTest, ErrorStatusIsReturnedByTheFormAndZeroByTheStream) {
  const std::string file = WriteFile("a.wav", "");
  const std::string url = server_.Url("/u");
  server_.Enqueue(ScriptedResponse::Json(400, "{\"error\":\"bad audio\"}"));
  std::string reply;
  // The form upload returns the 400 itself, with the answer's body in reply and in the error
  // record.
  EXPECT_EQ(HTP_UploadMultipartForm("POST", url, file, "file", {}, reply, {}, 0, -1), 400);
  EXPECT_EQ(reply, "{\"error\":\"bad audio\"}");
  EXPECT_EQ(Unstamped(HTP_GetLastError()),
            "HTP_UploadMultipartForm (URL: " + url +
                ") (Type: HTTP Status Error. Response Body: {\"error\":\"bad audio\"}): Error ( 400): HTTP status code 400");
  // An empty file still makes a file part.
  EXPECT_NE(server_.LastRequest().body.find("filename=\"a.wav\"\r\nContent-Type: audio/wav\r\n\r\n\r\n--"),
            std::string::npos);

  server_.Enqueue(ScriptedResponse::Json(400, "{}"));
  // The streamed upload returns 0 for the same status. The body is still handed back, but the code
  // 400 must be read from the error record.
  EXPECT_EQ(HTP_UploadFile("POST", url, file, {}, {}, 0, -1, reply), 0);
  EXPECT_EQ(reply, "{}");
  EXPECT_EQ(Unstamped(HTP_GetLastError()),
            "HTP_UploadFile (URL: HTTP Error Status 400) (Type: POST): Error ( 400): HTTP status code 400");
}

TEST_F(MultipartTest, AStreamedUploadRecordsTheStepThatFailed) {
  const std::string file = WriteFile("a.wav", "RIFF");
  std::string reply;
  // Nothing listens: the upload never gets past its start, and no file chunk was written.
  const int port = testing_support::UnusedLoopbackPort();
  EXPECT_EQ(HTP_UploadFile("POST", "http://127.0.0.1:" + std::to_string(port) + "/u", file, {}, {}, 0, -1, reply), 0);
  const std::string line = Unstamped(HTP_GetLastError());
  // Position 0 is required, so the text must be the recorded step and not part of a later detail.
  EXPECT_EQ(line.rfind("WinHttpSendRequest (Chunked Start)", 0), 0u) << line;
  EXPECT_NE(line.find("Error ( 12029): Cannot connect to server"), std::string::npos) << line;
}

TEST_F(MultipartTest, MissingFileFailsBeforeConnecting) {
  const std::string missing = PathOf("gone.wav");
  std::string reply;
  EXPECT_EQ(HTP_UploadMultipartForm("POST", server_.Url("/u"), missing, "", {}, reply, {}, 0, -1), 0);
  // The whole line is compared, so a path longer than 65 characters is expected to be cut there; a
  // shorter one stays as it is.
  EXPECT_EQ(Unstamped(HTP_GetLastError()), "HTP_UploadMultipartForm (URL: File not found: " + missing.substr(0, 65) +
                                               "): Error ( 53): The network path was not found.");
  EXPECT_EQ(HTP_UploadFile("POST", server_.Url("/u"), missing, {}, {}, 0, -1, reply), 0);
  EXPECT_EQ(HTP_GetLastErrorCode(), 53);
  // URL and file are both bad here, and 12005 instead of 53 shows that the URL is checked first.
  EXPECT_EQ(HTP_UploadMultipartForm("POST", " ", missing, "", {}, reply, {}, 0, -1), 0);
  EXPECT_EQ(HTP_GetLastErrorCode(), 12005);
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(MultipartTest, BoundariesDiffer) {
  std::set<std::string> seen;
  // A set drops repeated values, so a size of 20 means that no two boundaries were equal.
  for (int i = 0; i < 20; ++i) seen.insert(INT_NewBoundary());
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace velmaris
