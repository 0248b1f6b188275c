#pragma once
// Shared set-up of the dictation tests: a settings sandbox with speech usable, scripted speech connections that
// record their calls, and the fake desktop.

#include <string>
#include <vector>

#include "foundation/app_settings.h"
#include "support/fake_platform_services.h"
#include "support/settings_sandbox.h"
#include "ui/speech_settings.h"

namespace velmaris {

struct ScriptedSpeech {
  // Model list answer.
  bool list_ok = true;
  std::string models;
  std::string list_error;
  // Transcription answers, one per call (the last one repeats); empty text fails with `transcribe_error`.
  std::vector<std::string> transcripts{"hello world"};
  std::string transcribe_error;
  // What was asked.
  std::vector<std::string> list_calls;        // "<base url> <key>"
  std::vector<std::string> transcribe_calls;  // "<model>|<language>|<path>"

  void Install() {
    SpeechConnections connections;
    connections.list_models = [this](std::string_view base_url, std::string_view key, std::string& out,
                                     std::string& error) {
      list_calls.push_back(std::string(base_url) + " " + std::string(key));
      out = models;
      error = list_error;
      return list_ok;
    };
    connections.transcribe = [this](std::string_view, std::string_view model, std::string_view path,
                                    std::string_view language, std::string& error) {
      transcribe_calls.push_back(std::string(model) + "|" + std::string(language) + "|" + std::string(path));
      const std::size_t index = std::min(transcribe_calls.size(), transcripts.size()) - 1;
      error = transcribe_error;
      return transcripts.empty() ? std::string() : transcripts[index];
    };
    SetSpeechConnections(std::move(connections));
  }
};

class SpeechFixture {
 public:
  SpeechFixture() {
    AppSettings& settings = CurrentSettings();
    settings.SpeechEnabled = 1;
    settings.SpeechApiKey = "sk-test-123";
    settings.SpeechModel = "gpt-4o-mini-transcribe";
    settings.SpeechLanguage = "";
    speech.Install();
  }
  ~SpeechFixture() { SetSpeechConnections(SpeechConnections{}); }

  SettingsSandbox sandbox;
  ScriptedSpeech speech;
  FakePlatformServices desktop;
};

}  // namespace velmaris
