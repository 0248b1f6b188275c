#pragma once

#include <string_view>

#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"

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

}  // namespace velmaris::detail
