#pragma once

#include <string>
#include <string_view>

#include "lib/http/htp_text.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"

namespace velmaris::detail {

/// A parsed JSON document that is freed when it goes out of scope; Handle() is 0 when parsing failed.
class AiuJsonDocument {
 public:
  AiuJsonDocument() = default;
  explicit AiuJsonDocument(std::u16string_view text) : handle_(W_JSON_ParseString(text)) {}
  ~AiuJsonDocument() {
    if (handle_ > 0) W_JSON_FreeHandle(handle_);
  }
  AiuJsonDocument(const AiuJsonDocument&) = delete;
  AiuJsonDocument& operator=(const AiuJsonDocument&) = delete;

  JsonDocHandle Handle() const { return handle_; }

 private:
  JsonDocHandle handle_ = 0;
};

/// The document as compact UTF-8 JSON (the 8-bit form when UTF-8 gives nothing).
inline std::string CompactJsonUtf8(JsonDocHandle handle) {
  const std::u16string json = W_JSON_ToString(handle, 0, 0);
  std::string text = HTP_WideToUtf8(json);
  if (text.empty() && !json.empty()) text = JSON_WideToAnsi(json);
  return text;
}

}  // namespace velmaris::detail
