#pragma once
// Whether dictation is usable, the transcription model vocabulary, the OpenAI model list and settings test, the
// recording file names and the transcription of one audio file. Stateless functions over the [Speech] settings;
// the network calls block the calling (GUI) thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

/// Upload limit of the transcription endpoint: 24 MiB. A file of exactly this size is sent.
inline constexpr std::int64_t kSpeechUploadLimitBytes = 25'165'824;

bool IsSpeechEnabled();
bool HasSpeechApiKey();
bool IsOpenAiSpeechKey();
/// Empty when dictation is usable, else the reason.
std::string SpeechReadinessMessage();

std::string DefaultSpeechModel();
std::string FallbackSpeechModelList();
bool IsTranscriptionModelName(std::string_view model_id);
std::string NormalizeSpeechModel(std::string_view model);
std::string ConfiguredSpeechModel();
std::string ConfiguredSpeechLanguage();

/// CR LF list of transcription model ids for the settings' model box (the fallback list when the server cannot say).
std::string LoadSpeechModels(std::string& message);
/// True when the key works and the configured model is listed by the server.
bool TestSpeechSettings(std::string& message);

std::string SpeechArtifactFolder();
/// A new audio file path in the speech folder (the folder is created first).
std::string NewSpeechRecordingPath(std::string_view extension);
std::string AudioFileFilter();
/// The file's size in bytes; 0 when it does not exist.
std::int64_t AudioFileSize(std::string_view path);

/// True when a non-empty transcript came back.
bool SpeechTranscribeAudioFile(std::string_view path, std::string& transcript, std::string& message);

/// The two calls of the speech functions that leave the process; tests install scripted ones. An empty function
/// is the built-in one: the endpoint model listing and the OpenAI client's speech-to-text.
struct SpeechConnections {
  /// Model ids of the OpenAI API at `base_url`, one per line; false with the error text.
  std::function<bool(std::string_view base_url, std::string_view api_key, std::string& models, std::string& error)>
      list_models;
  /// The transcript of the audio file (empty on failure, with the client's last error in `error`).
  std::function<std::string(std::string_view api_key, std::string_view model, std::string_view path,
                            std::string_view language, std::string& error)>
      transcribe;
};

void SetSpeechConnections(SpeechConnections connections);
/// The installed connections.
const SpeechConnections& CurrentSpeechConnections();

}  // namespace velmaris
