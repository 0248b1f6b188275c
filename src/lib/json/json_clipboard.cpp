/*
 * Passes a JSON result text on to HTP_SetClipboard unchanged.
 */
#include "lib/http/htp_clipboard.h"
#include "lib/json/json_tables.h"

namespace velmaris::detail {

void CopyResultToClipboard(const std::u16string& text) { HTP_SetClipboard(text); }

}  // namespace velmaris::detail
