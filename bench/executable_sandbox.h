#pragma once
// A fresh folder under $TMPDIR (or /tmp) holding a copy of the built velmaris, for benchmarks of whole processes.

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"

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

}  // namespace velmaris::bench
