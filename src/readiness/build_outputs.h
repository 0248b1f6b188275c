#pragma once
// What the readiness build made, kept where no program runs: the files of the Build folder the build made or
// changed and the final executable are copied into 37_Readiness/37_93_Built right after the build, before any
// program runs in the Build folder. The publications copy from there, never from the folder programs write.

#include <map>
#include <string>

#include "platform/files.h"

namespace velmaris {

/// The regular files of the Build folder (paths below it) with their stamps, taken before a build.
using BuildFolderState = std::map<std::string, FileStamp>;
BuildFolderState ReadBuildFolderState();

/// Replaces the kept outputs with those of the build that just ended: every regular file of the Build folder that
/// is not in `before` as it was, and the final executable. Returns the kept executable's SHA-256; empty when the
/// build made no final executable, and empty with `message` when its outputs could not be kept (a full disk,
/// named).
std::string KeepBuildOutputs(const BuildFolderState& before, std::string& message);

/// The same, judged against `built`, the Build folder's state taken as the build ended (what the compiler and the
/// linker wrote): a file of the build that is no longer as the build left it, before or after its copy is taken
/// (another inode, size or change time: a process still running wrote it), keeps nothing of the build and gives an
/// empty digest with `message` naming the file.
std::string KeepBuildOutputs(const BuildFolderState& before, const BuildFolderState& built, std::string& message);

/// The kept copy of the Build folder's outputs (paths as in the Build folder).
std::string KeptBuildFolder();
/// The kept copy of the final executable (inside KeptBuildFolder when the executable is made in the Build folder).
std::string KeptExecutablePath();

}  // namespace velmaris
