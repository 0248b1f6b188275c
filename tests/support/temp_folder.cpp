#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"

namespace velmaris {

TempFolder::TempFolder(std::string_view name) {
  std::string base = EnvironmentValue("TMPDIR");
  if (base.empty() || GetPathKind(base) != PathKind::Folder) base = "/tmp";
  std::string pattern = base + "/" + std::string(name) + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder under " << base;
    return;
  }
  path_ = CanonicalPath(buffer.data());
}

namespace {

/// Ends the Wine servers of the exe runner folders (those holding a prefix's in-use lock) in `folder` and the folders
/// up to `depth` levels below it: an application root's `Build/WinePrefix`, a test's own runner folder.
void EndWineServersIn(const std::string& folder, int depth) {
  bool runnerFolder = false;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::Folder && depth > 0) EndWineServersIn(folder + "/" + entry.name, depth - 1);
    runnerFolder = runnerFolder || entry.name == "win64.in-use" || entry.name == "win32.in-use";
  }
  if (runnerFolder) EndExeRunnerServers(folder);
}

}  // namespace

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  EndWineServersIn(path_, 2);
  // The keeper of a Wine session ends it a moment after the test and may meanwhile make its lock files again, and
  // a removal stops at the first entry it cannot remove (leaving a whole Wine prefix behind): it is tried again
  // until the folder is gone, and a folder that stays is the test's failure.
  constexpr int kAttempts = 600;
  for (int attempt = 0; !RemoveFolderRecursive(path_) && attempt < kAttempts; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (GetPathKindNoFollow(path_) != PathKind::Missing) {
    ADD_FAILURE() << "the temporary folder " << path_ << " could not be removed";
  }
}

std::string TempFolder::File(std::string_view relative) const {
  std::string out = path_;
  out.push_back('/');
  out.append(relative);
  return out;
}

std::string TempFolder::Write(std::string_view relative, std::string_view content) const {
  std::string full = File(relative);
  for (std::size_t slash = path_.size() + 1; (slash = full.find('/', slash)) != std::string::npos; ++slash) {
    CreateFolder(full.substr(0, slash));
  }
  EXPECT_TRUE(WriteFileBytes(full, content)) << full;
  return full;
}

std::string TempFolder::Read(std::string_view relative) const {
  std::string content;
  ReadFileBytes(File(relative), content);
  return content;
}

ScopedEnvironment::ScopedEnvironment(std::string name) : name_(std::move(name)) {
  had_value_ = HasEnvironmentValue(name_);
  old_value_ = EnvironmentValue(name_);
}

ScopedEnvironment::ScopedEnvironment(std::string name, std::string_view value) : ScopedEnvironment(std::move(name)) {
  SetEnvironmentValue(name_, value);
}

ScopedEnvironment ScopedEnvironment::Unset(std::string name) {
  ScopedEnvironment scoped(std::move(name));
  UnsetEnvironmentValue(scoped.name_);
  return scoped;
}

ScopedEnvironment::ScopedEnvironment(ScopedEnvironment&& other) noexcept
    : name_(std::move(other.name_)),
      had_value_(other.had_value_),
      old_value_(std::move(other.old_value_)),
      active_(other.active_) {
  other.active_ = false;
}

ScopedEnvironment::~ScopedEnvironment() {
  if (!active_) return;
  if (had_value_) {
    SetEnvironmentValue(name_, old_value_);
  } else {
    UnsetEnvironmentValue(name_);
  }
}

ScopedExecutableFolder::ScopedExecutableFolder(const std::string& folder) { OverrideExecutableFolder(folder); }
ScopedExecutableFolder::~ScopedExecutableFolder() { OverrideExecutableFolder(""); }

}  // namespace velmaris
