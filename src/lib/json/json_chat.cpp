/*
 * Reads the usual fields of a chat-completion reply by fixed paths. The text readers hand the
 * whole reply to the one-call functions, which parse it anew for each call, while
 * JSON_ChatReplyUsage parses once and takes its three counts from that one document.
 */
#include "lib/json/json_chat.h"

#include "lib/json/json_arrays.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_paths.h"

namespace velmaris {

std::u16string JSON_ChatReplyContent(std::u16string_view reply) {
  return W_JSON_QuickGetString(reply, u"choices[0].message.content");
}

int32_t JSON_ChatReplyAllContents(std::u16string_view reply, std::vector<std::u16string>& contents) {
  return W_JSON_ExtractArrayAllStrings(reply, u"choices", u"message.content", contents);
}

std::u16string JSON_ChatReplyFinishReason(std::u16string_view reply) {
  return W_JSON_QuickGetString(reply, u"choices[0].finish_reason");
}

int32_t JSON_ChatReplyUsage(std::u16string_view reply, int32_t& promptTokens, int32_t& completionTokens,
                            int32_t& totalTokens) {
  // Zeroed before parsing, so a reply that fails to parse leaves no old counts behind.
  promptTokens = completionTokens = totalTokens = 0;
  const JsonDocHandle doc = W_JSON_ParseString(reply);
  if (doc == 0) return -1;
  const struct {
    const char16_t* path;
    int32_t* out;
  } fields[] = {{u"usage.prompt_tokens", &promptTokens},
                {u"usage.completion_tokens", &completionTokens},
                {u"usage.total_tokens", &totalTokens}};
  int read = 0;
  for (const auto& field : fields) {
    const std::u16string text = W_JSON_GetNumberByPath(doc, field.path);
    // Checked before W_JSON_GetTypeByPath runs, so the code still belongs to this read.
    if (W_JSON_GetLastErrorCode() != 0) break;
    // A number token is the number it is (1e3 is 1000); a text or a boolean is read as its text.
    *field.out = W_JSON_GetTypeByPath(doc, field.path) == kJsonNumber ? detail::RoundedJsonNumber(text)
                                                                        : detail::RoundedNumberText(text);
    ++read;
  }
  W_JSON_FreeHandle(doc);
  if (read == 3) return 0;
  // All or nothing: if the third read fails, read is 2 and the two counts already stored are
  // wiped.
  promptTokens = completionTokens = totalTokens = 0;
  return -1;
}

}  // namespace velmaris
