/*
 * Makes one uniquely named folder at a time and ties its removal to SIGINT and SIGTERM as well as
 * to the owning object. Create picks the base, makes the folder and arms the handler through
 * process-wide variables. SetChildGroup belongs after Create, since arming clears the group.
 * Remove deletes the folder and then puts the earlier handlers back.
 */
#include "platform/private_folder.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/environment.h"
#include "platform/files.h"

namespace velmaris {
namespace {

// The one armed folder, kept in plain storage the signal handler can read without allocating.
constexpr size_t kPathCapacity = 4096;
char gArmedPath[kPathCapacity];
std::atomic<bool> gArmed{false};
std::atomic<int> gChildGroup{0};
struct sigaction gPreviousInt {};
struct sigaction gPreviousTerm {};

void OnTerminatingSignal(int sig) {
  if (gArmed.load()) {
    const int group = gChildGroup.load();
    // The child's group goes first, so that it cannot write new files while the folder is being
    // removed.
    if (group > 0) ::kill(-group, SIGKILL);
    // Deleting a tree in this process would need memory allocation, which a signal handler must
    // not do, so a forked copy becomes rm and the handler waits for it.
    const pid_t pid = ::fork();
    if (pid == 0) {
      char rm[] = "rm";
      char rf[] = "-rf";
      char dashes[] = "--";
      char* argv[] = {rm, rf, dashes, gArmedPath, nullptr};
      char* envp[] = {nullptr};
      ::execve("/bin/rm", argv, envp);
      ::_exit(127);
    }
    if (pid > 0) {
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }
  // Hand the signal to whoever handled it before us (normally: the default action ends the process).
  ::sigaction(SIGINT, &gPreviousInt, nullptr);
  ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
  ::raise(sig);
}

void Arm(const std::string& path) {
  // Create has kept the path shorter than kPathCapacity, so the terminating zero fits too.
  std::memcpy(gArmedPath, path.c_str(), path.size() + 1);
  gChildGroup = 0;
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &gPreviousInt);
  ::sigaction(SIGTERM, &action, &gPreviousTerm);
  // Set last, because the handler uses the path and the group only once this is true.
  gArmed = true;
}

void Disarm() {
  gArmed = false;
  gChildGroup = 0;
  ::sigaction(SIGINT, &gPreviousInt, nullptr);
  ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

}  // namespace

bool InsideVersionControlledTree(std::string_view path) {
  std::string folder = CanonicalPath(path);
  if (folder.empty()) folder = std::string(path);
  // Climbs one folder per round: "/home/a/src" is followed by "/home/a" and then "/home".
  while (!folder.empty()) {
    for (const char* marker : {"/.git", "/.hg", "/.svn"}) {
      if (GetPathKind(folder + marker) != PathKind::Missing) return true;
    }
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    folder.resize(slash);
  }
  return false;
}

std::string PrivateRunBase() {
  std::string base = EnvironmentValue("TMPDIR");
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty() || base.front() != '/' || GetPathKind(base) != PathKind::Folder ||
      InsideVersionControlledTree(base)) {
    return "/tmp";
  }
  return base;
}

ScopedPrivateFolder::~ScopedPrivateFolder() { Remove(); }

bool ScopedPrivateFolder::Create(std::string_view prefix, std::string& error) {
  error.clear();
  if (gArmed.load()) {
    error = "Another private run folder is in use.";
    return false;
  }
  std::string pattern = PrivateRunBase() + "/" + std::string(prefix) + "-XXXXXX";
  if (pattern.size() >= kPathCapacity || ::mkdtemp(pattern.data()) == nullptr) {
    error = "Could not create a private run folder: " + std::string(std::strerror(errno));
    return false;
  }
  ::chmod(pattern.c_str(), 0700);
  path_ = pattern;
  Arm(path_);
  return true;
}

void ScopedPrivateFolder::SetChildGroup(int pgid) { gChildGroup = pgid; }

void ScopedPrivateFolder::Remove() {
  if (path_.empty()) return;
  // The folder goes before the handler does, so a signal in the middle of the deletion still gets
  // the rest removed.
  RemoveFolderRecursive(path_);
  path_.clear();
  Disarm();
}

}  // namespace velmaris
