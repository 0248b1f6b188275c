/*
 * Stands in for the desktop by recording what the program asks for and answering from queues the
 * test filled. Construction makes the object the current services and destruction puts the former
 * ones back, so nested instances must end in reverse order. Modal and modeless dialogs both start
 * in Open, which stores the host before it delivers Opened; a modal run then plays one script and
 * is brought to an end. Questions and pickers record the request first, then take one answer.
 * Recorders hold nothing but a shared device, where their log, failures and rate live.
 */
#include "support/fake_platform_services.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/wav_file.h"

namespace velmaris {
namespace {

class FakeAudioRecorder : public AudioRecorder {
 public:
  explicit FakeAudioRecorder(std::shared_ptr<FakeAudioDevice> device) : device_(std::move(device)) {}

  bool Open(std::string& error) override { return Step("open", error); }
  bool SetFormat(int samples_per_second, std::string& error) override {
    // The rate is part of the step name, so a test can refuse 44100 and accept 16000. After a
    // refusal the device keeps its former rate.
    if (!Step("format " + std::to_string(samples_per_second), error)) return false;
    device_->rate = samples_per_second;
    return true;
  }
  bool Record(int limit_ms, std::string& error) override { return Step("record " + std::to_string(limit_ms), error); }
  bool Pause(std::string& error) override { return Step("pause", error); }
  bool Resume(std::string& error) override { return Step("resume", error); }
  bool Stop(std::string& error) override { return Step("stop", error); }
  bool Save(std::string_view path, std::string& error) override {
    device_->calls.push_back("save " + std::string(path));
    // Step does not fit here: the log entry carries the path, while the failure is looked up under
    // plain "save".
    if (Failed("save", error)) return false;
    // Multiplying before dividing keeps parts of a second: 16000 * 500 / 1000 gives 8000 frames.
    // Without an accepted format the rate is 0 and so is the frame count.
    const std::size_t frames = static_cast<std::size_t>(device_->rate) * static_cast<std::size_t>(device_->saved_ms) / 1000;
    return WriteWavFile(path, std::vector<std::int16_t>(frames, 0), device_->rate, error);
  }
  void Close() override { device_->calls.emplace_back("close"); }

 private:
  bool Failed(const std::string& step, std::string& error) {
    auto it = device_->failures.find(step);
    if (it == device_->failures.end()) return false;
    error = it->second;
    return true;
  }
  bool Step(const std::string& step, std::string& error) {
    // Logged before the failure check, so a failing step appears in `calls` too.
    device_->calls.push_back(step);
    return !Failed(step, error);
  }

