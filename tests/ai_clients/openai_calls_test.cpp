/*
 * Tests the OpenAI calls for chat, responses, embeddings, images, image edits and the model list
 * against a loopback server. A call returns the server's reply body unparsed, while failures
 * appear in the last error code and message. The codes follow the order of the checks: 100 for a
 * disabled service or unusable input, 101 for a missing key, and 104 for a request that failed.
 * Several tests change endpoints or flags first, because the URLs and request bodies are derived
 * from those settings at the time of the call.
 */
#include <chrono>
#include <map>

#include "ai_clients/openai_calls.h"
#include "openai_test_support.h"

namespace velmaris {
namespace {

using testing_support::OpenAiTest;
using testing_support::ReadFormParts;
using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

TEST_F(OpenAiTest, ChatCallSendsTheChatBody) {
  std::u16string reply;
  // The empty arguments leave the choice to the settings, which is where the model name and the
  // limit of 4096 in the expected body come from.
  AIU_CallOpenAIChat(u"Hi", 0, reply, "", "");
  EXPECT_EQ(reply, HTP_Utf8ToWide(answers_.chat));
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  const RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.Path(), "/v1/chat/completions");
  EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-test-key");
  EXPECT_EQ(request.body,
            R"({"max_tokens":4096,"messages":[{"content":"Hi","role":"user"}],"model":"gpt-4.1-nano","stream":false})");
  EXPECT_EQ(AIU_GetLastRawResponse(), u"");  // the chat call leaves the raw reply alone
}

TEST_F(OpenAiTest, ChatSwitchOffSendsNothing) {
  // The second flag is the chat switch, and it governs the responses call as well. The key is
  // emptied too, so getting 100 instead of 101 proves that the switch is checked before the key.
  AIU_SetServiceFlags(1, 0, 1, 1);
  AIU_SetAPI_Key("");
  // The old text shows that a refused call clears the caller's reply and doesn't leave a stale
  // one.
  std::u16string reply = u"old";
  AIU_CallOpenAIChat(u"Hi", 0, reply, "", "");
  EXPECT_EQ(reply, u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 100);
  EXPECT_EQ(LastMessageText(), "OpenAI chat service is disabled by settings.");
  AIU_CallOpenAIResponses(u"Hi", 0, reply, "");
  EXPECT_EQ(AIU_GetLastErrorCode(), 100);
  AIU_CallOpenAIEmbeddings(u"Hi", 0, reply);  // not switched
  EXPECT_EQ(AIU_GetLastErrorCode(), 101);
  EXPECT_EQ(LastMessageText(), "API key not set.");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(OpenAiTest, ErrorStatusesOfTheCalls) {
  server_.SetHandler([](const RecordedRequest&) {
    return ScriptedResponse::Json(401, R"({"error":{"message":"Invalid key"}})");
  });
  std::u16string reply;
  AIU_CallOpenAIChat(u"Hi", 0, reply, "", "");
  EXPECT_EQ(reply, u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  EXPECT_EQ(LastMessageText(), "HTTP Request Failed with status:  0");
  AIU_CallOpenAIResponses(u"Hi", 0, reply, "");
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  // The responses call puts both the status and the server's own message into its error text.
  const std::string message = LastMessageText();
  EXPECT_EQ(message.rfind("HTTP Request Failed. ", 0), 0u);
  EXPECT_NE(message.find("401"), std::string::npos);
  EXPECT_NE(message.find("Invalid key"), std::string::npos);

  // An empty body is not an error in itself: with 204 the code is 0, while the same empty body
  // with 500 below gives 104. The status decides.
  server_.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Text(204, ""); });
  AIU_CallOpenAIResponses(u"Hi", 0, reply, "");
  EXPECT_EQ(reply, u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  server_.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Text(500, ""); });
  AIU_CallOpenAIEmbeddings(u"Hi", 0, reply);
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  EXPECT_EQ(LastMessageText().rfind("HTTP Request Failed. ", 0), 0u);
}

