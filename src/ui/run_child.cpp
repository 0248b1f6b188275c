#include "ui/run_child.h"

#include <memory>
#include <thread>
#include <utility>

#include "foundation/cli_run_records.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {

bool StartRunChild(ChildProcess& child, const std::vector<std::string>& argv, const std::string& run_id,
                   std::string& error) {
  const std::string folder = RunFolderPath(run_id);
  if (!MakeFolderTree(folder)) {
    error = "Could not create the run folder " + folder + ".";
    return false;
  }
  std::vector<std::string> full = argv;
  if (CurrentCliRun().UseTestProviders != 0) full.emplace_back("--use-test-providers");
  return child.StartToFile(full, AppRoot(), JoinPath(folder, "gui_child_output.log"), error);
}

void DetachRunChild(ChildProcess child) {
  if (!child.Running()) return;
  // The waiting thread owns the child; at this program's exit the thread simply stops, so the child's group is
  // never signalled (the owner's destructor, which would end it, does not run then).
  auto owned = std::make_unique<ChildProcess>(std::move(child));
  std::thread([owned = std::move(owned)] {
    int code = 0;
    while (!owned->WaitFor(60000, code)) {
    }
  }).detach();
}

}  // namespace velmaris
