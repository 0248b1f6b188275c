#pragma once
// A fresh folder under $TMPDIR (or /tmp) holding a copy of the built velmaris, for benchmarks of whole processes.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris::bench {

/// Empties `<tmp>/<name>`, copies the executable built beside the bench folder into it and returns the folder.
inline std::string PrepareExecutableSandbox(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
  RemoveFolderRecursive(folder);
  CreateFolder(folder);
  const std::string exe = folder + "/velmaris";
  CopyFileBytes(JoinPath(ParentFolder(ExecutableFolder()), "velmaris"), exe);
  ::chmod(exe.c_str(), 0755);
  return folder;
}

/// Runs the folder's velmaris with the arguments to its end; the elapsed wall time in milliseconds, or -1 when it
/// could not start, did not end within `timeoutMs` or did not exit with 0.
inline double RunExecutableMs(const std::string& folder, const std::vector<std::string>& arguments,
                              int timeoutMs = 20000) {
  std::vector<std::string> argv{folder + "/velmaris"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto start = std::chrono::steady_clock::now();
  ChildProcess child;
  std::string error;
  if (!child.Start(argv, folder, error)) return -1;
  child.CloseStdin();
  const DrainResult result = child.Drain(timeoutMs, 100, nullptr);
  if (result.exitCode != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace velmaris::bench
