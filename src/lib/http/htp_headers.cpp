#include "lib/http/htp_headers.h"

#include <array>
#include <map>
#include <mutex>

#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

constexpr std::array<const char*, 21> kUserAgents{
    "DIZ_Uru/2.0 (Windows; Velmaris)",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 Firefox/120.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15",
    "Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X) AppleWebKit/605.1.15",
    "Mozilla/5.0 (Android 13; Mobile; rv:120.0) Gecko/120.0 Firefox/120.0",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (compatible; Bingbot/2.0; +http://www.bing.com/bingbot.htm)",
    "curl/8.0.1",
    "Wget/1.21.3",
    "PostmanRuntime/7.35.0",
    "python-requests/2.31.0",
    "Node.js/20.0.0",
    "Java/17.0.0",
    "Go-http-client/1.1",
    "Rust/1.70.0",
    "HTTPie/3.2.0",
    "Insomnia/2023.5",
    "VelmarisRobot/1.0 (+https://velmaris.invalid/robot)",
};

std::u16string Cut(std::u16string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

std::u16string UpperName(std::u16string_view name) {
  std::u16string out = detail::TrimBlanks(name);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

struct RequestSlot {
  bool InUse = false;
  std::vector<HtpHeader> Headers;
};

/// Request slots; guarded by the library lock. Nothing opens a slot yet.
std::map<int32_t, RequestSlot>& RequestSlots() {
  static std::map<int32_t, RequestSlot> slots;
  return slots;
}

}  // namespace

HtpHeader MakeHtpHeader(std::u16string_view name, std::u16string_view value) {
  return HtpHeader{Cut(std::u16string(name), kHtpHeaderNameLimit), Cut(std::u16string(value), kHtpHeaderValueLimit)};
}

std::u16string INT_UserAgentText(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(kUserAgents.size())) index = 0;
  return HTP_Utf8ToWide(kUserAgents[static_cast<size_t>(index)]);
}

void HTP_BuildJsonHeaders(HtpHeaderList& headers, std::string_view key, std::string_view contentType) {
  std::string type = detail::TrimBlanks(contentType);
  if (type.empty()) type = "application/json";
  const std::string trimmed_key = detail::TrimBlanks(key);
  headers.clear();
  headers.push_back(MakeHtpHeader(u"Content-Type", HTP_Utf8ToWide(type)));
  if (!trimmed_key.empty()) headers.push_back(MakeHtpHeader(u"Authorization", HTP_Utf8ToWide("Bearer " + trimmed_key)));
}

void HTP_MergeHeaders(const HtpHeaderList& base, const HtpHeaderList& extra, HtpHeaderList& merged) {
  HtpHeaderList out;
  out.reserve(base.size() + extra.size());
  for (const HtpHeader& header : extra) out.push_back(header);
  std::vector<std::u16string> seen;
  for (const HtpHeader& header : out) seen.push_back(UpperName(header.Name));
  for (const HtpHeader& header : base) {
    const std::u16string name = UpperName(header.Name);
    bool present = false;
    for (const std::u16string& other : seen) present = present || other == name;
    if (present) continue;
    out.push_back(header);
    seen.push_back(name);
  }
  merged = std::move(out);
}

bool INT_ParseKeyValuePairs(std::string_view text, HtpHeaderList* headers, HtpFormFieldList* fields) {
  if (headers != nullptr) headers->clear();
  if (fields != nullptr) fields->clear();
  if (detail::TrimBlanks(text).empty()) return true;
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    const size_t star = text.find('*', start);
    segments.push_back(text.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (headers != nullptr) headers->resize(segments.size());
  if (fields != nullptr) fields->resize(segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string segment = detail::TrimBlanks(segments[i]);
    const size_t equals = segment.find('=');
    std::string message;
    if (equals == std::string::npos) {
      message = "Malformed pair (no '='): " + segment;
    } else if (detail::TrimBlanks(std::string_view(segment).substr(0, equals)).empty()) {
      message = "Empty key in pair: " + segment;
    }
    if (!message.empty()) {
      HTP_SetError("INT_ParseKeyValuePairs", 87, message, "");
      return false;
    }
    const std::string name = detail::TrimBlanks(std::string_view(segment).substr(0, equals));
    const std::string value = detail::TrimBlanks(std::string_view(segment).substr(equals + 1));
    if (headers != nullptr) (*headers)[i] = MakeHtpHeader(HTP_Utf8ToWide(name), HTP_Utf8ToWide(value));
    if (fields != nullptr) {
      (*fields)[i] = HtpFormField{name.substr(0, kHtpFieldNameLimit), value.substr(0, kHtpFieldValueLimit)};
    }
  }
  return true;
}

void HTP_CopyHeaders(const HtpHeaderList& source, HtpHeaderList& copy) { copy = source; }

std::string HTP_LookupPairValue(const std::vector<std::string>& keys, const std::vector<std::string>& values,
                                std::string_view key) {
  const std::string wanted = detail::AsciiUpper(key);
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    if (detail::AsciiUpper(keys[i]) == wanted) return values[i];
  }
  return {};
}

void HTP_AllocHeaderBuffer(int32_t slot, std::u16string_view name, std::u16string_view value) {
  INT_EnsureInitialized();
  if (slot < 1) return;
  std::mutex* lock = detail::HtpLibraryLock();
  if (lock == nullptr) return;
  std::lock_guard<std::mutex> guard(*lock);
  auto found = RequestSlots().find(slot);
  if (found == RequestSlots().end() || !found->second.InUse) return;
  found->second.Headers.push_back(MakeHtpHeader(name, value));
}

}  // namespace velmaris
