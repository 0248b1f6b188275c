/*
 * Lets callers who hold UTF-8 bytes use the wide-character JSON calls: paths and values are
 * widened on the way in, and text results are turned back into UTF-8 on the way out. Parsing is
 * the exception, since JSON_ParseA first tries to read the bytes directly and widens them only
 * when that reader declines. Parsed documents belong to the caller until W_JSON_FreeHandle, except
 * in JSON_ExtractValueA, which opens and frees its own.
 */
#include "lib/json/json_bytes.h"

#include "lib/http/htp_text.h"
#include "lib/json/json_escape.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_text.h"

namespace velmaris {

// Results go out through the library's own UTF-8 writer, which has no length limit, so a large
// value is never handed back empty.

[[gnu::hot]] JsonDocHandle JSON_ParseA(std::string_view text) {
  // When read comes back true the handle is final, even if it is 0, and no second parse is tried.
  bool read = false;
  const JsonDocHandle doc = detail::ParseUtf8Straight(text, read);
  if (read) return doc;
  // Otherwise the wide form is made in a buffer the thread keeps, so replies read one after another take no fresh
  // memory (a buffer beyond 32 MiB goes back after the read).
  detail::WideBuffer& wide = detail::ThreadState().utf8Input;
  wide.Truncate(0);
  // One UTF-16 unit per input byte is enough for valid UTF-8: a two-byte letter becomes one unit
  // and a four-byte character two. The next line cuts the unused tail.
  const size_t at = wide.Grow(text.size());
  wide.Truncate(static_cast<size_t>(detail::WriteUtf8AsWide(text, wide.data() + at) - wide.data()));
  const JsonDocHandle wideDoc = W_JSON_ParseString(wide.view());
  // Must follow the parse, which reads from this buffer through view(). 16 << 20 is 16,777,216
  // units, which at two bytes each is the 32 MiB limit above.
  wide.Clear(size_t{16} << 20);
  return wideDoc;
}

JsonDocHandle JSON_LoadFromFileA(std::string_view path) { return W_JSON_LoadFromFile(HTP_Utf8ToWide(path)); }

JsonDocHandle JSON_ParseStringAuto(std::string_view bytes) {
  if (bytes.empty()) {
    W_JSON_SetError(u"JSON_ParseStringAuto", u"Input string is empty.", kJsonBadArgument);
    return 0;
  }
  // Compared as unsigned because a plain char may be signed, and 0xFF would then read as -1 and
  // match no mark.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  std::u16string text;
  if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    text = W_JSON_StringToWString(bytes.substr(2));
  } else if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    text = HTP_Utf8ToWide(bytes.substr(2));
  } else if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    text = HTP_Utf8ToWide(bytes.substr(3));
  } else {
    // Also takes texts too short to hold a mark, such as the single byte 7.
    text = HTP_Utf8ToWide(bytes);
  }
  return W_JSON_ParseString(text);
}

// An empty result can mean a failed parse as well as an empty value.
std::string JSON_ExtractValueA(std::string_view text, std::string_view path) {
  const JsonDocHandle doc = JSON_ParseA(text);
  if (doc == 0) return "";
  const std::u16string value = W_JSON_GetValueAsString(doc, HTP_Utf8ToWide(path));
  std::string result = value.empty() ? std::string() : JSON_WideToUtf8(value);
  W_JSON_FreeHandle(doc);
  return result;
}

std::string JSON_GetStringA(JsonDocHandle handle, std::string_view path) {
  return JSON_WideToUtf8(W_JSON_GetStringByPath(handle, HTP_Utf8ToWide(path)));
}

std::string JSON_GetNumberA(JsonDocHandle handle, std::string_view path) {
  return JSON_WideToUtf8(W_JSON_GetNumberByPath(handle, HTP_Utf8ToWide(path)));
}

int32_t JSON_GetBooleanA(JsonDocHandle handle, std::string_view path) {
  return W_JSON_GetBooleanByPath(handle, HTP_Utf8ToWide(path));
}

int32_t JSON_GetTypeA(JsonDocHandle handle, std::string_view path) {
  return W_JSON_GetTypeByPath(handle, HTP_Utf8ToWide(path));
}

int32_t JSON_SetStringA(JsonDocHandle handle, std::string_view path, std::string_view value) {
  return W_JSON_ObjectSetStringByPath(handle, HTP_Utf8ToWide(path), HTP_Utf8ToWide(value));
}

int32_t JSON_SetNumberA(JsonDocHandle handle, std::string_view path, std::string_view numberText) {
  // The digits travel as text; the kJsonNumber argument is what marks them as a number.
  return W_JSON_SetValueByPath(handle, HTP_Utf8ToWide(path), HTP_Utf8ToWide(numberText), kJsonNumber);
}

int32_t JSON_SetBooleanA(JsonDocHandle handle, std::string_view path, int32_t flag) {
  return W_JSON_ObjectSetBooleanByPath(handle, HTP_Utf8ToWide(path), flag);
}

std::string JSON_GetLastErrorA() { return JSON_WideToUtf8(W_JSON_GetLastError()); }

}  // namespace velmaris
