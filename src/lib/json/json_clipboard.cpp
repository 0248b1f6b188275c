#include "lib/json/json_tables.h"

namespace velmaris::detail {

void CopyResultToClipboard(const std::u16string& text) {
  (void)text;
}

}  // namespace velmaris::detail
