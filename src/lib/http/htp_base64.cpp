/*
 * Turns bytes into Base64 text and back, working in groups of 3 bytes and 4 characters. Encoding
 * indexes a 64-character alphabet; decoding uses a 256-entry table computed from that same
 * alphabet at compile time, so the two cannot drift apart. Neither direction reports an error: a
 * character that does not belong simply ends decoding with the bytes gained so far. The in-place
 * variants wrap these two functions.
 */
#include "lib/http/htp_base64.h"

#include <algorithm>
#include <array>

namespace velmaris {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kInvalid = -1;

constexpr std::array<int, 256> BuildValues() {
  std::array<int, 256> values{};
  for (int& v : values) v = kInvalid;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}

constexpr std::array<int, 256> kValues = BuildValues();

}  // namespace

int32_t HTP_Encode_Base64(const std::string& input, int32_t lineLength, std::string& output) {
  output.clear();
  if (input.empty()) return 0;
  // A lineLength of 76 gives 19 groups per line and 1 to 3 still give one; 0 here means no breaks.
  const size_t groups_per_line = lineLength <= 0 ? 0 : std::max<size_t>(static_cast<size_t>(lineLength) / 4, 1);
  const size_t groups = (input.size() + 2) / 3;
  output.reserve(groups * 4 + (groups_per_line > 0 ? (groups / groups_per_line) * 2 : 0));
  size_t in_line = 0;
  for (size_t i = 0; i < input.size(); i += 3) {
    const size_t left = input.size() - i;
    const uint32_t b0 = static_cast<unsigned char>(input[i]);
    const uint32_t b1 = left > 1 ? static_cast<unsigned char>(input[i + 1]) : 0;
    const uint32_t b2 = left > 2 ? static_cast<unsigned char>(input[i + 2]) : 0;
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    output += kAlphabet[(triple >> 18) & 0x3F];
    output += kAlphabet[(triple >> 12) & 0x3F];
    output += left > 1 ? kAlphabet[(triple >> 6) & 0x3F] : '=';
    output += left > 2 ? kAlphabet[triple & 0x3F] : '=';
    // A break goes only where input is left, so the text never ends in CR LF.
    if (groups_per_line > 0 && ++in_line == groups_per_line && i + 3 < input.size()) {
      output += "\r\n";
      in_line = 0;
    }
  }
  return static_cast<int32_t>(output.size());
}

std::string HTP_Decode_Base64(std::string_view text) {
  if (text.substr(0, 5) == "data:") {
    const size_t marker = text.find("base64,");
    if (marker != std::string_view::npos) text.remove_prefix(marker + 7);
  }
  std::string out;
  if (text.empty()) return out;
  out.reserve((text.size() / 4) * 3 + 3);
  size_t i = 0;
  while (true) {
    int values[4] = {0, 0, 0, 0};
    for (int position = 0; position < 4; ++position) {
      while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32 && text[i] != '\0') ++i;
      if (i >= text.size() || text[i] == '\0') return out;
      const char c = text[i++];
      // Padding completes a short last group: "TQ==" stops at position 2 and gives 77 ('M'),
      // "TWE=" stops at position 3 and gives "Ma". An '=' at position 0 or 1 adds nothing.
      if (c == '=') {
        if (position == 2) out += static_cast<char>((values[0] << 2) | (values[1] >> 4));
        if (position == 3) {
          out += static_cast<char>((values[0] << 2) | (values[1] >> 4));
          out += static_cast<char>(((values[1] & 0x0F) << 4) | (values[2] >> 2));
        }
        return out;
      }
      // The cast keeps bytes of 128 and above from becoming negative indexes where char is signed.
      const int value = kValues[static_cast<unsigned char>(c)];
      if (value == kInvalid) return out;
      values[position] = value;
    }
    out += static_cast<char>((values[0] << 2) | (values[1] >> 4));
    out += static_cast<char>(((values[1] & 0x0F) << 4) | (values[2] >> 2));
    out += static_cast<char>(((values[2] & 0x03) << 6) | values[3]);
  }
}

void HTP_EncodeBase64InPlace(std::string& text, int32_t lineLength) {
  if (text.empty()) return;
  // A separate buffer is needed because HTP_Encode_Base64 clears its output before it reads the
  // input.
  std::string encoded;
  HTP_Encode_Base64(text, lineLength, encoded);
  text = std::move(encoded);
}

void HTP_DecodeBase64InPlace(std::string& text) {
  if (text.empty()) return;
  text = HTP_Decode_Base64(text);
}

}  // namespace velmaris
