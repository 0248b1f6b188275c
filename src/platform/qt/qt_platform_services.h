#pragma once
// The desktop services over Qt 6 Widgets: dialogs through QtDialogHost, QMessageBox, non-native QFileDialog
// pickers, xdg-open, the screens' available geometry and the ALSA recorder.

#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "platform/platform_services.h"

namespace velmaris {

class QtDialogHost;

class QtPlatformServices : public PlatformServices {
 public:
  QtPlatformServices();
  ~QtPlatformServices() override;

  int RunModal(const DialogSpec& spec, DialogCallback callback, DialogHost* owner) override;
  DialogHost* OpenModeless(const DialogSpec& spec, DialogCallback callback, DialogHost* owner) override;
  void ShowMessage(DialogHost* owner, std::string_view title, std::string_view text, MessageIcon icon) override;
  bool AskYesNo(DialogHost* owner, std::string_view title, std::string_view text) override;
  Answer AskYesNoCancel(DialogHost* owner, std::string_view title, std::string_view text) override;
  Answer AskSaveDiscardCancel(DialogHost* owner, std::string_view title, std::string_view text) override;
  bool PickFolder(DialogHost* owner, std::string_view title, std::string& folder) override;
  bool PickOpenFile(DialogHost* owner, std::string_view start_folder, std::string_view title, std::string_view filter,
                    std::string& file) override;
  bool PickSaveFile(DialogHost* owner, std::string_view initial_folder, std::string_view default_name,
                    std::string_view title, std::string_view filter, std::string& file) override;
  bool OpenWithDesktop(std::string_view path, std::function<void(int exit_code)> on_failure) override;
  bool WorkArea(const Rect& near, Rect& area) override;
  bool PrimaryScreen(Rect& screen) override;
  std::unique_ptr<AudioRecorder> NewAudioRecorder() override;

  /// Closes every open window as its close box does (dialogs get their close request) and opens no further window:
  /// from then on dialogs end at once with 0, message boxes show nothing, pickers and questions cancel.
  void CloseAllWindows();
  bool Stopping() const override { return stopping_; }

  /// Answers every work-area and primary-screen question with `area` (tests; std::nullopt asks the screens).
  void SetWorkAreaOverride(std::optional<Rect> area) { work_area_override_ = area; }
  /// Makes the recorders (tests; an empty function gives the ALSA recorder).
  void SetRecorderFactory(std::function<std::unique_ptr<AudioRecorder>()> factory) {
    recorder_factory_ = std::move(factory);
  }
  /// Called once each dialog is on the screen (modal ones from inside their run), so tests can drive it.
  void SetShownHook(std::function<void(QtDialogHost&)> hook) { shown_hook_ = std::move(hook); }

 private:
  void AfterShown(QtDialogHost& host);
  void ReleaseEndedModeless();

  std::list<std::unique_ptr<QtDialogHost>> modeless_;
  std::optional<Rect> work_area_override_;
  std::function<std::unique_ptr<AudioRecorder>()> recorder_factory_;
  std::function<void(QtDialogHost&)> shown_hook_;
  bool stopping_ = false;
};

}  // namespace velmaris
