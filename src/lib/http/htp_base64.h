#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

/// Standard Base64 of `input` into `output`; `lineLength` above 0 breaks lines with CR LF after every
/// lineLength/4 groups (at least 1). Returns the number of characters written, 0 for empty input.
int32_t HTP_Encode_Base64(const std::string& input, int32_t lineLength, std::string& output);
/// Decodes Base64 or a data URL ("data:...base64,..."); stops at the first character that does not belong.
std::string HTP_Decode_Base64(std::string_view text);
void HTP_EncodeBase64InPlace(std::string& text, int32_t lineLength);
void HTP_DecodeBase64InPlace(std::string& text);

}  // namespace velmaris
