#pragma once
// Scripted desktop services for dialog tests, installed for the lifetime of the object: each dialog run plays the
// next queued script against a FakeDialogHost (an unfinished dialog then gets a close request), message boxes and
// opened paths are recorded, pickers answer from queues, the work area is injected and the microphone is a
// FakeAudioDevice.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_services.h"
#include "support/fake_dialog_host.h"

namespace velmaris {

/// The fake microphone. Every recorder made from it logs its steps into `calls` ("open", "format 16000",
/// "record 120000", "pause", "resume", "stop", "save <path>", "close"); a step named in `failures` ("open",
/// "format 16000", "format 44100", "record 120000", "record 0", "pause", "resume", "stop", "save") fails with
/// that error text. Save writes a WAV of `saved_ms` milliseconds of silence.
struct FakeAudioDevice {
  std::map<std::string, std::string> failures;
  std::vector<std::string> calls;
  int rate = 0;
  int saved_ms = 500;
  std::unique_ptr<AudioRecorder> NewRecorder(std::shared_ptr<FakeAudioDevice> self);
};

class FakePlatformServices : public PlatformServices {
 public:
  using Script = std::function<void(FakeDialogHost&)>;
  struct Message {
    std::string title;
    std::string text;
    MessageIcon icon = MessageIcon::Information;
  };
  struct Pick {
    std::string kind;  // "folder", "open" or "save"
    std::string start;
    std::string title;
    std::string filter;
    std::string default_name;  // the save picker's proposed file name
  };

  FakePlatformServices();
  ~FakePlatformServices() override;

  /// The script of the next dialog that opens (dialogs without a script get a close request at once).
  void QueueDialog(Script script) { scripts_.push_back(std::move(script)); }
  /// The answer of the next picker; std::nullopt is Cancel. Without an answer the picker cancels.
  void QueuePick(std::optional<std::string> answer) { pick_answers_.push_back(std::move(answer)); }
  /// The answer of the next Yes/No question (recorded in `messages` with the Question icon); No when none is queued.
  void QueueAnswer(bool yes) { yes_no_answers_.push_back(yes); }
  /// The answer of the next Yes/No/Cancel question (recorded like a Yes/No one); Cancel when none is queued.
  void QueueChoice(Answer answer) { choices_.push_back(answer); }

  /// Every dialog opened so far, in order (kept after they end so tests can read them).
  std::vector<std::unique_ptr<FakeDialogHost>> dialogs;
  std::vector<Message> messages;
  std::vector<Pick> picks;
  std::vector<std::string> opened_paths;
  /// False: the desktop opener cannot be started (the path is still recorded).
  bool opener_starts = true;
  /// Work areas of the monitors; a window belongs to the one it overlaps most (the first when it overlaps none).
  std::vector<Rect> work_areas{Rect{0, 0, 1920, 1080}};
  Rect primary_screen{0, 0, 1920, 1080};
  std::shared_ptr<FakeAudioDevice> audio = std::make_shared<FakeAudioDevice>();

  int RunModal(const DialogSpec& spec, DialogCallback callback, DialogHost* owner) override;
  DialogHost* OpenModeless(const DialogSpec& spec, DialogCallback callback, DialogHost* owner) override;
  void ShowMessage(DialogHost* owner, std::string_view title, std::string_view text, MessageIcon icon) override;
  bool AskYesNo(DialogHost* owner, std::string_view title, std::string_view text) override;
  Answer AskYesNoCancel(DialogHost* owner, std::string_view title, std::string_view text) override;
  /// Answered from the Yes/No/Cancel queue (Yes is Save, No is Discard) and recorded the same way.
  Answer AskSaveDiscardCancel(DialogHost* owner, std::string_view title, std::string_view text) override;
  bool PickFolder(DialogHost* owner, std::string_view title, std::string& folder) override;
  bool PickOpenFile(DialogHost* owner, std::string_view start_folder, std::string_view title, std::string_view filter,
                    std::string& file) override;
  bool PickSaveFile(DialogHost* owner, std::string_view initial_folder, std::string_view default_name,
                    std::string_view title, std::string_view filter, std::string& file) override;
  bool OpenWithDesktop(std::string_view path, std::function<void(int exit_code)> on_failure) override;
  /// Ends every opener started so far with `exit_code` (their failure calls run for a code other than 0).
  void EndOpeners(int exit_code);
  bool WorkArea(const Rect& near, Rect& area) override;
  bool PrimaryScreen(Rect& screen) override;
  std::unique_ptr<AudioRecorder> NewAudioRecorder() override;

 private:
  FakeDialogHost& Open(const DialogSpec& spec, DialogCallback callback);
  bool AnswerPick(Pick pick, std::string& answer);

  std::deque<Script> scripts_;
  std::deque<std::optional<std::string>> pick_answers_;
  std::deque<bool> yes_no_answers_;
  std::deque<Answer> choices_;
  std::vector<std::function<void(int)>> running_openers_;
  PlatformServices* previous_ = nullptr;
};

}  // namespace velmaris