  std::shared_ptr<FakeAudioDevice> device_;
};

}  // namespace

// The recorder works on `self`, not on `this`, so the caller passes the pointer that owns this
// very device.
std::unique_ptr<AudioRecorder> FakeAudioDevice::NewRecorder(std::shared_ptr<FakeAudioDevice> self) {
  return std::make_unique<FakeAudioRecorder>(std::move(self));
}

FakePlatformServices::FakePlatformServices() : previous_(CurrentPlatformServices()) { SetPlatformServices(this); }

FakePlatformServices::~FakePlatformServices() {
  // Done before the dialogs go, so a service looked up during their teardown is the former one,
  // not this half-destroyed object.
  SetPlatformServices(previous_);
  // Dialogs go away newest first, as nested windows would.
  while (!dialogs.empty()) dialogs.pop_back();
}

FakeDialogHost& FakePlatformServices::Open(const DialogSpec& spec, DialogCallback callback) {
  dialogs.push_back(std::make_unique<FakeDialogHost>(spec, std::move(callback)));
  // The reference stays valid when the callback opens further dialogs, because the growing vector
  // moves only the owning pointers.
  FakeDialogHost& host = *dialogs.back();
  host.Deliver(DialogMessage{DialogEvent::Opened, 0});
  return host;
}

int FakePlatformServices::RunModal(const DialogSpec& spec, DialogCallback callback, DialogHost*) {
  FakeDialogHost& host = Open(spec, std::move(callback));
  // A dialog that ended itself while handling Opened uses up no script; it stays queued for the
  // next modal dialog.
  if (!host.Ended() && !scripts_.empty()) {
    Script script = std::move(scripts_.front());
    // Removed before it runs: with A and B queued, a second modal dialog opened from within A gets
    // B.
    scripts_.pop_front();
    script(host);
  }
  if (!host.Ended()) host.RequestClose();
  // Reached when the dialog did not end on the close request; it then ends with 0.
  if (!host.Ended()) host.EndDialog(0);
  return host.Result();
}

DialogHost* FakePlatformServices::OpenModeless(const DialogSpec& spec, DialogCallback callback, DialogHost*) {
  FakeDialogHost& host = Open(spec, std::move(callback));
  // No script is played here. The host belongs to `dialogs`, also when the caller gets null
  // because it ended during Opened.
  return host.Ended() ? nullptr : &host;
}

void FakePlatformServices::ShowMessage(DialogHost*, std::string_view title, std::string_view text, MessageIcon icon) {
  messages.push_back(Message{std::string(title), std::string(text), icon});
}

bool FakePlatformServices::AskYesNo(DialogHost*, std::string_view title, std::string_view text) {
  messages.push_back(Message{std::string(title), std::string(text), MessageIcon::Question});
  if (yes_no_answers_.empty()) return false;
  const bool yes = yes_no_answers_.front();
  yes_no_answers_.pop_front();
  return yes;
}

Answer FakePlatformServices::AskYesNoCancel(DialogHost*, std::string_view title, std::string_view text) {
  messages.push_back(Message{std::string(title), std::string(text), MessageIcon::Question});
  if (choices_.empty()) return Answer::Cancel;
  const Answer answer = choices_.front();
  choices_.pop_front();
  return answer;
}

Answer FakePlatformServices::AskSaveDiscardCancel(DialogHost* owner, std::string_view title, std::string_view text) {
  return AskYesNoCancel(owner, title, text);
}

bool FakePlatformServices::AnswerPick(Pick pick, std::string& answer) {
  picks.push_back(std::move(pick));
  if (pick_answers_.empty()) return false;
  // A queued std::nullopt is used up as one cancel, and `answer` then keeps what the caller had in
  // it.
  std::optional<std::string> next = std::move(pick_answers_.front());
  pick_answers_.pop_front();
  if (!next) return false;
  answer = *next;
  return true;
}

bool FakePlatformServices::PickFolder(DialogHost*, std::string_view title, std::string& folder) {
  // `folder` is input and output: its old value is copied into the record before the answer
  // replaces it.
  return AnswerPick(Pick{"folder", folder, std::string(title), "", ""}, folder);
}

bool FakePlatformServices::PickOpenFile(DialogHost*, std::string_view start_folder, std::string_view title,
                                        std::string_view filter, std::string& file) {
  return AnswerPick(Pick{"open", std::string(start_folder), std::string(title), std::string(filter), ""}, file);
}

bool FakePlatformServices::PickSaveFile(DialogHost*, std::string_view initial_folder, std::string_view default_name,
                                        std::string_view title, std::string_view filter, std::string& file) {
  return AnswerPick(Pick{"save", std::string(initial_folder), std::string(title), std::string(filter),
                         std::string(default_name)},
                    file);
}

bool FakePlatformServices::OpenWithDesktop(std::string_view path, std::function<void(int exit_code)> on_failure) {
  opened_paths.emplace_back(path);
  // Empty callbacks are not kept, since calling an empty std::function throws.
  if (opener_starts && on_failure) running_openers_.push_back(std::move(on_failure));
  return opener_starts;
}

void FakePlatformServices::EndOpeners(int exit_code) {
  std::vector<std::function<void(int)>> ended;
  // Swapped out first, so a callback that opens another path adds to the new list and not to the
  // one being walked.
  ended.swap(running_openers_);
  if (exit_code == 0) return;
  for (const auto& on_failure : ended) on_failure(exit_code);
}

bool FakePlatformServices::WorkArea(const Rect& near, Rect& area) {
  if (work_areas.empty()) return false;
  // Starting at -1 lets the first monitor win with no overlap at all, and the strict comparison
  // below keeps the earlier one on a tie.
  long best_overlap = -1;
  for (const Rect& monitor : work_areas) {
    // Clamping at 0 stops two negative extents from multiplying into a positive area. A window
    // from x 1800 to 2200 overlaps monitors 0 to 1920 and 1920 to 3840 by 120 and 280, so at equal
    // heights the second wins.
    const long width = std::max(0, std::min(near.Right(), monitor.Right()) - std::max(near.x, monitor.x));
    const long height = std::max(0, std::min(near.Bottom(), monitor.Bottom()) - std::max(near.y, monitor.y));
    if (width * height > best_overlap) {
      best_overlap = width * height;
      area = monitor;
    }
  }
  return true;
}

bool FakePlatformServices::PrimaryScreen(Rect& screen) {
  screen = primary_screen;
  return true;
}

std::unique_ptr<AudioRecorder> FakePlatformServices::NewAudioRecorder() { return audio->NewRecorder(audio); }

}  // namespace velmaris
