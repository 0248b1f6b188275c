#include "readiness/source_inspection.h"

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {

std::string CollectCSourceText() {
  std::string text;
  const std::string folder = SourceFolder();
  if (folder.empty()) return text;
  const auto entries = ListFolder(folder);
  for (const char* mask : {"*.c", "*.h"}) {
    for (const FolderEntry& entry : entries) {
      if (entry.kind != PathKind::File || !MatchesPattern(entry.name, mask)) continue;
      text += "\r\n";
      text += ReadTextFile(JoinPath(folder, entry.name));
    }
  }
  return text;
}

}  // namespace velmaris
