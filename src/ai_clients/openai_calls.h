#pragma once
// One request each to the OpenAI API: chat, responses, embeddings, image generation, image edit and the
// model list. The reply out holds the decoded body on success; empty with a last code means failure.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

void AIU_CallOpenAIChat(std::u16string_view prompt, int32_t flag, std::u16string& reply, std::string_view image,
                        std::string_view mimeType);
void AIU_CallOpenAIResponses(std::u16string_view input, int32_t flag, std::u16string& reply, std::string_view image);
void AIU_CallOpenAIEmbeddings(std::u16string_view input, int32_t flag, std::u16string& reply);
void AIU_CallOpenAIImages(std::u16string_view prompt, int32_t flag, std::u16string& reply);
void AIU_CallOpenAIImageEdit(std::string_view path, std::u16string_view prompt, std::u16string& reply,
                             std::string_view model, std::string_view size, std::string_view quality);
std::u16string AIU_ListModelsJSON();
std::u16string AIU_ListModelsJSONAlias();
std::string AIU_GetImageEditsURL();
void AIU_SetLastRawResponse(std::u16string_view text);
std::u16string AIU_GetLastRawResponse();

namespace detail {
/// POSTs a JSON body to `url` with the content type and bearer headers of the stored key; the raw body
/// goes to `raw`. The status for 200..299, else 0 (the HTTP library's error then tells why).
int32_t AiuPostJson(std::string_view url, std::string_view body, int32_t flags, std::string_view contentType,
                    std::string& raw);
}  // namespace detail

}  // namespace velmaris