TEST_F(OpenAiTest, ResponsesAndEmbeddingsKeepTheRawReply) {
  std::u16string reply;
  // A model name of only spaces is treated like none, so the default model is sent.
  AIU_CallOpenAIResponses(u"Hello", 1, reply, "  ");
  EXPECT_EQ(reply, HTP_Utf8ToWide(answers_.responses));
  EXPECT_EQ(AIU_GetLastRawResponse(), reply);
  EXPECT_EQ(server_.LastRequest().body,
            R"({"input":"Hello","max_output_tokens":4096,"model":"gpt-4.1-nano","store":false})");
  AIU_CallOpenAIEmbeddings(u"text", 0, reply);
  EXPECT_EQ(server_.LastRequest().Path(), "/v1/embeddings");
  EXPECT_EQ(AIU_GetLastRawResponse(), HTP_Utf8ToWide(answers_.embeddings));
  // Blank input is refused, and the raw reply of the embeddings call before it is cleared, so it
  // can't be mistaken for an answer to this call.
  AIU_CallOpenAIEmbeddings(u" ", 0, reply);
  EXPECT_EQ(AIU_GetLastErrorCode(), 100);
  EXPECT_EQ(AIU_GetLastRawResponse(), u"");
}

TEST_F(OpenAiTest, ImageCallUrlDerivations) {
  const std::string base = server_.Url("/v1");
  // A URL with an "images" segment, in any case, is cut there and completed to
  // "images/generations": "/v1/IMAGES/edits" becomes "/v1/images/generations". A URL without that
  // segment is used unchanged.
  const std::pair<std::string, const char*> cases[] = {{base + "/images", "/v1/images/generations"},
                                                       {base + "/IMAGES/edits", "/v1/images/generations"},
                                                       {base + "/images/generations", "/v1/images/generations"},
                                                       {base + "/custom/gen", "/v1/custom/gen"}};
  for (const auto& [url, path] : cases) {
    AIU_SetImagesEndpoint(url);
    std::u16string reply;
    AIU_CallOpenAIImages(u"A cat", 0, reply);
    EXPECT_EQ(server_.LastRequest().Path(), path) << url;
  }
  // The headers are those of the last row, so a custom path gets the same key and content type.
  const RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.Header("Accept"), "application/json");
  EXPECT_EQ(request.Header("Authorization"), "Bearer sk-test-key");
  EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(OpenAiTest, ImageCallErrorCarriesAPreviewOfTheBody) {
  server_.SetHandler([](const RecordedRequest&) {
    return ScriptedResponse::Json(400, "{\"error\":{\"message\":\"Bad\\nprompt\"}}\r\n");
  });
  std::u16string reply;
  AIU_CallOpenAIImages(u"A cat", 0, reply);
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  const std::string message = LastMessageText();
  // The line break that ends the body is shown as <CRLF>, which keeps the message on one line. The
  // \n inside the JSON string is already an escape of two characters and stays as it is.
  EXPECT_NE(message.find(" | Response: {\"error\":{\"message\":\"Bad\\nprompt\"}}<CRLF>"), std::string::npos) << message;
}

TEST_F(OpenAiTest, ImageEditsUrl) {
  const std::string base = server_.Url("/v1");
  EXPECT_EQ(AIU_GetImageEditsURL(), base + "/images/edits");
  AIU_SetImagesEndpoint("http://h/x/images/");
  EXPECT_EQ(AIU_GetImageEditsURL(), "http://h/x/images/edits");
  AIU_SetImagesEndpoint("http://h/x/");
  EXPECT_EQ(AIU_GetImageEditsURL(), "http://h/x/images/edits");
  // An explicit edits endpoint wins over the derived one and is trimmed.
  AIU_SetImageEditsEndpoint(" http://h/edit ");
  EXPECT_EQ(AIU_GetImageEditsURL(), "http://h/edit");
}

