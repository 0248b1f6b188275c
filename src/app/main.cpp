// The velmaris executable: command-line mode and the desktop GUI share this entry.

#include <string>
#include <utility>
#include <vector>

#include "app/app_main.h"
#include "app/ui_entry.h"
#include "foundation/app_settings.h"
#include "foundation/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  velmaris::SetProcessArguments(std::move(arguments));
  velmaris::SetStartedWithArguments(!velmaris::CommandLineText().empty());
  velmaris::InstallGuiEntry();
  return velmaris::AppMain();
}
