/*
 * Exercises the client's settings, last-error state and error log through the free AIU_ functions,
 * without sending a request. The fixture has already switched the services on, called
 * AIU_Initialize and set a key, so a test starts from the defaults plus that key. Setters change a
 * settings record, while the error state belongs to the calling thread. To get a state left by
 * earlier use, some tests write into the detail records and then run the reset or default
 * functions.
 */
#include <string>
#include <thread>

#include "openai_test_support.h"
#include "support/fixed_clock.h"

namespace velmaris {
namespace {

using testing_support::OpenAiTest;

TEST_F(OpenAiTest, ErrorLinesCarryStampNameAndCode) {
  FixedClock clock(2026, 3, 3, 9, 5, 7);
  AIU_SetError("X", "boom", 104);
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
  EXPECT_EQ(AIU_GetLastError(), u"[03-03-2026 09:05:07] [AIU:X] Error (104): boom");
  // Code 0 means success: the given text is dropped, the line reads OK, and it still goes into the
  // log.
  AIU_SetError("X", "ignored", 0);
  EXPECT_EQ(AIU_GetLastErrorCode(), 0);
  EXPECT_EQ(AIU_GetLastError(), u"[03-03-2026 09:05:07] [AIU:X]: OK.");
  AIU_SetError("Y", "negative", -5);
  EXPECT_EQ(AIU_GetLastError(), u"[03-03-2026 09:05:07] [AIU:Y] Error (-5): negative");
  EXPECT_EQ(AIU_GetErrorLog(),
            "[03-03-2026 09:05:07] [AIU:X] Error (104): boom\r\n[03-03-2026 09:05:07] [AIU:X]: OK.\r\n"
            "[03-03-2026 09:05:07] [AIU:Y] Error (-5): negative");
}

TEST_F(OpenAiTest, ErrorLogKeepsFiftyLinesAndCutsLongLogs) {
  AIU_ClearError(1);
  for (int i = 1; i <= 51; ++i) AIU_SetError("N", "line " + std::to_string(i), 100);
  const std::string log = AIU_GetErrorLog();
  EXPECT_EQ(log.find("line 1\r\n"), std::string::npos);
  EXPECT_NE(log.find("Error (100): line 2\r\n"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 7), "line 51");
  size_t lines = 1;
  for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 50u);