TEST_F(OpenAiTest, ImageEditForDallE3SendsDallE2) {
  const std::string source = folder_.Write("in.png", "\x89PNG");
  std::u16string reply;
  // The edit call replaces "dall-e-3" with "dall-e-2" and adjusts the rest to match: the size
  // 1792x1024 becomes 1024x1024, and the quality "hd" is left out, so just four text fields
  // precede the image.
  AIU_CallOpenAIImageEdit(source, u"Add a hat", reply, "dall-e-3", "1792x1024", "hd");
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(reply, HTP_Utf8ToWide(answers_.images));
  EXPECT_EQ(AIU_GetLastRawResponse(), reply);
  const RecordedRequest request = server_.LastRequest();
  EXPECT_EQ(request.Path(), "/v1/images/edits");
  // Without an Expect header the upload doesn't wait for an interim answer from the server before
  // sending its body.
  EXPECT_EQ(request.Header("Expect"), "");
  EXPECT_EQ(request.Header("Connection"), "close");
  const auto parts = ReadFormParts(request);
  ASSERT_EQ(parts.size(), 5u);
  const std::pair<const char*, const char*> expected[] = {
      {"model", "dall-e-2"}, {"response_format", "b64_json"}, {"prompt", "Add a hat"}, {"size", "1024x1024"}};
  // Parts are compared by position, so the order of the text fields is checked too, with the image
  // as the last part.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parts[i].name, expected[i].first);
    EXPECT_EQ(parts[i].body, expected[i].second);
  }
  EXPECT_EQ(parts[4].name, "image");
  EXPECT_EQ(parts[4].filename, "in.png");
  EXPECT_EQ(parts[4].content_type, "image/png");
}

TEST_F(OpenAiTest, ImageEditForGptImageSendsItsOptions) {
  const std::string source = folder_.Write("in.png", "\x89PNG");
  AIU_SetImageOutputFormat("webp");
  AIU_SetImageOutputCompression("60");
  std::u16string reply;
  // The blank model selects the default. The size 900x600 isn't sent as given; being wider than
  // tall, it becomes the landscape size 1536x1024, and "standard" becomes "medium". Format and
  // compression come from the two settings above.
  AIU_CallOpenAIImageEdit(source, u"Add a hat", reply, "", "900x600", "standard");
  const auto parts = ReadFormParts(server_.LastRequest());
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& part : parts) fields.emplace_back(part.name, part.body);
  // Removes the image part, which comes last, so that only text fields are compared.
  fields.pop_back();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"model", "gpt-image-1.5"}, {"prompt", "Add a hat"},         {"size", "1536x1024"},
      {"quality", "medium"},      {"background", "auto"},          {"output_format", "webp"},
      {"output_compression", "60"}};
  EXPECT_EQ(fields, expected);
}

TEST_F(OpenAiTest, ImageEditReadsSizeAndQualityArgumentsInAnyCase) {
  const std::string source = folder_.Write("in.png", "\x89PNG");
  struct Case {
    const char* model;
    const char* size;
    const char* quality;
    const char* sent_size;
    const char* sent_quality;  // "" when the model takes no quality field
  };
  // Arguments are trimmed and lowered before they are matched. The older quality words are
  // translated for this model, "HD" to "high" and "STANDARD" to "medium", while "dall-e-2" gets no
  // quality at all.
  const Case cases[] = {
      {"gpt-image-1", " 1024X1536 ", "LOW", "1024x1536", "low"},
      {"gpt-image-1", "AUTO", " Medium ", "auto", "medium"},
      {"gpt-image-1", "1536x1024", "HD", "1536x1024", "high"},
      {"gpt-image-1", "1024x1024", "STANDARD", "1024x1024", "medium"},
      {"dall-e-2", "512X512", "LOW", "512x512", ""},
  };
  for (const Case& c : cases) {
    std::u16string reply;
    AIU_CallOpenAIImageEdit(source, u"Add a hat", reply, c.model, c.size, c.quality);
    std::map<std::string, std::string> fields;
    for (const auto& part : ReadFormParts(server_.LastRequest())) fields[part.name] = part.body;
    EXPECT_EQ(fields["size"], c.sent_size) << c.size;
    // Indexing the map with a missing name yields an empty string, so an expected "" also matches
    // a field that wasn't sent.
    EXPECT_EQ(fields["quality"], c.sent_quality) << c.quality;
  }
}

