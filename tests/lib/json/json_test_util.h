#pragma once
// Helpers shared by the JSON library tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_tables.h"
#include "lib/json/json_text.h"

namespace velmaris::testing {

inline std::string Utf8(std::u16string_view text) { return JSON_WideToUtf8(text); }
inline std::u16string Wide(std::string_view utf8) { return JSON_Utf8ToWide(utf8); }

/// The last error text without its "[date time] " stamp, as UTF-8.
inline std::string ErrorWithoutStamp() {
  std::string text = Utf8(W_JSON_GetLastError());
  size_t cut = text.find("] [JSON:");
  return cut == std::string::npos ? text : text.substr(cut + 2);
}

/// Live nodes in the table (ids handed out minus ids waiting on the free list).
inline int32_t NodesInUse() {
  const auto& t = detail::Tables();
  return t.nodeCount - static_cast<int32_t>(t.nodeFree.size());
}

/// Parses UTF-8 JSON text.
inline JsonDocHandle Parse(std::string_view utf8) { return W_JSON_ParseString(Wide(utf8)); }

/// The compact text of a document as UTF-8.
inline std::string Compact(JsonDocHandle doc) { return Utf8(W_JSON_ToString(doc, 0, 0)); }

/// Every test starts from freshly initialised tables.
class JsonTest : public ::testing::Test {
 protected:
  void SetUp() override { W_JSON_Initialize(); }
  void TearDown() override { W_JSON_Reset(); }
};

}  // namespace velmaris::testing