  // Long lines: the append that takes the log past 16384 characters cuts it to its last 8192.
  AIU_ClearError(1);
  // A line has 43 characters of head, 400 x and 2 digits, and CRLF adds 2. After 36 appends the
  // log holds 36 * 447 - 2 = 16090 characters; the 37th would make 16537 and brings the cut, well
  // before the fifty-line limit.
  const std::string long_text(400, 'x');
  bool cut_seen = false;
  for (int i = 10; i < 60 && !cut_seen; ++i) {
    const size_t before = AIU_GetErrorLog().size();
    AIU_SetError("L", long_text + std::to_string(i), 100);
    const std::string log_now = AIU_GetErrorLog();
    ASSERT_LE(log_now.size(), 16384u);
    if (log_now.size() < before) {
      cut_seen = true;
      EXPECT_EQ(log_now.size(), 8192u);
      EXPECT_EQ(log_now.substr(log_now.size() - 2), std::to_string(i));
      EXPECT_NE(log_now.substr(0, 1), "[");  // the cut falls inside a line
    }
  }
  EXPECT_TRUE(cut_seen);
}

TEST_F(OpenAiTest, ClearErrorEmptiesTheLogOnlyForFlagOne) {
  // Flag 2 shows that the exact value 1 empties the log, not just any non-zero flag.
  for (uint8_t flag : {0, 1, 2}) {
    SCOPED_TRACE(flag);
    AIU_SetError("C", "kept?", 101);
    AIU_ClearError(flag);
    EXPECT_EQ(AIU_GetLastErrorCode(), 0);
    EXPECT_EQ(AIU_GetLastError(), u"");
    EXPECT_EQ(AIU_GetErrorLog().empty(), flag == 1);
  }
}

TEST_F(OpenAiTest, KeyIsStoredTrimmedAndSurvivesInitialize) {
  AIU_SetAPI_Key("  sk-abc  ");
  EXPECT_EQ(AIU_GetAPI_Key(), "sk-abc");
  AIU_SetModel("gpt-4o");
  AIU_Initialize();
  EXPECT_EQ(AIU_GetAPI_Key(), "sk-abc");
  EXPECT_EQ(AIU_GetModel(), "gpt-4.1-nano");
  AIU_SetAPI_KeyAlias("   ");
  EXPECT_EQ(AIU_GetAPI_Key(), "");
}

// Surrounding blanks are cut, and a blank name selects the default. Known names are stored in
// lower case, while an unknown one such as My-Model keeps its spelling.
TEST_F(OpenAiTest, TranscriptionModelNames) {
  const std::pair<const char*, const char*> cases[] = {{"", "gpt-4o-transcribe"},
                                                       {"   ", "gpt-4o-transcribe"},
                                                       {"  GPT-4o-Mini-Transcribe ", "gpt-4o-mini-transcribe"},
                                                       {"Whisper-1", "whisper-1"},
                                                       {"gpt-4o-transcribe-diarize", "gpt-4o-transcribe-diarize"},
                                                       {" My-Model ", "My-Model"}};
  for (const auto& [given, stored] : cases) {
    AIU_SetTranscriptionModel(given);
    EXPECT_EQ(AIU_GetTranscriptionModel(), stored) << given;
  }
}

TEST_F(OpenAiTest, ServiceSwitches) {
  // The first flag is a master switch: the later call with 0, 1, 1, 1 turns stt and images off
  // although the other flags are set.
  AIU_SetServiceFlags(1, 0, 1, 0);
  const std::pair<const char*, int32_t> cases[] = {{"chat", 0},        {" Responses ", 0}, {"stt", 1},
                                                   {"transcribe", 1},  {"speech_to_text", 1}, {"TTS", 0},
                                                   {"text_to_speech", 0}, {"images", 1}};
  for (const auto& [name, enabled] : cases) EXPECT_EQ(AIU_IsServiceEnabled(name), enabled) << name;
  // Filling in defaults must not turn a switched-off service on again; Initialize does.
  AIU_EnsureDefaults();
  EXPECT_EQ(AIU_IsServiceEnabled("chat"), 0);
  AIU_SetServiceFlags(0, 1, 1, 1);
  EXPECT_EQ(AIU_IsServiceEnabled("images"), 0);
  EXPECT_EQ(AIU_IsServiceEnabled("stt"), 0);
  AIU_Initialize();
  EXPECT_EQ(AIU_IsServiceEnabled("chat"), 1);
}

TEST_F(OpenAiTest, DefaultsFollowTheBaseUrlAndFillOnlyEmptyFields) {
  const std::string base = server_.Url("/v1");
  EXPECT_EQ(AIU_GetChatEndpoint(), base + "/chat/completions");
  EXPECT_EQ(AIU_GetResponsesEndpoint(), base + "/responses");
  EXPECT_EQ(AIU_GetEmbeddingsEndpoint(), base + "/embeddings");
  EXPECT_EQ(AIU_GetImagesEndpoint(), base + "/images/generations");
  EXPECT_EQ(AIU_GetTranscriptionEndpoint(), base + "/audio/transcriptions");
  EXPECT_EQ(AIU_GetSpeechEndpoint(), base + "/audio/speech");
  EXPECT_EQ(AIU_GetImageEditsEndpoint(), "");
  EXPECT_EQ(AIU_GetMaxTokens(), 4096u);
  EXPECT_EQ(AIU_GetToolChoice(), "auto");
  EXPECT_EQ(AIU_GetStore(), "false");
  EXPECT_EQ(AIU_GetTranscriptionModel(), "gpt-4o-transcribe");
  EXPECT_EQ(AIU_GetImageModel(), "gpt-image-1.5");
  {
    // Without the variable the public API is the base. ApplyDefaults(1) replaces an endpoint that
    // is already filled, where EnsureDefaults below keeps a filled voice.
    ScopedEnvironment unset = ScopedEnvironment::Unset("VELMARIS_OPENAI_BASE_URL");
    AIU_ApplyDefaults(1);
    EXPECT_EQ(AIU_GetChatEndpoint(), "https://api.openai.com/v1/chat/completions");
  }
  // Written past the setter to plant the blanks as they stand: a field of blanks counts as empty
  // and gets the default.
  detail::AiuSettingsRecord().Model = "   ";
  AIU_SetVoice("nova");
  AIU_EnsureDefaults();
  EXPECT_EQ(AIU_GetModel(), "gpt-4.1-nano");
  EXPECT_EQ(AIU_GetVoice(), "nova");
}

TEST_F(OpenAiTest, InitializeResetsOptionsAndTheThreadsResult) {
  AIU_SetTemperature("0.5");
  AIU_SetStop("a,b");
  AIU_SetSeed(42);
  AIU_SetStore("true");
  AIU_SetClipboardCopy(1);
  AIU_SetImageOutputCompression("80");
  detail::AiuThreadResult().Content = u"old";
  detail::AiuThreadResult().TotalTokens = 9;
  AIU_SetError("X", "old", 104);
  AIU_Initialize();
  EXPECT_EQ(AIU_GetTemperature(), "");
  EXPECT_EQ(AIU_GetStop(), "");
  EXPECT_EQ(AIU_GetSeed(), 0);
  EXPECT_EQ(AIU_GetStore(), "false");
  EXPECT_EQ(AIU_GetClipboardCopy(), 0);
  EXPECT_EQ(AIU_GetImageOutputCompression(), "");
  EXPECT_EQ(detail::AiuThreadResult().Content, u"");
  EXPECT_EQ(detail::AiuThreadResult().TotalTokens, -1);
  EXPECT_EQ(AIU_GetErrorLog(), "");
}

TEST_F(OpenAiTest, ErrorStateBelongsToOneThread) {
  AIU_SetError("Main", "mine", 104);
  // Starts at -1, so a 0 must come from the new thread. The join ends that thread before the value
  // is read here.
  int32_t other_code = -1;
  std::thread([&] { other_code = AIU_GetLastErrorCode(); }).join();
  EXPECT_EQ(other_code, 0);
  EXPECT_EQ(AIU_GetLastErrorCode(), 104);
}

TEST_F(OpenAiTest, Utf8CutEndsAtAWholeCharacter) {
  // The characters end at bytes 1, 2, 4 and 7. A limit of 5 or 6 falls inside the last one and
  // goes back to 4; a limit of 3 goes back to 2.
  const std::string text = "ab\xC3\xA4\xE2\x82\xAC";  // a b ä €
  EXPECT_EQ(detail::AiuCutUtf8(text, 7), text);
  EXPECT_EQ(detail::AiuCutUtf8(text, 6), "ab\xC3\xA4");
  EXPECT_EQ(detail::AiuCutUtf8(text, 5), "ab\xC3\xA4");
  EXPECT_EQ(detail::AiuCutUtf8(text, 3), "ab");
}

}  // namespace
}  // namespace velmaris