TEST_F(OpenAiTest, ImageEditFailures) {
  const std::string source = folder_.Write("in.png", "\x89PNG");
  std::u16string reply;
  struct Case {
    std::string path;
    std::u16string prompt;
    const char* message;
  };
  // An empty message marks the row whose text contains the path; it is put together in the check
  // below. All three rows fail before anything is sent.
  const Case cases[] = {{"  ", u"p", "Source image file not specified."},
                        {folder_.File("none.png"), u"p", ""},
                        {source, u"  ", "Prompt is empty."}};
  for (const Case& c : cases) {
    AIU_CallOpenAIImageEdit(c.path, c.prompt, reply, "", "", "");
    EXPECT_EQ(AIU_GetLastErrorCode(), 100);
    EXPECT_EQ(LastMessageText(), *c.message ? std::string(c.message) : "Source image file not found: " + c.path);
  }
  EXPECT_EQ(server_.RequestCount(), 0u);

  server_.SetHandler([](const RecordedRequest&) { return ScriptedResponse::Json(400, R"({"error":"bad"})"); });
  AIU_CallOpenAIImageEdit(source, u"p", reply, "", "", "");
  // A 400 reply ends the call after a single request, with no second attempt.
  EXPECT_EQ(server_.RequestCount(), 1u);
  const std::string message = LastMessageText();
  EXPECT_EQ(message.rfind("HTTP request failed with status  400. Upload field: image. HTP Error: ", 0), 0u) << message;
  EXPECT_NE(message.find(" Response: {\"error\":\"bad\"}"), std::string::npos);

  // Nothing is expected to listen on port 1, so the connection fails and the status is 0 instead
  // of a server's answer.
  AIU_SetImageEditsEndpoint("http://127.0.0.1:1/v1/images/edits");
  const auto start = std::chrono::steady_clock::now();
  AIU_CallOpenAIImageEdit(source, u"p", reply, "", "", "");
  // A failed connection makes the call last at least 250 ms, so callers must expect a pause here.
  // The steady clock keeps the measurement free of changes to the system time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  EXPECT_EQ(LastMessageText().rfind("HTTP request failed with status 0. ", 0), 0u);
}

TEST_F(OpenAiTest, ModelListUrl) {
  // Plants an error to show that a successful model list leaves it in place. After
  // AIU_ListModelsJSON the last error code may therefore belong to an earlier call, and success
  // has to be judged by the reply.
  AIU_SetError("Earlier", "kept", 104);
  EXPECT_EQ(AIU_ListModelsJSON(), HTP_Utf8ToWide(answers_.models));
  EXPECT_EQ(server_.LastRequest().Path(), "/v1/models");
  EXPECT_EQ(server_.LastRequest().method, "GET");
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);  // the model list does not clear
  // The list URL follows the chat endpoint: "/proxy/" gives "/proxy/models", without a doubled
  // slash.
  AIU_SetChatEndpoint(server_.Url("/proxy/"));
  EXPECT_EQ(AIU_ListModelsJSONAlias(), HTP_Utf8ToWide(answers_.models));
  EXPECT_EQ(server_.LastRequest().Path(), "/proxy/models");
  // Failure does set the error: the missing key replaces the planted 104 with 101, and the reply
  // is empty.
  AIU_SetAPI_Key("");
  EXPECT_EQ(AIU_ListModelsJSON(), u"");
  EXPECT_EQ(AIU_GetLastErrorCode(), 101);
}

}  // namespace
}  // namespace velmaris
