#pragma once
// The desktop services the dialogs need besides their own controls: running dialogs, message boxes, pickers,
// opening files for the user, the work area of a monitor and the microphone. The Qt layer installs them at GUI
// start-up; command-line mode has none, and every caller then does nothing or refuses. The clipboard
// (platform/clipboard.h) and the clock (platform/clock.h) are seams of their own.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio_recorder.h"
#include "platform/dialog_host.h"

namespace velmaris {

enum class MessageIcon { Information, Warning, Error, Question };
enum class Answer { Yes, No, Cancel };

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;

  /// Builds the dialog, delivers Opened, shows it modally and returns the result it was ended with (0 when it
  /// could not be built). `owner` may be nullptr.
  virtual int RunModal(const DialogSpec& spec, DialogCallback callback, DialogHost* owner) = 0;
  /// Builds the dialog, delivers Opened and shows it without blocking; it lives until it is ended. The services
  /// own it; nullptr when it could not be built.
  virtual DialogHost* OpenModeless(const DialogSpec& spec, DialogCallback callback, DialogHost* owner) = 0;

  virtual void ShowMessage(DialogHost* owner, std::string_view title, std::string_view text, MessageIcon icon) = 0;
  /// True once the program is being ended (a stop signal): its windows close as they stand.
  virtual bool Stopping() const { return false; }
  /// A question box with Yes and No and a question icon; true for Yes. Services without one answer No.
  virtual bool AskYesNo(DialogHost* /*owner*/, std::string_view /*title*/, std::string_view /*text*/) { return false; }
  /// A question box with Yes, No and Cancel and a question icon. Services without one answer Cancel.
  virtual Answer AskYesNoCancel(DialogHost* /*owner*/, std::string_view /*title*/, std::string_view /*text*/) {
    return Answer::Cancel;
  }
  /// A question about unsaved edits with Save, Discard and Cancel: Yes for Save, No for Discard. Services without
  /// one answer Cancel.
  virtual Answer AskSaveDiscardCancel(DialogHost* /*owner*/, std::string_view /*title*/, std::string_view /*text*/) {
    return Answer::Cancel;
  }

  /// Folder picker starting in `folder` (the toolkit's choice when empty); false on Cancel.
  virtual bool PickFolder(DialogHost* owner, std::string_view title, std::string& folder) = 0;
  /// Open-file picker. `filter` is "description|pattern|description|pattern..." (patterns separated by ";").
  virtual bool PickOpenFile(DialogHost* owner, std::string_view start_folder, std::string_view title,
                            std::string_view filter, std::string& file) = 0;
  /// Save-file picker with the same filter form; `default_name` fills the name box.
  virtual bool PickSaveFile(DialogHost* owner, std::string_view initial_folder, std::string_view default_name,
                            std::string_view title, std::string_view filter, std::string& file) = 0;

  /// Hands a file or folder to the desktop's opener (started, not waited for); false without a display or when the
  /// opener could not be started. The opener's end is watched without blocking: when it ends without success (it
  /// found no program for the path, for example), `on_failure` is called later on the GUI thread with its exit code.
  virtual bool OpenWithDesktop(std::string_view path, std::function<void(int exit_code)> on_failure) = 0;

  /// The work area (screen minus panels) of the monitor nearest to `near`; false when no monitor is known.
  virtual bool WorkArea(const Rect& near, Rect& area) = 0;
  /// The whole primary screen; false when there is none.
  virtual bool PrimaryScreen(Rect& screen) = 0;

  /// A new recorder on the capture device.
  virtual std::unique_ptr<AudioRecorder> NewAudioRecorder() = 0;
};

/// Installs the process's services (nullptr removes them). The caller keeps ownership.
void SetPlatformServices(PlatformServices* services);
/// The installed services, or nullptr (command-line mode).
PlatformServices* CurrentPlatformServices();

}  // namespace velmaris
