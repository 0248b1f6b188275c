/*
 * Tells whether anything besides the constructor's .keep marker remains in the fakes' TMPDIR.
 */
#include "support/fake_agents.h"

#include "platform/files.h"

namespace velmaris {

bool FakeAgents::RunsFolderEmpty() const {
  for (const FolderEntry& entry : ListFolder(folder.File("runs"))) {
    if (entry.name != ".keep") return false;
  }
  return true;
}

}  // namespace velmaris
