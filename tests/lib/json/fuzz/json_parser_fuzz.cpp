// libFuzzer target for the JSON reader: any bytes, read as UTF-8 and as raw UTF-16LE, must either be
// refused with an error or give a document whose compact text reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/json/json_escape.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"

// The fuzz build leaves the HTTP library out; the copy-to-clipboard flag stays off here.
void velmaris::detail::CopyResultToClipboard(const std::u16string&) {}

namespace {

using namespace velmaris;

void Check(bool condition) {
  if (!condition) std::abort();
}

void RoundTrip(const std::u16string& text) {
  JsonDocHandle doc = W_JSON_ParseString(text);
  if (doc == 0) {
    Check(W_JSON_GetLastErrorCode() != 0);
    return;
  }
  const std::u16string compact = W_JSON_ToString(doc, 0, 0);
  Check(!compact.empty());
  W_JSON_ToString(doc, 1, 2);
  JsonDocHandle again = W_JSON_ParseString(compact);
  Check(again != 0);
  Check(W_JSON_ToString(again, 0, 0) == compact);
  W_JSON_FreeHandle(again);
  W_JSON_FreeHandle(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    W_JSON_Initialize();
    return true;
  }();
  (void)started;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RoundTrip(JSON_Utf8ToWide(bytes));
  if (size % 2 == 0) RoundTrip(W_JSON_StringToWString(bytes));
  // Everything a document held goes back to the free list.
  const auto& t = detail::Tables();
  Check(t.nodeCount == static_cast<int32_t>(t.nodeFree.size()));
  return 0;
}
