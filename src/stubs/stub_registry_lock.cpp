/*
 * Guards registry rewrites with a file lock that the constructor requests and the destructor gives
 * up. A caller checks held() before it writes and reports refusal() when that is false.
 */
#include "stubs/stub_registry_lock.h"

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/file_lock.h"

namespace velmaris {
namespace {

std::chrono::milliseconds& LockWait() {
  static std::chrono::milliseconds wait{30000};
  return wait;
}

}  // namespace

std::string StubRegistryLockPath() { return ProjectPath("31_StubRegistry/.lock"); }

StubRegistryLock::StubRegistryLock() {
  const std::string path = StubRegistryLockPath();
  // Here lock_ stays null while held_ is true, so held() does not prove that a FileLock exists.
  if (path.empty() || !FolderExists(ParentFolder(path))) {
    held_ = true;
    return;
  }
  lock_ = std::make_unique<FileLock>(path, LockWait());
  held_ = lock_->held();
}

// Defined here because unique_ptr needs the complete FileLock type to delete it.
StubRegistryLock::~StubRegistryLock() = default;

std::string StubRegistryLock::refusal() const {
  if (!lock_ || lock_->opened()) return kStubRegistryBusyMessage;
  return "Stub registry lock " + StubRegistryLockPath() +
         " cannot be used: it is not a regular file that Velmaris may open. Remove it and run again.";
}

namespace detail {
void SetStubRegistryLockWait(std::chrono::milliseconds wait) { LockWait() = wait; }
}  // namespace detail

}  // namespace velmaris
