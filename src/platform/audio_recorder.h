#pragma once
// Microphone capture as the dictation recorder drives it, one step per call, each step reporting the device's own
// error text. The ALSA backend captures on a thread of its own; tests use a scripted fake.

#include <memory>
#include <string>
#include <string_view>

namespace velmaris {

class AudioRecorder {
 public:
  virtual ~AudioRecorder() = default;
  /// Opens the capture device.
  virtual bool Open(std::string& error) = 0;
  /// Sets 16-bit mono PCM at `samples_per_second`; false when the device refuses that rate.
  virtual bool SetFormat(int samples_per_second, std::string& error) = 0;
  /// Starts capturing into a fresh buffer. `limit_ms` > 0 keeps at most that much audio; false when the device
  /// refuses to start (or refuses a limit).
  virtual bool Record(int limit_ms, std::string& error) = 0;
  /// Pauses; frames that arrive while paused are not kept.
  virtual bool Pause(std::string& error) = 0;
  virtual bool Resume(std::string& error) = 0;
  /// Stops capturing and keeps what was captured for Save.
  virtual bool Stop(std::string& error) = 0;
  /// Writes the captured audio as a WAV file (temporary sibling, then renamed over `path`).
  virtual bool Save(std::string_view path, std::string& error) = 0;
  /// Stops and releases the device; safe to call in any state.
  virtual void Close() = 0;
};

/// The ALSA capture device: `VELMARIS_AUDIO_DEVICE`, or "default".
std::string AudioDeviceName();

/// A recorder on the ALSA capture device `device`.
std::unique_ptr<AudioRecorder> NewAlsaRecorder(std::string device);

}  // namespace velmaris
