// Opening each dialog offscreen: built from its spec, loaded by its callback, shown and painted into a picture,
// then closed. Each figure comes with its ratio to a plain QDialog with one label, built and painted in the same
// run. Aim: every dialog under 100 ms, the editor on a 1 MB file under 200 ms, the Settings dialog (all eight pages
// built, General loaded) under 250 ms and one of its page switches (stored, loaded, painted) under 20 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "foundation/app_settings.h"
#include "foundation/text_files.h"
#include "platform/environment.h"
#include "platform/qt/qt_dialog_host.h"
#include "offscreen_bench.h"
#include "platform/qt/qt_gui_session.h"
#include "support/fake_platform_services.h"
#include "ui/document_editor.h"
#include "ui/settings_dialog.h"
#include "ui/speech_recorder.h"
#include "ui/speech_settings.h"
#include "ui/text_input_box.h"

namespace {

using namespace velmaris;
using velmaris::bench::BenchFolder;
using Clock = std::chrono::steady_clock;

QtGuiSession* g_session = nullptr;  // lives in main

/// The reference: a plain Qt dialog of the same size with one label and one text box holding `text`, built,
/// shown, painted and destroyed without our layer.
double PlainDialogMilliseconds(QSize size, const std::string& text) {
  constexpr int kRounds = 10;
  const QString content = QString::fromStdString(text);
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    QDialog dialog;
    dialog.setFixedSize(size);
    QLabel label(QStringLiteral("Reference"), &dialog);
    label.setGeometry(16, 14, 396, 16);
    QPlainTextEdit edit(&dialog);
    edit.setGeometry(16, 40, size.width() - 32, size.height() - 80);
    edit.setPlainText(content);
    dialog.show();
    benchmark::DoNotOptimize(dialog.grab());
    dialog.hide();
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRounds;
}

/// Times `open` (which shows a dialog whose shown hook paints it and ends it) and reports ms and the ratio.
void TimeDialog(benchmark::State& state, const std::function<void()>& open, const std::string& end_button_title,
                int end_button, QSize size, const std::string& text = "") {
  QtPlatformServices& services = g_session->Services();
  services.SetWorkAreaOverride(Rect{0, 0, 1920, 1080});
  services.SetShownHook([&](QtDialogHost& host) {
    benchmark::DoNotOptimize(host.Window().grab());
    if (host.Window().windowTitle().toStdString() == end_button_title) host.Deliver({DialogEvent::Command, end_button});
    if (!host.Ended()) host.EndDialog(0);
  });
  const double reference_ms = PlainDialogMilliseconds(size, text);
  open();  // warm-up: fonts and styles load once per process
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    open();
    total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  services.SetShownHook(nullptr);
  const double per_open = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_open"] = per_open;
  state.counters["plain_qt_ms"] = reference_ms;
  state.counters["x_plain_qt"] = per_open / reference_ms;
}

void BM_DocumentEditor(benchmark::State& state) {
  BenchFolder folder;
  const std::string file = folder.File("brief.txt");
  std::string text;
  const std::string line = "A line of a project brief, long enough to look like real prose in the editor.\r\n";
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += line;
  WriteTextFile(file, text);
  std::string status;
  TimeDialog(state, [&] { ShowDocumentEditor("Brief", file, "hint", status); }, "Brief", kEditorCloseId,
             QSize(1040, 706), text);
  state.SetLabel(std::to_string(state.range(0) / 1024) + " KiB file");
}
BENCHMARK(BM_DocumentEditor)->Arg(2 * 1024)->Arg(1024 * 1024)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_TextInputBox(benchmark::State& state) {
  BenchFolder folder;
  const bool multi_line = state.range(0) != 0;
  std::string text;
  TimeDialog(state, [&] { ShowTextInputDialog("Name", "Prompt", "default", multi_line, text); }, "Name", kInputOkId,
             QSize(520, multi_line ? 256 : 168));
  state.SetLabel(multi_line ? "multi-line" : "single-line");
}
BENCHMARK(BM_TextInputBox)->Arg(0)->Arg(1)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_DictationRecorder(benchmark::State& state) {
  BenchFolder folder;
  CurrentSettings().SpeechEnabled = 1;
  CurrentSettings().SpeechApiKey = "sk-bench";
  auto audio = std::make_shared<FakeAudioDevice>();
  g_session->Services().SetRecorderFactory([audio] { return audio->NewRecorder(audio); });
  std::string path;
  std::string message;
  TimeDialog(state, [&] { ShowSpeechRecordDialog(nullptr, path, message); }, "Dictation Recording",
             kRecorderCancelId, QSize(440, 168));
  g_session->Services().SetRecorderFactory(nullptr);
}
BENCHMARK(BM_DictationRecorder)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_SpeechTestWindow(benchmark::State& state) {
  BenchFolder folder;
  CurrentSettings().SpeechEnabled = 1;
  CurrentSettings().SpeechApiKey = "sk-bench";
  auto audio = std::make_shared<FakeAudioDevice>();
  g_session->Services().SetRecorderFactory([audio] { return audio->NewRecorder(audio); });
  std::string message;
  bool shown = false;
  // The modeless window returns at once; the timing waits until its shown hook has painted and cancelled it.
  TimeDialog(state, [&] {
    shown = false;
    ShowSpeechTestDialog(nullptr, 1, message);
    g_session->Services().SetShownHook([&](QtDialogHost& host) {
      benchmark::DoNotOptimize(host.Window().grab());
      host.Deliver({DialogEvent::Command, kRecorderCancelId});
      shown = true;
    });
    while (!shown) QApplication::processEvents(QEventLoop::AllEvents, 5);
  }, "", 0, QSize(440, 168));
  g_session->Services().SetRecorderFactory(nullptr);
}
BENCHMARK(BM_SpeechTestWindow)->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_SettingsDialog(benchmark::State& state) {
  BenchFolder folder;
  TimeDialog(state, [] { ShowSettingsDialog(); }, "Velmaris Settings", kSettingsCloseId,
             QSize(kSettingsWidth, kSettingsHeight));
}
BENCHMARK(BM_SettingsDialog)->Iterations(20)->Unit(benchmark::kMillisecond);

/// One open Settings dialog; each iteration switches to the next page (the page is stored, the next one shown,
/// loaded and painted).
void BM_SettingsPageSwitch(benchmark::State& state) {
  BenchFolder folder;
  const double reference_ms = PlainDialogMilliseconds(QSize(kSettingsWidth, kSettingsHeight), "");
  QtPlatformServices& services = g_session->Services();
  services.SetWorkAreaOverride(Rect{0, 0, 1920, 1080});
  double total_ms = 0;
  services.SetShownHook([&](QtDialogHost& host) {
    for (int page = 1; page <= kSettingsPageCount; ++page) {  // warm-up: every page loaded once
      host.Deliver({DialogEvent::Command, SettingsPageButton(page)});
    }
    int page = 1;
    for (auto _ : state) {
      page = page % kSettingsPageCount + 1;
      const auto start = Clock::now();
      host.Deliver({DialogEvent::Command, SettingsPageButton(page)});
      benchmark::DoNotOptimize(host.Window().grab());
      total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    host.Deliver({DialogEvent::Command, kSettingsCloseId});
  });
  ShowSettingsDialog();
  services.SetShownHook(nullptr);
  const double per_switch = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_switch"] = per_switch;
  state.counters["plain_qt_ms"] = reference_ms;
  state.counters["x_plain_qt"] = per_switch / reference_ms;
}
BENCHMARK(BM_SettingsPageSwitch)->Iterations(80)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return velmaris::bench::RunOffscreenBenchmarks(argc, argv, g_session); }
