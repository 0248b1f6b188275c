#pragma once
// Media from the OpenAI API: image URLs, image files from a generation or an edit, and speech files.
// Files are replaced through a temporary sibling, so a failed write keeps the old file.

#include <string>
#include <string_view>

namespace velmaris {

std::u16string AIU_GenerateImageUrl(std::u16string_view prompt);
std::u16string AIU_GenerateImageUrlEx(std::u16string_view prompt, std::string_view model, std::string_view size,
                                      std::string_view quality);
std::string AIU_GenerateImageToFile(std::u16string_view prompt, std::string_view path);
std::string AIU_GenerateImageToFileEx(std::u16string_view prompt, std::string_view path, std::string_view model,
                                      std::string_view size, std::string_view quality, std::string_view background,
                                      std::string_view outputFormat, std::string_view compression);
std::string AIU_EditImageToFileEx(std::string_view source, std::u16string_view prompt, std::string_view path,
                                  std::string_view model, std::string_view size, std::string_view quality,
                                  std::string_view background, std::string_view outputFormat,
                                  std::string_view compression);
std::string AIU_CreateSpeechJSONPayload(std::u16string_view text, std::string_view voice, std::string_view model);
std::string AIU_TextToSpeech(std::u16string_view text, std::string_view path);

}  // namespace velmaris
