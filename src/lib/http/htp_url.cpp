/*
 * Splits URLs into the parts a connection needs and converts text to and from percent-encoding and
 * hexadecimal. Of the two splitters one fills an HtpParsedUrl and drops the fragment, the other
 * returns separate values. Both accept the scheme in either case, share the host and port split,
 * and report failure through HTP_SetError and a false return. Percent-encoding works on UTF-8
 * bytes, so encoding converts from wide text first and decoding converts back last.
 */
#include "lib/http/htp_url.h"

#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"
#include "platform/http_transport.h"

namespace velmaris {
namespace {

// The first length that is refused, so the longest accepted URL has 8191 bytes.
constexpr size_t kUrlLimit = 8192;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The result -1 marks a character that is no hexadecimal digit; INT_IsHexText rejects on it and
// HTP_HexToLong stops at it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The leading decimal digits of `text`; -1 when they pass 65535 (the value would not fit a port).
long LeadingPort(std::string_view text) {
  long value = 0;
  for (char c : text) {
    // Text behind the digits is ignored, so "8080x" gives 8080. Without a leading digit the result
    // is 0, which SplitHostPort refuses.
    if (!IsDigit(c)) break;
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits cannot overflow the value.
    if (value > 65535) return -1;
  }
  return value;
}

/// Splits "host:port"; false when the port is outside 1..65535.
bool SplitHostPort(std::string_view part, uint16_t default_port, std::string& host, uint16_t& port) {
  const size_t colon = part.find(':');
  if (colon == std::string_view::npos) {
    host = std::string(part);
    port = default_port;
    return true;
  }
  host = std::string(part.substr(0, colon));
  const long value = LeadingPort(part.substr(colon + 1));
  // An empty or zero port gives 0 and one that is too large gives -1. "host:" is therefore an
  // error and does not fall back to the default port. The host has been stored by now, while port
  // is untouched.
  if (value < 1) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool INT_ParseURL(std::string_view url, HtpParsedUrl& parsed) {
  // Clears what an earlier call left. A later failure may leave some fields set, so the result
  // counts only when true is returned.
  parsed = HtpParsedUrl{};
  if (detail::TrimBlanks(url).empty()) {
    HTP_SetError("INT_ParseURL", http_error::kInvalidUrl, "URL is empty", "");
    return false;
  }
  if (url.size() >= kUrlLimit) {
    HTP_SetError("INT_ParseURL", 122, "URL too long", "");
    return false;
  }
  const size_t mark = url.find("://");
  if (mark == std::string_view::npos) {
    // Without a scheme there is nothing to connect to.
    HTP_SetError("WinHttpCrackUrl", http_error::kUnrecognizedScheme, url, "");
    return false;
  }
  const std::string scheme = detail::AsciiLower(url.substr(0, mark));
  if (scheme != "http" && scheme != "https") {
    HTP_SetError("INT_ParseURL", http_error::kUnrecognizedScheme, "Unsupported scheme: " + scheme, "");
    return false;
  }
  parsed.Secure = scheme == "https";
  const std::string_view rest = url.substr(mark + 3);
  // The host ends at the first "/", "?" or "#".
  const size_t end = rest.find_first_of("/?#");
  std::string_view host_part = rest.substr(0, end);
  std::string path;
  if (end == std::string_view::npos) {
    path = "/";
  } else if (rest[end] == '/') {
    path = std::string(rest.substr(end));
  } else {
    path = "/";
    path.append(rest.substr(end));
  }
  const size_t fragment = path.find('#');
  // A fragment is meant for the client and is not part of an HTTP request. "/a?b=1#c" becomes
  // "/a?b=1".
  if (fragment != std::string::npos) path.resize(fragment);
  if (!SplitHostPort(host_part, parsed.Secure ? 443 : 80, parsed.Host, parsed.Port)) {
    HTP_SetError("INT_ParseURL", http_error::kInvalidUrl, "Invalid port: " + std::string(host_part), "");
    return false;
  }
  if (parsed.Host.empty()) {
    HTP_SetError("INT_ParseURL", http_error::kInvalidUrl, url, "");
    return false;
  }
  parsed.Path = std::move(path);
  return true;
}

bool INT_Htp_ParseUrlSimple(std::string_view url, std::string& host, int32_t& port, std::string& path) {
  host.clear();
  path.clear();
  port = 0;
  std::string_view rest;
  const std::string upper = detail::AsciiUpper(url.substr(0, 8));
  if (upper.rfind("HTTP://", 0) == 0) {
    rest = url.substr(7);
    port = 80;
  } else if (upper.rfind("HTTPS://", 0) == 0) {
    rest = url.substr(8);
    port = 443;
  } else {
    HTP_SetError("INT_Htp_ParseUrlSimple", http_error::kInvalidUrl, "Invalid or unsupported URL scheme.", "");
    return false;
  }
  const size_t slash = rest.find('/');
  std::string_view host_part = rest.substr(0, slash);
  path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  uint16_t value = 0;
  // At this point port holds the default of the scheme and serves as the fallback; the next line
  // replaces it with the port found, or with 0.
  const bool port_ok = SplitHostPort(host_part, static_cast<uint16_t>(port), host, value);
  port = port_ok ? value : 0;
  if (host.empty() || port == 0) {
    HTP_SetError("INT_Htp_ParseUrlSimple", http_error::kInvalidUrl, "Failed to extract valid host and port from URL.",
                 "");
    return false;
  }
  return true;
}

std::string HTP_UrlWithoutQuery(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

std::string HTP_UrlEncode(std::u16string_view text) {
  const std::string bytes = HTP_WideToUtf8(text);
  if (!text.empty() && bytes.empty() && HTP_GetLastErrorCode() != 0) {
    HTP_SetError("HTP_UrlEncode", HTP_GetLastErrorCode(), "Failed convert WSTRING to UTF-8.", "");
    return {};
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The worst case, in which each byte becomes three characters.
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    // The unreserved characters of URIs. Other bytes are escaped, "/" and the blank included, so
    // this suits a single component and not a complete URL. U+00E4 gives "%C3%A4".
    const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::u16string HTP_UrlDecode(std::string_view encoded) {
  std::string bytes;
  bytes.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    // A malformed or cut-off escape is copied as it stands, so "%41%zz" becomes "A%zz". A "+"
    // stays a "+".
    if (encoded[i] == '%' && i + 2 < encoded.size() && INT_IsHexText(encoded.substr(i + 1, 2))) {
      bytes += static_cast<char>(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      i += 2;
    } else {
      bytes += encoded[i];
    }
  }
  if (bytes.empty()) return {};
  // Converted after the loop because one character may span several escapes: "%C3%A4" is a single
  // U+00E4.
  std::u16string text = HTP_Utf8ToWide(bytes);
  if (text.empty() && HTP_GetLastErrorCode() != 0) {
    HTP_SetError("HTP_UrlDecode", HTP_GetLastErrorCode(), "Failed convert decoded bytes back to WSTRING.", "");
    return {};
  }
  return text;
}

bool INT_IsHexText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

// Stops at the first character that is no hexadecimal digit, so "1Fz" gives 31 and a text without
// digits gives 0.
int32_t HTP_HexToLong(std::string_view text) {
  // Unsigned, so that bits shifted out at the top are simply lost: of more than eight digits the
  // last eight count. "FFFFFFFF" returns -1.
  uint32_t value = 0;
  for (char c : text) {
    const int digit = HexValue(c);
    if (digit < 0) break;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(value);
}

}  // namespace velmaris
