/*
 * Checks how URLs are split, refused, encoded and decoded, along with the hex helpers. Two
 * splitters are covered: INT_ParseURL fills an HtpParsedUrl, while INT_Htp_ParseUrlSimple writes
 * to separate variables. Both return false on bad input and leave the reason in the thread's last
 * error, which the tests read right after the call, before another call can replace it.
 */
#include "http_test_support.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;

using UrlTest = HttpTest;

TEST_F(UrlTest, ParsesSchemeHostPortAndPath) {
  struct Case {
    std::string url;
    bool secure;
    std::string host;
    uint16_t port;
    std::string path;
  };
  // The scheme is matched without regard to case, but the host keeps its spelling. The path starts
  // at the first slash or question mark, so a slash inside a query does not end the host; a
  // missing path becomes "/". Fragments are dropped.
  const Case cases[] = {
      {"https://api.example.com", true, "api.example.com", 443, "/"},
      {"http://host:8080/v1/models?limit=5", false, "host", 8080, "/v1/models?limit=5"},
      {"HTTP://Host.Example?q=1", false, "Host.Example", 80, "/?q=1"},
      {"http://host?q=1/x", false, "host", 80, "/?q=1/x"},
      {"http://host#frag", false, "host", 80, "/"},
      {"http://host:65535/a#frag", false, "host", 65535, "/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    HtpParsedUrl parsed;
    // Stops here on failure, since the fields below are only worth comparing after a successful
    // parse.
    ASSERT_TRUE(INT_ParseURL(c.url, parsed));
    EXPECT_EQ(parsed.Secure, c.secure);
    EXPECT_EQ(parsed.Host, c.host);
    EXPECT_EQ(parsed.Port, c.port);
    EXPECT_EQ(parsed.Path, c.path);
  }
}

TEST_F(UrlTest, RefusesBadUrlsWithTheirCodes) {
  struct Case {
    std::string url;
    int32_t code;
    std::string line;
  };
  // Ports must lie in 1 to 65535, and a number too big for 32 bits is refused instead of wrapping
  // into range. A URL with no scheme at all is reported under the name WinHttpCrackUrl, an
  // unsupported one under INT_ParseURL. The last case has 7 + 8185 = 8192 characters, one too
  // many.
  const Case cases[] = {
      {"  ", 12005, "INT_ParseURL (URL: URL is empty): Error ( 12005): Invalid URL format"},
      {"ftp://host/file", 12006, "INT_ParseURL (URL: Unsupported scheme: ftp): Error ( 12006): URL scheme not recognized"},
      {"http://host:/x", 12005, "INT_ParseURL (URL: Invalid port: host:): Error ( 12005): Invalid URL format"},
      {"http://host:0/x", 12005, "INT_ParseURL (URL: Invalid port: host:0): Error ( 12005): Invalid URL format"},
      {"http://host:65536/x", 12005, "INT_ParseURL (URL: Invalid port: host:65536): Error ( 12005): Invalid URL format"},
      {"http://host:99999999999/x", 12005,
       "INT_ParseURL (URL: Invalid port: host:99999999999): Error ( 12005): Invalid URL format"},
      {"host/path", 12006, "WinHttpCrackUrl (URL: host/path): Error ( 12006): URL scheme not recognized"},
      {"http://" + std::string(8185, 'a'), 122, "INT_ParseURL (URL: URL too long): Error ( 122): Insufficient buffer"},
  };
  for (const Case& c : cases) {
    // Shortened so that the 8192-character case does not flood a failure message.
    SCOPED_TRACE(c.url.substr(0, 40));
    HtpParsedUrl parsed;
    EXPECT_FALSE(INT_ParseURL(c.url, parsed));
    EXPECT_EQ(HTP_GetLastErrorCode(), c.code);
    EXPECT_EQ(Unstamped(HTP_GetLastError()), c.line);
  }
  HtpParsedUrl parsed;
  EXPECT_TRUE(INT_ParseURL("http://h/" + std::string(8182, 'a'), parsed));  // 8191 characters
  EXPECT_EQ(parsed.Path.size(), 8183u);
}

TEST_F(UrlTest, SimpleSplitterRecordsItsFailures) {
  std::string host, path;
  int32_t port = 0;
  // The query stays part of the path, and https supplies port 443 when none is written.
  EXPECT_TRUE(INT_Htp_ParseUrlSimple("https://h.example/p?q", host, port, path));
  EXPECT_EQ(host, "h.example");
  EXPECT_EQ(port, 443);
  EXPECT_EQ(path, "/p?q");
  EXPECT_TRUE(INT_Htp_ParseUrlSimple("http://h:81", host, port, path));
  EXPECT_EQ(port, 81);
  EXPECT_EQ(path, "/");
  EXPECT_FALSE(INT_Htp_ParseUrlSimple("gopher://h", host, port, path));
  EXPECT_NE(HTP_GetLastError().find("Invalid or unsupported URL scheme."), std::string::npos);
  // A port alone is not enough: an empty host is refused.
  EXPECT_FALSE(INT_Htp_ParseUrlSimple("http://:80/x", host, port, path));
  EXPECT_NE(HTP_GetLastError().find("Failed to extract valid host and port from URL."), std::string::npos);
  EXPECT_NE(HTP_GetLastErrorCode(), 0);
}

TEST_F(UrlTest, PercentEncodingRoundTrips) {
  // Text is turned into UTF-8 first, so one character can give two escapes. A space becomes %20,
  // never a plus sign.
  EXPECT_EQ(HTP_UrlEncode(u"a b/\u00E4-._~Z9"), "a%20b%2F%C3%A4-._~Z9");
  EXPECT_EQ(HTP_UrlDecode("a%20b%2F%C3%A4-._~Z9"), u"a b/\u00E4-._~Z9");
  // An incomplete or non-hex escape is passed through unchanged, and a plus sign is not read as a
  // space.
  EXPECT_EQ(HTP_UrlDecode("100%"), u"100%");
  EXPECT_EQ(HTP_UrlDecode("%4"), u"%4");
  EXPECT_EQ(HTP_UrlDecode("%zz+1"), u"%zz+1");
  EXPECT_EQ(HTP_UrlDecode(""), u"");
  // The cut is at the first question mark, so a later one goes with the query.
  EXPECT_EQ(HTP_UrlWithoutQuery("http://h/p?x=1?y"), "http://h/p");
  EXPECT_EQ(HTP_UrlWithoutQuery("http://h/p"), "http://h/p");
}

TEST_F(UrlTest, HexHelpers) {
  // Reading stops at the first character that is not a hex digit: "1a" gives 1 * 16 + 10 = 26, and
  // "x1" gives 0. The result alone can't tell bad input from zero; INT_IsHexText can.
  EXPECT_EQ(HTP_HexToLong("1aG"), 26);
  EXPECT_EQ(HTP_HexToLong(""), 0);
  EXPECT_EQ(HTP_HexToLong("x1"), 0);
  EXPECT_EQ(HTP_HexToLong("1FFFFFFFF"), -1);  // wraps at 32 bits
  EXPECT_TRUE(INT_IsHexText("09afAF"));
  EXPECT_FALSE(INT_IsHexText(""));
  EXPECT_FALSE(INT_IsHexText("0g"));
}

}  // namespace
}  // namespace velmaris
