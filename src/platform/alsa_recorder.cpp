// ALSA capture backend of the dictation recorder. The capture loop runs on a thread of its own and is the only
// code touching the PCM handle while it runs; the caller's steps talk to it through flags under one mutex.

#include <alsa/asoundlib.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_recorder.h"
#include "platform/environment.h"
#include "platform/wav_file.h"

namespace velmaris {
namespace {

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};

std::string AlsaError(int code) { return snd_strerror(code); }

class AlsaRecorder : public AudioRecorder {
 public:
  explicit AlsaRecorder(std::string device) : device_(std::move(device)) {}
  // Close joins the capture thread first; destroying a joinable std::thread would end the process.
  ~AlsaRecorder() override { Close(); }

  bool Open(std::string& error) override {
    // Reopening starts from nothing: Close also zeroes rate_, so Record refuses until SetFormat
    // has succeeded on the new handle.
    Close();
    snd_pcm_t* pcm = nullptr;
    const int rc = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (rc < 0) {
      error = "No capture device \"" + device_ + "\" could be opened (" + AlsaError(rc) + ").";
      return false;
    }
    pcm_.reset(pcm);
    return true;
  }

  bool SetFormat(int samples_per_second, std::string& error) override {
    if (!pcm_) return Fail("The capture device is not open.", error);
    snd_pcm_hw_params_t* raw = nullptr;
    int rc = snd_pcm_hw_params_malloc(&raw);
    if (rc < 0) return Fail(AlsaError(rc), error);
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> params(raw);
    snd_pcm_t* pcm = pcm_.get();
    // snd_pcm_hw_params_any loads the device's full range and the later calls narrow it, so it
    // must come first. The chain stops at the first failure with its code in rc. The final 0 asks
    // for exactly this rate, so a device without it fails here.
    if ((rc = snd_pcm_hw_params_any(pcm, raw)) < 0 ||
        (rc = snd_pcm_hw_params_set_access(pcm, raw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (rc = snd_pcm_hw_params_set_format(pcm, raw, SND_PCM_FORMAT_S16_LE)) < 0 ||
        (rc = snd_pcm_hw_params_set_channels(pcm, raw, 1)) < 0 ||
        (rc = snd_pcm_hw_params_set_rate(pcm, raw, static_cast<unsigned>(samples_per_second), 0)) < 0) {
      return Fail(AlsaError(rc), error);
    }
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(samples_per_second / 10);  // 100 ms
    snd_pcm_uframes_t buffer = period * 8;
    // Both calls write back the size the device settled on. At 16000 samples per second the wishes
    // are 1600 frames for the period and 12800, or 800 ms, for the buffer.
    snd_pcm_hw_params_set_period_size_near(pcm, raw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm, raw, &buffer);
    if ((rc = snd_pcm_hw_params(pcm, raw)) < 0) return Fail(AlsaError(rc), error);
    rate_ = samples_per_second;
    period_frames_ = period > 0 ? period : 1600;
    return true;
  }

  bool Record(int limit_ms, std::string& error) override {
    if (!pcm_ || rate_ == 0) return Fail("The capture device is not configured.", error);
    // An earlier capture thread must be gone before this one touches the PCM or clears frames_;
    // assigning to a joinable thread_ would also end the process.
    JoinCapture();
    const int rc = snd_pcm_prepare(pcm_.get());
    if (rc < 0) return Fail(AlsaError(rc), error);
    {
      std::lock_guard lock(mutex_);
      frames_.clear();
      // At 16000 samples per second a limit of 1050 ms gives 16800 frames; 0 stands for no limit.
      limit_frames_ = limit_ms > 0 ? static_cast<std::size_t>(limit_ms) * static_cast<std::size_t>(rate_) / 1000 : 0;
      paused_ = false;
      stop_ = false;
      capture_error_.clear();
    }
    thread_ = std::thread([this] { CaptureLoop(); });
    return true;
  }

  bool Pause(std::string& error) override {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return Fail("The recording is not running.", error);
    paused_ = true;
    return true;
  }

  bool Resume(std::string& error) override {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return Fail("The recording is not running.", error);
      paused_ = false;
    }
    wake_.notify_all();
    return true;
  }

  bool Stop(std::string& error) override {
    JoinCapture();
    std::lock_guard lock(mutex_);
    if (!capture_error_.empty()) return Fail(capture_error_, error);
    return true;
  }

  bool Save(std::string_view path, std::string& error) override {
    // Joining here lets Save work without a prior Stop. A capture error does not prevent it: the
    // frames kept before the error are written.
    JoinCapture();
    std::lock_guard lock(mutex_);
    if (rate_ == 0) return Fail("Nothing was recorded.", error);
    return WriteWavFile(path, frames_, rate_, error);
  }

  void Close() override {
    // The capture thread uses a raw copy of the handle, so it must end before the PCM closes.
    JoinCapture();
    pcm_.reset();
    rate_ = 0;
  }

 private:
  static bool Fail(const std::string& text, std::string& error) {
    error = text;
    return false;
  }

  void JoinCapture() {
    {
      // Set under the mutex so a thread between testing its wait condition and sleeping cannot
      // miss the wake-up. A read in progress is not interrupted; the join waits for it to return.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Reads periods until stopped. Pausing drops the stream so nothing is kept; the limit ends the reading but the
  // thread waits for Stop, as the device keeps its recording open until then.
  void CaptureLoop() {
    snd_pcm_t* pcm = pcm_.get();
    std::vector<std::int16_t> period(period_frames_);
    bool dropped = false;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        const bool full = limit_frames_ > 0 && frames_.size() >= limit_frames_;
        if (stop_) break;
        if (paused_ || full || !capture_error_.empty()) {
          if (!dropped) {
            snd_pcm_drop(pcm);
            dropped = true;
          }
          // Resume ends a pause, but only stop_ ends the wait after a full buffer or an error,
          // since nothing else changes those while this thread lives.
          wake_.wait(lock, [this] {
            const bool now_full = limit_frames_ > 0 && frames_.size() >= limit_frames_;
            return stop_ || (!paused_ && !now_full && capture_error_.empty());
          });
          continue;
        }
      }
      // A dropped stream must be prepared before it can be read again; the read then starts it.
      if (dropped) {
        snd_pcm_prepare(pcm);
        dropped = false;
      }
      // Read without the mutex, so Pause and Stop can set their flags while this blocks for a
      // period.
      snd_pcm_sframes_t got = snd_pcm_readi(pcm, period.data(), period.size());
      if (got == -EPIPE || got == -ESTRPIPE || got == -EINTR) {
        snd_pcm_recover(pcm, static_cast<int>(got), 1);
        continue;
      }
      std::lock_guard lock(mutex_);
      if (got < 0) {
        // The next pass sees the text, drops the stream and waits; Stop then reports it to the
        // caller.
        capture_error_ = AlsaError(static_cast<int>(got));
        continue;
      }
      if (paused_ || stop_) continue;  // frames that arrived after Pause or Stop are not kept
      std::size_t take = static_cast<std::size_t>(got);
      // The subtraction cannot wrap: the test at the loop's top left room and only this thread
      // adds frames. With 16800 allowed and 16000 held, a read of 1600 keeps 800.
      if (limit_frames_ > 0) take = std::min(take, limit_frames_ - frames_.size());
      frames_.insert(frames_.end(), period.begin(), period.begin() + static_cast<std::ptrdiff_t>(take));
    }
    snd_pcm_drop(pcm);
  }

  std::string device_;
  std::unique_ptr<snd_pcm_t, PcmCloser> pcm_;
  int rate_ = 0;
  std::size_t period_frames_ = 1600;
  std::thread thread_;
  // Guards the two flags, limit_frames_, frames_ and capture_error_, which both threads use.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool paused_ = false;
  bool stop_ = false;
  std::size_t limit_frames_ = 0;
  std::vector<std::int16_t> frames_;
  std::string capture_error_;
};

}  // namespace

std::string AudioDeviceName() {
  const std::string device = EnvironmentValue("VELMARIS_AUDIO_DEVICE");
  return device.empty() ? "default" : device;
}

std::unique_ptr<AudioRecorder> NewAlsaRecorder(std::string device) {
  return std::make_unique<AlsaRecorder>(std::move(device));
}

}  // namespace velmaris
