// The velmaris executable: command-line mode and the desktop GUI share this entry.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/app_main.h"
#include "app/ui_entry.h"
#include "foundation/app_settings.h"
#include "foundation/command_line.h"
#include "foundation/number_text.h"
#include "foundation/text_files.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/stop_signals.h"

namespace {

/// With VELMARIS_TIMING_FILE set, the process leaves its wall time and the part of it its child processes (the
/// tool chain) ran in that file, for the offline run script to report.
void WriteTimingRecord(std::chrono::steady_clock::time_point started) {
  const std::string path = velmaris::EnvironmentValue("VELMARIS_TIMING_FILE");
  if (path.empty()) return;
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  velmaris::WriteTextFile(path, "TotalSeconds=" + velmaris::FixedPointText(total, 3) + "\nToolchainSeconds=" +
                                    velmaris::FixedPointText(velmaris::ChildProcessSeconds(), 3) + "\n");
}

/// SIGINT and SIGTERM are held back from before the first constructor of the program's own on (the highest
/// priority a program may take) until the start-up's stop watch takes them: a stop at any moment ends the run with
/// its last line, never by the signal's default action.
__attribute__((constructor(101))) void HoldStopSignalsFromTheStart() { velmaris::HoldStopSignals(); }

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  velmaris::SetProcessArguments(std::move(arguments));
  velmaris::SetStartedWithArguments(!velmaris::CommandLineText().empty());
  velmaris::InstallGuiEntry();
  const int code = velmaris::AppMain();
  WriteTimingRecord(started);
  return code;
}
