/*
 * Checks how each option setter cleans, limits or replaces its input before the value is stored.
 * Tables pair an input with the value that the matching getter must return afterwards. The
 * settings are shared state that is not reset between the rows of a table, so a rejected value
 * must overwrite what an earlier row stored. For image sizes the order of calls matters as well,
 * since the current model decides which sizes are possible.
 */
#include <functional>

#include "openai_test_support.h"

namespace velmaris {
namespace {

using testing_support::OpenAiTest;

// One row: given goes to set, and get must then return stored. The option text only labels a
// failed check.
struct TextCase {
  const char* option;
  std::function<void(std::string_view)> set;
  std::function<std::string()> get;
  const char* given;
  const char* stored;
};

// Blanks around a value are trimmed throughout. What happens to a bad value depends on the option:
// the sampling numbers become empty, which means not set, while options with a fixed list of words
// go back to their default, such as auto, text or alloy.
TEST_F(OpenAiTest, TextSettersAcceptOrFallBack) {
  // Accepted numbers keep their text, so 0.70 is not shortened, exponents are refused, and
  // 2.00000001 still passes as 2 within a small tolerance. A blank stop piece is dropped but uses
  // up one of four places, so "a, ,b,c,d" loses its d. Compression rounds halves to the even
  // neighbour: 50.5 gives 50 and 51.5 gives 52. Known image model names are lowered, while a
  // custom name keeps its case.
  const TextCase cases[] = {
      {"temperature", AIU_SetTemperature, AIU_GetTemperature, "2.5", ""},
      {"temperature", AIU_SetTemperature, AIU_GetTemperature, "1.7", "1.7"},
      {"temperature", AIU_SetTemperature, AIU_GetTemperature, "1e-1", ""},
      {"temperature", AIU_SetTemperature, AIU_GetTemperature, " 0.3 ", "0.3"},
      {"temperature", AIU_SetTemperature, AIU_GetTemperature, "0.70", "0.70"},
      {"temperature", AIU_SetTemperature, AIU_GetTemperature, "+1", "+1"},
      {"temperature", AIU_SetTemperature, AIU_GetTemperature, "2.00000001", "2.00000001"},
      {"temperature", AIU_SetTemperature, AIU_GetTemperature, "abc", ""},
      {"top_p", AIU_SetTopP, AIU_GetTopP, "-0.1", ""},
      {"top_p", AIU_SetTopP, AIU_GetTopP, "1", "1"},
      {"presence", AIU_SetPresencePenalty, AIU_GetPresencePenalty, "-2", "-2"},
      {"frequency", AIU_SetFrequencyPenalty, AIU_GetFrequencyPenalty, "2.1", ""},
      {"stop", AIU_SetStop, AIU_GetStop, "a, ,b,c,d", "a,b,c"},
      {"stop", AIU_SetStop, AIU_GetStop, "   ", ""},
      {"stop", AIU_SetStop, AIU_GetStop, " x ,y", "x,y"},
      {"tool_choice", AIU_SetToolChoice, AIU_GetToolChoice, "Name:MyFunc", "name:myfunc"},
      {"tool_choice", AIU_SetToolChoice, AIU_GetToolChoice, "function", "auto"},
      {"tool_choice", AIU_SetToolChoice, AIU_GetToolChoice, " REQUIRED ", "required"},
      {"response_format", AIU_SetResponseFormat, AIU_GetResponseFormat, "JSON_Object", "json_object"},
      {"response_format", AIU_SetResponseFormat, AIU_GetResponseFormat, "xml", "text"},
      {"store", AIU_SetStore, AIU_GetStore, "TRUE", "true"},
      {"store", AIU_SetStore, AIU_GetStore, "yes", "false"},
      {"user", AIU_SetUser, AIU_GetUser, "  u-1 ", "u-1"},
      {"tools", AIU_SetTools, AIU_GetTools, " [] ", "[]"},
      {"previous", AIU_SetPreviousResponseId, AIU_GetPreviousResponseId, " r1 ", "r1"},
      {"spare", AIU_SetSpareOption, AIU_GetSpareOption, "", ""},
      {"model", AIU_SetModel, AIU_GetModel, "  My-Model ", "My-Model"},
      {"model", AIU_SetModel, AIU_GetModel, " ", "gpt-4.1-nano"},
      {"speech model", AIU_SetSpeechModel, AIU_GetSpeechModel, "TTS-1-HD", "tts-1-hd"},
      {"speech model", AIU_SetSpeechModel, AIU_GetSpeechModel, "tts-2", "tts-1"},
      {"voice", AIU_SetVoice, AIU_GetVoice, "Shimmer", "shimmer"},
      {"voice", AIU_SetVoice, AIU_GetVoice, "bob", "alloy"},
      {"vision", AIU_SetVisionModel, AIU_GetVisionModel, "", "gpt-4o"},
      {"image model", AIU_SetImageModel, AIU_GetImageModel, "DALL-E-3", "dall-e-3"},
      {"image model", AIU_SetImageModel, AIU_GetImageModel, " Custom-Img ", "Custom-Img"},
      {"image model", AIU_SetImageModel, AIU_GetImageModel, "", "gpt-image-1.5"},
      {"quality", AIU_SetImageQuality, AIU_GetImageQuality, "HD", "hd"},
      {"quality", AIU_SetImageQuality, AIU_GetImageQuality, "ultra", "high"},
      {"background", AIU_SetImageBackground, AIU_GetImageBackground, "Transparent", "transparent"},
      {"background", AIU_SetImageBackground, AIU_GetImageBackground, "red", "auto"},
      {"output format", AIU_SetImageOutputFormat, AIU_GetImageOutputFormat, "JPG", "jpeg"},
      {"output format", AIU_SetImageOutputFormat, AIU_GetImageOutputFormat, "gif", "png"},
      {"output format", AIU_SetImageOutputFormat, AIU_GetImageOutputFormat, "webp", "webp"},
      {"compression", AIU_SetImageOutputCompression, AIU_GetImageOutputCompression, "85", "85"},
      {"compression", AIU_SetImageOutputCompression, AIU_GetImageOutputCompression, "101", ""},
      {"compression", AIU_SetImageOutputCompression, AIU_GetImageOutputCompression, "50.5", "50"},
      {"compression", AIU_SetImageOutputCompression, AIU_GetImageOutputCompression, "51.5", "52"},
      {"compression", AIU_SetImageOutputCompression, AIU_GetImageOutputCompression, "1e2", ""},
      {"image format", AIU_SetImageResponseFormat, AIU_GetImageResponseFormat, "B64_JSON", "b64_json"},
      {"image format", AIU_SetImageResponseFormat, AIU_GetImageResponseFormat, "file", "url"},
      {"edits url", AIU_SetImageEditsEndpoint, AIU_GetImageEditsEndpoint, "  ", ""},
      {"responses url", AIU_SetResponsesEndpoint, AIU_GetResponsesEndpoint, "reset", "reset"},
  };
  for (const TextCase& c : cases) {
    // The order of the rows has a use: temperature 1e-1 follows an accepted 1.7, and the empty
    // result shows that the old value was cleared and not kept.
    c.set(c.given);
    EXPECT_EQ(c.get(), c.stored) << c.option << " given \"" << c.given << "\"";
  }
}

TEST_F(OpenAiTest, NumberAndSwitchSetters) {
  // Zero selects the default of 4096 and values above 128000 are cut to that limit. The largest
  // unsigned value must be cut as well, which would fail if it were read as a negative number.
  const std::pair<uint32_t, uint32_t> tokens[] = {{0, 4096}, {1, 1}, {128000, 128000}, {200000, 128000},
                                                  {0xFFFFFFFFu, 128000}};
  for (const auto& [given, stored] : tokens) {
    AIU_SetMaxTokens(given);
    EXPECT_EQ(AIU_GetMaxTokens(), stored) << given;
  }
  // Whatever is above zero counts as on and is stored as 1; zero and negative values are stored as
  // 0.
  const std::pair<int32_t, int32_t> switches[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 1}};
  for (const auto& [given, stored] : switches) {
    AIU_SetStream(given);
    EXPECT_EQ(AIU_GetStream(), stored);
    AIU_SetClipboardCopy(given);
    EXPECT_EQ(AIU_GetClipboardCopy(), stored);
  }
  // A negative seed is stored as 0, and a positive one is kept as it is.
  AIU_SetSeed(-1);
  EXPECT_EQ(AIU_GetSeed(), 0);
  AIU_SetSeed(42);
  EXPECT_EQ(AIU_GetSeed(), 42);
}

TEST_F(OpenAiTest, EndpointSettersFallBackToTheDefaults) {
  // In these tests the default endpoints point at the fixture's own server, so the expected
  // defaults are built from its address.
  const std::string base = server_.Url("/v1");
  AIU_SetChatEndpoint(" http://local/x ");
  EXPECT_EQ(AIU_GetChatEndpoint(), "http://local/x");
  // The word reset works in any letter case and brings back the default, as an empty or blank
  // value does for the endpoints below.
  AIU_SetChatEndpoint("RESET");
  EXPECT_EQ(AIU_GetChatEndpoint(), base + "/chat/completions");
  // The alias has no getter of its own here; its effect is read through the ordinary chat
  // endpoint.
  AIU_SetChatEndpointAlias("");
  EXPECT_EQ(AIU_GetChatEndpoint(), base + "/chat/completions");
  AIU_SetTranscriptionEndpoint("   ");
  EXPECT_EQ(AIU_GetTranscriptionEndpoint(), base + "/audio/transcriptions");
  AIU_SetSpeechEndpoint("");
  EXPECT_EQ(AIU_GetSpeechEndpoint(), base + "/audio/speech");
  AIU_SetImagesEndpoint("");
  EXPECT_EQ(AIU_GetImagesEndpoint(), base + "/images/generations");
  // Only the blanks are removed. The text is not checked for being a URL, so a single letter is
  // stored as given.
  AIU_SetEmbeddingsEndpoint(" e ");
  EXPECT_EQ(AIU_GetEmbeddingsEndpoint(), "e");
}

TEST_F(OpenAiTest, ImageSizesFollowTheModelFamily) {
  struct Case {
    const char* model;
    const char* given;
    const char* stored;
  };
  // A size the family does not offer is mapped by shape: 600x900 is taller than wide and becomes
  // the portrait size, 1024x1536 or 1024x1792. A single number gives landscape when large (2048)
  // and square when small (512). Text after the second number is ignored, so 800x600px reads as
  // 800x600. A zero side or unreadable text gives the square, and auto survives only for
  // gpt-image-1.
  const Case cases[] = {{"gpt-image-1", "1792x1024", "1536x1024"}, {"gpt-image-1", "2048", "1536x1024"},
                        {"gpt-image-1", "512", "1024x1024"},       {"gpt-image-1", "600x900", "1024x1536"},
                        {"gpt-image-1", "auto", "auto"},           {"gpt-image-1", " 1024X1536 ", "1024x1536"},
                        {"gpt-image-1", "800x600px", "1536x1024"}, {"gpt-image-1", "0x600", "1024x1024"},
                        {"gpt-image-1", "500x500", "1024x1024"},   {"gpt-image-1", "huge", "1024x1024"},
                        {"gpt-image-1", "", "1024x1024"},          {"dall-e-3", "auto", "1024x1024"},
                        {"dall-e-3", "900x600", "1792x1024"},      {"dall-e-3", "600x900", "1024x1792"},
                        {"dall-e-3", "1792x1024", "1792x1024"},    {"chatgpt-image-latest", "2000", "1792x1024"}};
  for (const Case& c : cases) {
    // The model has to be set before the size, because the size is fitted to the family at the
    // moment it is stored.
    AIU_SetImageModel(c.model);
    AIU_SetImageSize(c.given);
    EXPECT_EQ(AIU_GetImageSize(), c.stored) << c.model << " " << c.given;
  }
}

}  // namespace
}  // namespace velmaris
