#include "readiness/build_outputs.h"

#include <optional>
#include <vector>

#include "foundation/project_paths.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/disk_room.h"
#include "readiness/publication.h"
#include "readiness/readiness_files.h"

namespace velmaris {
namespace {

std::string KeptFolder() { return JoinPath(ReadinessFolder(), "37_93_Built"); }

/// The final executable's path below the Build folder; empty when it is made elsewhere (a PowerBASIC program).
std::string ExecutableInBuild() {
  const std::string exe = FinalExecutablePath();
  const std::string build = BuildFolder() + "/";
  return exe.rfind(build, 0) == 0 ? exe.substr(build.size()) : std::string();
}

bool KeepFile(const std::string& from, const std::string& to, std::string& message) {
  if (CopyFileTo(from, to)) return true;
  const std::optional<NoRoomWrite> full = FirstNoRoomWrite();
  message = "The build's outputs could not be kept: " +
            (full ? NoRoomText(*full) : "could not copy " + QuotedItem(from) + " to " + QuotedItem(to) + ".");
  return false;
}

/// True when the Build folder's file at `path` is still as the build left it (`built`); else nothing of the build
/// is kept and `message` names the file.
bool AsBuilt(const std::string& path, const FileStamp& built, std::string& message) {
  FileStamp now;
  if (GetFileStamp(path, now) && now == built) return true;
  RemoveFolderTree(KeptFolder());
  message = "The build's outputs were not kept: " + QuotedItem(path) +
            " changed after the build made it (a process still running wrote it); nothing of this build is kept.";
  return false;
}

}  // namespace

std::string KeptBuildFolder() { return JoinPath(KeptFolder(), "Build"); }

std::string KeptExecutablePath() {
  const std::string inBuild = ExecutableInBuild();
  return inBuild.empty() ? JoinPath(KeptFolder(), FileNameOf(FinalExecutablePath()))
                         : JoinPath(KeptBuildFolder(), inBuild);
}

BuildFolderState ReadBuildFolderState() {
  BuildFolderState state;
  std::vector<std::string> files;
  std::vector<LeftOutEntry> others;
  std::string error;
  ListTreeNoFollow(BuildFolder(), files, others, error);  // a folder that cannot be walked has no state to keep
  for (const std::string& file : files) {
    FileStamp stamp;
    if (GetFileStamp(JoinPath(BuildFolder(), file), stamp)) state.emplace(file, stamp);
  }
  return state;
}

std::string KeepBuildOutputs(const BuildFolderState& before, std::string& message) {
  return KeepBuildOutputs(before, ReadBuildFolderState(), message);
}

std::string KeepBuildOutputs(const BuildFolderState& before, const BuildFolderState& built, std::string& message) {
  RemoveFolderTree(KeptFolder());
  if (!MakeFolderTree(KeptBuildFolder())) {
    message = "The build's outputs could not be kept: could not create " + KeptBuildFolder() + ".";
    return {};
  }
  const std::string exe = FinalExecutablePath();
  for (const auto& [file, stamp] : built) {
    const auto was = before.find(file);
    if (was != before.end() && was->second == stamp) continue;
    const std::string path = JoinPath(BuildFolder(), file);
    if (!AsBuilt(path, stamp, message)) return {};
    if (!KeepFile(path, JoinPath(KeptBuildFolder(), file), message)) return {};
    if (!AsBuilt(path, stamp, message)) return {};
  }
  // Without a final executable there is nothing to digest; the checks after the build name what is missing.
  if (GetPathKindNoFollow(exe) != PathKind::File) return {};
  if (ExecutableInBuild().empty() && !KeepFile(exe, KeptExecutablePath(), message)) return {};
  const std::string digest = Sha256FileHex(KeptExecutablePath());
  if (digest.empty()) message = "The build's outputs could not be kept: " + KeptExecutablePath() + " is missing.";
  return digest;
}

}  // namespace velmaris
