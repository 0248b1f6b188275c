/*
 * Prepares a fresh session folder under 38_Cleanup for a cleanup request and reports whether that
 * worked. Both run functions return the result of CreateCleanupSession and differ in their
 * message.
 */
#include "rounds/cleanup_queue.h"

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

/// The session's wording when its folder could not be made: a queued pass would have nowhere to work.
std::string QueuedIn(const std::string& folder, bool created) {
  if (folder.empty()) return " could not be queued: no project is open.";
  return created ? " queued in " + folder + ". (Full implementation pending.)"
                 : " could not be queued: " + folder + " could not be created.";
}

}  // namespace

bool CreateCleanupSession(std::string& folder) {
  folder.clear();
  const std::string root = ProjectPath("38_Cleanup");
  if (root.empty()) return false;
  // The result is not needed here, because creating the session folder below decides success.
  MakeFolderTree(root);
  const std::string base = JoinPath(root, "Session_" + SafeIdentifier(TimeStampText()));
  folder = base;
  // A second session with the same time stamp gets _1, the next _2, so an existing folder is not
  // reused.
  for (int suffix = 1; FolderExists(folder); ++suffix) folder = base + "_" + std::to_string(suffix);
  bool created = MakeFolderTree(folder);
  // The call stands before the && so that the remaining subfolders are still attempted after one
  // fails.
  for (const char* sub : {"RTF", "Text", "Validation"}) created = MakeFolderTree(JoinPath(folder, sub)) && created;
  return created;
}

bool RunCleanupOne(std::string_view stubId, std::string& message) {
  std::string folder;
  const bool created = CreateCleanupSession(folder);
  message = "Cleanup for " + std::string(stubId) + QueuedIn(folder, created);
  return created;
}

bool RunCleanupAll(std::string& message) {
  std::string folder;
  const bool created = CreateCleanupSession(folder);
  message = "Cleanup run-all" + QueuedIn(folder, created);
  return created;
}

}  // namespace velmaris
