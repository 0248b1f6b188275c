/*
 * Checks the speech settings functions by the exact message each one returns. Most tests build a
 * SpeechFixture, which turns speech on with a usable key and routes requests to scripted
 * connections. A test then changes CurrentSettings() or the scripted answers, calls the function,
 * and compares its result, its message and the recorded calls. The settings are shared state, so a
 * loop row inherits whatever the row before it left unless it sets the field itself. The recorded
 * calls prove which refusals happen before any request goes out.
 */
#include "ui/speech_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "foundation/internal_log.h"
#include "platform/files.h"
#include "speech_test_support.h"
#include "support/fixed_clock.h"

namespace velmaris {
namespace {

// The first row pairs a good key with the switch off, so its message can only come from the
// switch, which is therefore looked at before the key.
TEST(SpeechSettings, ReadinessChecksInOrder) {
  SpeechFixture fixture;
  struct Case {
    int enabled;
    const char* key;
    const char* message;
  };
  const Case cases[] = {
      {0, "sk-good", "OpenAI speech is disabled in Settings."},
      {1, "   ", "OpenAI speech API key is missing in Settings."},
      {1, "lm-studio-token", "Speech transcription must use an OpenAI API key, not a local provider key."},
      {1, "  SK-Upper  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CurrentSettings().SpeechEnabled = c.enabled;
    CurrentSettings().SpeechApiKey = c.key;
    EXPECT_EQ(SpeechReadinessMessage(), c.message);
  }
  // Reads the key left by the last row, "  SK-Upper  ": spaces around the key and the case of its
  // prefix do not matter.
  EXPECT_TRUE(IsOpenAiSpeechKey());
}

// Aliases match after trimming and without regard to case, and a blank name gives the default. An
// unknown name is trimmed but keeps its own case, so "  My-Model  " becomes "My-Model".
TEST(SpeechSettings, NormalizesModelNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"hq", "gpt-4o-transcribe"},      {"  High ", "gpt-4o-transcribe"},  {"HighQuality", "gpt-4o-transcribe"},
      {"GPT-4o-Transcribe", "gpt-4o-transcribe"}, {"Whisper", "whisper-1"}, {" WHISPER-1", "whisper-1"},
      {"", "gpt-4o-mini-transcribe"},   {"   ", "gpt-4o-mini-transcribe"}, {"  My-Model  ", "My-Model"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(NormalizeSpeechModel(input), expected) << input;
  EXPECT_EQ(DefaultSpeechModel(), "gpt-4o-mini-transcribe");
  EXPECT_EQ(FallbackSpeechModelList(), "gpt-4o-mini-transcribe\r\ngpt-4o-transcribe\r\nwhisper-1");
  EXPECT_TRUE(IsTranscriptionModelName(" my-whisper-x "));
  EXPECT_FALSE(IsTranscriptionModelName("gpt-4o"));
}

TEST(SpeechSettings, ModelListKeepsServerOrderWithoutDuplicates) {
  SpeechFixture fixture;
  // "gpt-4o" is dropped as no transcription model, " whisper-1 " is trimmed, "WHISPER-1" is a
  // duplicate in another case, and the blank line is skipped. Two names remain, in the server's
  // order.
  fixture.speech.models = "gpt-4o\r\n whisper-1 \r\nWHISPER-1\r\n\r\ngpt-4o-transcribe\r\n";
  std::string message;
  EXPECT_EQ(LoadSpeechModels(message), "whisper-1\r\ngpt-4o-transcribe");
  EXPECT_EQ(message, "Loaded OpenAI speech models from server.");
  EXPECT_EQ(fixture.speech.list_calls, (std::vector<std::string>{"https://api.openai.com/v1 sk-test-123"}));
}

TEST(SpeechSettings, ModelListFallsBackWithAReason) {
  SpeechFixture fixture;
  struct Case {
    const char* key;
    bool list_ok;
    const char* models;
    const char* message;
    std::size_t calls;
  };
  // The last column counts list requests: a missing or foreign key falls back with 0, even though
  // the server would have answered with a usable model.
  const Case cases[] = {
      {"sk-a", false, "", "Could not load OpenAI speech models. HTTP 401 Using fallback list.", 1},
      {"sk-a", true, "gpt-4o\r\ndall-e-3",
       "OpenAI models loaded, but no transcription models were listed; using fallback list.", 1},
      {"local-key", true, "whisper-1", "Speech model list requires an OpenAI API key; using fallback list.", 0},
      {"", true, "whisper-1", "Enter an OpenAI API key and test speech settings to load models from server.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The recorder accumulates over the loop, so without this the count of one row would include
    // the requests of earlier rows.
    fixture.speech.list_calls.clear();
    CurrentSettings().SpeechApiKey = c.key;
    fixture.speech.list_ok = c.list_ok;
    // Set even for rows whose list succeeds, which shows that the error text is used only when the
    // request fails.
    fixture.speech.list_error = "HTTP 401";
    fixture.speech.models = c.models;
    // A leftover text shows that the message is replaced, not appended to.
    std::string message = "stale";
    EXPECT_EQ(LoadSpeechModels(message), FallbackSpeechModelList());
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(fixture.speech.list_calls.size(), c.calls);
  }
}

TEST(SpeechSettings, SettingsTestChecksKeyServerAndModel) {
  SpeechFixture fixture;
  CurrentSettings().SpeechEnabled = 0;  // the test does not look at the switch
  // An alias, so the expected messages show that the test compares and reports the normalized name
  // gpt-4o-transcribe.
  CurrentSettings().SpeechModel = "hq";
  struct Case {
    const char* key;
    bool list_ok;
    const char* models;
    bool passed;
    const char* message;
  };
  // Listing some transcription model is not enough: with only whisper-1 listed the selected model
  // fails. The last row passes because listed names are compared without regard to case.
  const Case cases[] = {
      {" ", true, "", false, "OpenAI speech API key is missing in Settings."},
      {"ds-key", true, "", false, "Speech transcription must use an OpenAI API key, not a local provider key."},
      {"sk-a", false, "", false, "Speech settings test failed. HTTP 500"},
      {"sk-a", true, "gpt-4o\r\nwhisper-1", false,
       "OpenAI key verified, but the selected speech model gpt-4o-transcribe was not listed."},
      {"sk-a", true, "gpt-4o\r\nGPT-4O-TRANSCRIBE", true, "Speech settings test passed for gpt-4o-transcribe."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    CurrentSettings().SpeechApiKey = c.key;
    fixture.speech.list_ok = c.list_ok;
    fixture.speech.list_error = "HTTP 500";
    fixture.speech.models = c.models;
    std::string message;
    EXPECT_EQ(TestSpeechSettings(message), c.passed);
    EXPECT_EQ(message, c.message);
  }
}

TEST(SpeechSettings, TranscriptionChecksBeforeAnyRequest) {
  SpeechFixture fixture;
  // The limit is inclusive: a file of exactly this size is accepted further down, while one byte
  // more is refused.
  const std::string exact = fixture.sandbox.folder.Write("exact.wav", std::string(kSpeechUploadLimitBytes, 'a'));
  const std::string over = fixture.sandbox.folder.Write("over.wav", std::string(kSpeechUploadLimitBytes + 1, 'a'));
  EXPECT_EQ(AudioFileSize(exact), kSpeechUploadLimitBytes);
  EXPECT_EQ(AudioFileSize(fixture.sandbox.folder.File("none.wav")), 0);

  std::string transcript;
  std::string message;
  EXPECT_FALSE(SpeechTranscribeAudioFile(over, transcript, message));
  EXPECT_EQ(message, "Audio file is too large for OpenAI upload.");
  EXPECT_FALSE(SpeechTranscribeAudioFile(fixture.sandbox.folder.File("none.wav"), transcript, message));
  EXPECT_EQ(message, "Audio file does not exist.");
  // From here the valid file is used, so the switch is the only reason left to refuse.
  CurrentSettings().SpeechEnabled = 0;
  EXPECT_FALSE(SpeechTranscribeAudioFile(exact, transcript, message));
  EXPECT_EQ(message, "OpenAI speech is disabled in Settings.");
  EXPECT_TRUE(fixture.speech.transcribe_calls.empty());

  CurrentSettings().SpeechEnabled = 1;
  CurrentSettings().SpeechLanguage = "  de ";
  CurrentSettings().SpeechModel = "whisper";
  // The count in the message is of characters after trimming, not bytes: "Grüße aus Köln" is 14
  // characters but 17 bytes in UTF-8.
  fixture.speech.transcripts = {"  Grüße aus Köln  "};
  EXPECT_TRUE(SpeechTranscribeAudioFile(exact, transcript, message));
  EXPECT_EQ(transcript, "Grüße aus Köln");
  EXPECT_EQ(message, "Transcribed 14 characters.");
  // The request carries the cleaned values: "whisper" went out as whisper-1 and "  de " as de.
  EXPECT_EQ(fixture.speech.transcribe_calls, (std::vector<std::string>{"whisper-1|de|" + exact}));
}

TEST(SpeechSettings, TranscriptionFailureUsesTheClientErrorOrAFixedText) {
  SpeechFixture fixture;
  const std::string audio = fixture.sandbox.folder.Write("a.wav", "RIFF");
  // A transcript of spaces only counts as a failure. The single scripted answer repeats, so the
  // second call fails the same way and only the error text differs.
  fixture.speech.transcripts = {"   "};
  fixture.speech.transcribe_error = " HTTP 429: rate limited ";
  std::string transcript;
  std::string message;
  EXPECT_FALSE(SpeechTranscribeAudioFile(audio, transcript, message));
  EXPECT_EQ(message, "HTTP 429: rate limited");
  fixture.speech.transcribe_error.clear();
  EXPECT_FALSE(SpeechTranscribeAudioFile(audio, transcript, message));
  EXPECT_EQ(message, "OpenAI transcription failed.");
  // A failed transcription leaves the recording on disk, so it can be tried again.
  EXPECT_TRUE(FileExists(audio));
}

TEST(SpeechSettings, LogsTheLanguageOrAuto) {
  SpeechFixture fixture;
  fixture.sandbox.SetEnv("VL_INTERNAL_LOGGING", "1");
  const std::string audio = fixture.sandbox.folder.Write("a.wav", "RIFF");
  std::string transcript;
  std::string message;
  CurrentSettings().SpeechLanguage = "   ";
  EXPECT_TRUE(SpeechTranscribeAudioFile(audio, transcript, message));
  // A blank language is sent as empty text; "(auto)" appears only in the log.
  EXPECT_EQ(fixture.speech.transcribe_calls.back(), "gpt-4o-mini-transcribe||" + audio);
  const std::string log = ReadTextFile(AppLogPath());
  EXPECT_NE(log.find("Speech transcription | model=gpt-4o-mini-transcribe | language=(auto) | file=" + audio),
            std::string::npos);
  EXPECT_NE(log.find("Speech transcription succeeded | chars=11"), std::string::npos);
  // The fixture's API key must not reach the log.
  EXPECT_EQ(log.find("sk-test-123"), std::string::npos);
}

TEST(SpeechSettings, RecordingPathsAreNamedByStampAndTick) {
  SpeechFixture fixture;
  FixedClock clock(2026, 12, 14, 9, 5, 7);
  const std::string first = NewSpeechRecordingPath("wav");
  // One tick later the second in the stamp is still 07, so only the tick, padded to ten digits,
  // keeps the two names apart.
  clock.Advance(1);
  // The extension may come with or without its dot; either way the name ends in a single ".wav".
  const std::string second = NewSpeechRecordingPath(".wav");
  EXPECT_EQ(SpeechArtifactFolder(), JoinPath(AppRoot(), "Build/Artifacts/Speech"));
  EXPECT_TRUE(FolderExists(SpeechArtifactFolder()));
  EXPECT_EQ(first, SpeechArtifactFolder() + "/speech_12-14-2026_09_05_07_0001000000.wav");
  EXPECT_EQ(second, SpeechArtifactFolder() + "/speech_12-14-2026_09_05_07_0001000001.wav");
  EXPECT_NE(AudioFileFilter().find("|*.wav;*.mp3;*.m4a;*.mp4;*.mpeg;*.mpga;*.webm;*.ogg|All files (*.*)|*.*"),
            std::string::npos);
}

}  // namespace
}  // namespace velmaris
