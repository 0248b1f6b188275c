/*
 * Decides whether dictation can be used, supplies the transcription model list, tests the speech
 * settings and turns one audio file into text. Key, model and language are read from the current
 * settings on each call, so a settings change takes effect on the next one. Network work goes
 * through one process-wide pair of replaceable functions; an empty one selects the built-in
 * client. Public calls check the key before they reach that pair, and hand the user-facing result
 * back in `message`.
 */
#include "ui/speech_settings.h"

#include <cstdio>

#include "ai_clients/openai_settings.h"
#include "ai_clients/openai_speech.h"
#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/json/json_text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "providers/endpoint_models.h"

namespace velmaris {
namespace {

// Model normalisation table, compared on the upper-cased, trimmed text.
struct ModelAlias {
  std::string_view upper;
  std::string_view model;
};
// Searched from the top for an exact match, so " hq " becomes "gpt-4o-transcribe". The empty entry
// gives an unset model its default; a name without an entry is no error and passes through
// NormalizeSpeechModel.
constexpr ModelAlias kModelAliases[] = {
    {"GPT-4O-TRANSCRIBE", "gpt-4o-transcribe"}, {"HQ", "gpt-4o-transcribe"},
    {"HIGH", "gpt-4o-transcribe"},              {"HIGHQUALITY", "gpt-4o-transcribe"},
    {"WHISPER-1", "whisper-1"},                 {"WHISPER", "whisper-1"},
    {"", "gpt-4o-mini-transcribe"},
};

// Built on first use and shared by the whole process. No lock guards it, so replacing the
// functions must not overlap with a speech call on another thread.
SpeechConnections& Connections() {
  static SpeechConnections connections;
  return connections;
}

std::string SpeechKey() { return Trim(CurrentSettings().SpeechApiKey.str()); }

void LogSpeech(std::string_view text) { AppendLogLine(AppLogPath(), text); }

// The built-in model list: the endpoint listing under the key "OPENAI-SPEECH".
bool ListWithEndpointClient(std::string_view base_url, std::string_view api_key, std::string& models,
                            std::string& error) {
  return ListProviderModels("OPENAI-SPEECH", base_url, api_key, models, error);
}

bool ListOpenAiModels(std::string& models, std::string& error) {
  models.clear();
  error.clear();
  const SpeechConnections& connections = CurrentSpeechConnections();
  // The two branches differ in type, so the choice yields a temporary std::function that this
  // reference keeps alive. The call therefore runs on its own copy, even if the installed
  // connections are replaced meanwhile.
  const auto& list = connections.list_models ? connections.list_models : ListWithEndpointClient;
  return list(AIU_BaseUrl(), SpeechKey(), models, error);
}

// The built-in transcription: the OpenAI client with the speech key and model, no prompt.
std::string TranscribeWithOpenAi(std::string_view api_key, std::string_view model, std::string_view path,
                                 std::string_view language, std::string& error) {
  // Key and model are set on the client before the request, which takes only path, language and an
  // empty prompt.
  AIU_Initialize();
  AIU_SetAPI_Key(api_key);
  AIU_SetTranscriptionModel(model);
  std::string transcript = JSON_WideToUtf8(AIU_SpeechToText(path, language, u""));
  // A transcript of nothing but white space counts as failure too; the client's last error is
  // fetched only then.
  if (Trim(transcript).empty()) error = JSON_WideToUtf8(AIU_GetLastError());
  return transcript;
}

// The server's lines reduced to transcription models, first spelling of each kept, in server order.
std::string TranscriptionModelsOf(std::string_view server_lines) {
  std::string result;
  for (const std::string& raw : SplitLines(server_lines)) {
    std::string id = Trim(ReplaceAll(ReplaceAll(raw, "\r", ""), "\n", ""));
    // `result` is both the output and the record of ids already taken, which is how repeats are
    // dropped.
    if (id.empty() || !IsTranscriptionModelName(id) || TextInList(result, id)) continue;
    result += id;
    result += "\r\n";
  }
  // Removes the final CR LF so the list has no empty last line; the size test covers a list where
  // nothing matched.
  if (result.size() >= 2) result.resize(result.size() - 2);
  return result;
}

std::string PaddedTick() {
  char buffer[16];
  // Ten digits hold the largest 32-bit value, 4294967295, and smaller ticks are zero-padded: 1234
  // gives "0000001234". The names thus keep a fixed width.
  std::snprintf(buffer, sizeof buffer, "%010u", static_cast<unsigned>(TickCount32()));
  std::string tick = buffer;
  return tick.substr(tick.size() - 10);
}

// Characters of UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 masks to C0 and counts, A9 masks
    // to 80 and does not, giving one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

bool IsSpeechEnabled() { return CurrentSettings().SpeechEnabled != 0; }

bool HasSpeechApiKey() { return !SpeechKey().empty(); }

// Looks at the prefix only, ignoring case, and asks no server. A missing key also gives false, so
// callers use HasSpeechApiKey to tell the two cases apart.
bool IsOpenAiSpeechKey() { return LowerText(SpeechKey()).starts_with("sk-"); }

// The order picks the reason shown: an empty key would fail the prefix test as well, so it is
// reported as missing first.
std::string SpeechReadinessMessage() {
  if (!IsSpeechEnabled()) return "OpenAI speech is disabled in Settings.";
  if (!HasSpeechApiKey()) return "OpenAI speech API key is missing in Settings.";
  if (!IsOpenAiSpeechKey()) return "Speech transcription must use an OpenAI API key, not a local provider key.";
  return {};
}

std::string DefaultSpeechModel() { return "gpt-4o-mini-transcribe"; }

std::string FallbackSpeechModelList() { return "gpt-4o-mini-transcribe\r\ngpt-4o-transcribe\r\nwhisper-1"; }

bool IsTranscriptionModelName(std::string_view model_id) {
  const std::string upper = UpperTrim(model_id);
  return upper.find("TRANSCRIBE") != std::string::npos || upper.find("WHISPER") != std::string::npos;
}

std::string NormalizeSpeechModel(std::string_view model) {
  const std::string upper = UpperTrim(model);
  for (const ModelAlias& alias : kModelAliases) {
    if (upper == alias.upper) return std::string(alias.model);
  }
  // Unknown names keep their own letter case; only the outer white space goes.
  return Trim(model);
}

std::string ConfiguredSpeechModel() { return NormalizeSpeechModel(CurrentSettings().SpeechModel.str()); }

std::string ConfiguredSpeechLanguage() { return Trim(CurrentSettings().SpeechLanguage.str()); }

// Each failure still returns the fallback list, so the caller gets a non-empty list and learns
// from `message` where it came from.
std::string LoadSpeechModels(std::string& message) {
  message.clear();
  if (!IsOpenAiSpeechKey()) {
    message = HasSpeechApiKey() ? "Speech model list requires an OpenAI API key; using fallback list."
                                : "Enter an OpenAI API key and test speech settings to load models from server.";
    return FallbackSpeechModelList();
  }
  std::string lines;
  std::string error;
  if (!ListOpenAiModels(lines, error)) {
    message = "Could not load OpenAI speech models. " + error + " Using fallback list.";
    return FallbackSpeechModelList();
  }
  std::string models = TranscriptionModelsOf(lines);
  if (models.empty()) {
    message = "OpenAI models loaded, but no transcription models were listed; using fallback list.";
    return FallbackSpeechModelList();
  }
  message = "Loaded OpenAI speech models from server.";
  return models;
}

// Does not ask whether speech is enabled, so a key can be tested while dictation is off.
bool TestSpeechSettings(std::string& message) {
  message.clear();
  if (!HasSpeechApiKey()) {
    message = "OpenAI speech API key is missing in Settings.";
    return false;
  }
  if (!IsOpenAiSpeechKey()) {
    message = "Speech transcription must use an OpenAI API key, not a local provider key.";
    return false;
  }
  std::string lines;
  std::string error;
  if (!ListOpenAiModels(lines, error)) {
    message = "Speech settings test failed. " + error;
    return false;
  }
  const std::string model = ConfiguredSpeechModel();
  // Compared with the server's full list, not the filtered one, so a configured model whose name
  // lacks "transcribe" or "whisper" can still pass.
  if (!TextInList(lines, model)) {
    message = "OpenAI key verified, but the selected speech model " + model + " was not listed.";
    return false;
  }
  message = "Speech settings test passed for " + model + ".";
  LogSpeech("Speech settings test passed | model=" + model);
  return true;
}

std::string SpeechArtifactFolder() { return JoinPath(AppRoot(), "Build/Artifacts/Speech"); }

std::string NewSpeechRecordingPath(std::string_view extension) {
  const std::string folder = SpeechArtifactFolder();
  MakeFolderTree(folder);
  std::string suffix(extension);
  // Accepts "wav" and ".wav" alike.
  if (!suffix.starts_with('.')) suffix.insert(suffix.begin(), '.');
  return JoinPath(folder, "speech_" + SafeIdentifier(TimeStampText()) + "_" + PaddedTick() + suffix);
}

std::string AudioFileFilter() {
  return "Audio files (*.wav;*.mp3;*.m4a;*.mp4;*.mpeg;*.mpga;*.webm;*.ogg)|"
         "*.wav;*.mp3;*.m4a;*.mp4;*.mpeg;*.mpga;*.webm;*.ogg|All files (*.*)|*.*";
}

// Zero can also mean an empty file or one whose stamp could not be read, so it does not prove
// absence.
std::int64_t AudioFileSize(std::string_view path) {
  if (!FileExists(path)) return 0;
  FileStamp stamp;
  if (!GetFileStamp(ToDiskPath(path), stamp)) return 0;
  return stamp.size;
}

// The local checks run from cheapest to last before any upload: settings, existence, then size.
// Outputs are cleared first, so a refusal leaves no earlier transcript behind.
bool SpeechTranscribeAudioFile(std::string_view path, std::string& transcript, std::string& message) {
  transcript.clear();
  message.clear();
  if (std::string readiness = SpeechReadinessMessage(); !readiness.empty()) {
    message = readiness;
    return false;
  }
  if (!FileExists(path)) {
    message = "Audio file does not exist.";
    return false;
  }
  if (AudioFileSize(path) > kSpeechUploadLimitBytes) {
    message = "Audio file is too large for OpenAI upload.";
    return false;
  }
  const std::string model = ConfiguredSpeechModel();
  const std::string language = ConfiguredSpeechLanguage();
  LogSpeech("Speech transcription | model=" + model + " | language=" + (language.empty() ? "(auto)" : language) +
            " | file=" + std::string(path));
  std::string error;
  const SpeechConnections& connections = CurrentSpeechConnections();
  const auto& transcribe = connections.transcribe ? connections.transcribe : TranscribeWithOpenAi;
  transcript = Trim(transcribe(SpeechKey(), model, ToDiskPath(path), language, error));
  // The trimmed text alone decides success; an error text beside a non-empty transcript is
  // ignored.
  if (!transcript.empty()) {
    const std::string length = std::to_string(CharacterCount(transcript));
    message = "Transcribed " + length + " characters.";
    LogSpeech("Speech transcription succeeded | chars=" + length);
    return true;
  }
  message = Trim(error);
  // Guarantees a reason for the user when the client failed without giving one.
  if (message.empty()) message = "OpenAI transcription failed.";
  LogSpeech("Speech transcription failed | " + message);
  return false;
}

// Replaces both functions at once; passing a default-constructed value brings the built-in ones
// back.
void SetSpeechConnections(SpeechConnections connections) { Connections() = std::move(connections); }

const SpeechConnections& CurrentSpeechConnections() { return Connections(); }

}  // namespace velmaris
