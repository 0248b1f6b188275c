// The reader's fallback input: the thread's last HTTP result.

#include "lib/http/htp_state.h"
#include "lib/json/json_parser.h"

namespace velmaris {

std::u16string INT_GetEffectiveJsonInput(const std::u16string* text) {
  // A given text is returned even when empty; only a null pointer turns to the HTTP result.
  if (text != nullptr) return *text;
  std::u16string fallback = HTP_GetWResult();
  if (fallback.empty()) {
    W_JSON_SetError(u"INT_GetEffectiveJsonInput", u"Fallback function (HTP_GetWResult) returned an empty string.",
                    kJsonBadArgument);
    return u"";
  }
  // The seven units compared are the quotation mark and the word with its colon.
  if (fallback.compare(0, 7, u"\"Error:") == 0) {
    W_JSON_SetError(u"INT_GetEffectiveJsonInput",
                    u"Fallback function (HTP_GetWResult) returned an error message string.", kJsonBadArgument);
    return u"";
  }
  return fallback;
}

JsonDocHandle W_JSON_ParseString() {
  W_JSON_SetError(u"W_JSON_ParseString", u"", 0);
  const std::u16string text = INT_GetEffectiveJsonInput(nullptr);
  // INT_GetEffectiveJsonInput has already recorded the reason, so an empty text just gives handle
  // 0.
  if (text.empty()) return 0;
  return W_JSON_ParseString(text);
}

}  // namespace velmaris
