#pragma once

// A keeper of a shared service process (a Wine server): a detached process that ends the service once nobody has
// used it for a while, or once the folder it serves is gone, also when whoever started the service has died.
//
// Users of the service hold a lock file shared while they use it and mark it used (its modification time) when
// they let go. The keeper looks every so often: when it can take the lock exclusively and the last use is older
// than the idle time, it ends the service (SIGINT, then SIGKILL after a grace time) while it holds the lock, so a
// user that takes the lock shared never finds the service ending under it. The keeper ends by itself with the
// service.
//
// A keeper given a sweep entry also starts a sweeper, its own child, which waits for the keeper's end, whatever its
// cause (the service ended, the keeper ended it, the keeper was killed), and then ends every process whose
// environment holds that entry: what the service left running, and the service itself when it outlived its keeper.

#include <string>
#include <vector>

namespace velmaris {

struct KeeperSpec {
  int pid = 0;               // the service process (need not be a child of this one)
  std::string lockPath;      // the lock file its users hold shared
  std::string folder;        // the folder it serves: gone or replaced (another inode), the service is ended at once
  int idleSeconds = 120;     // how long the service may stay unused
  // What the service leaves behind when it is ended (a Wine server's lock and socket): a flat folder, removed with
  // its files once the keeper has ended the service, and its parent, removed too when that leaves it empty. Empty
  // for none. The keeper removes them only after an end it made itself, while it holds the lock, since a service
  // that ended otherwise may already have a successor in the same folder; a folder whose `lock` file a process holds
  // locked (a successor started without the lock) stays too.
  std::string leftovers;
  std::string leftoversParent;
  // A service the keeper starts as its own child instead of watching `pid` (a Wine session's sandbox): it is
  // started with `serviceInfoFd` as its descriptor 3 (and `serviceFilterFd`, its sandbox's system call filter, as
  // descriptor 4) and ends when the keeper does, whatever ends the keeper. What it leaves when it ends (the first
  // process of a sandbox whose launcher ended while it made it) the keeper adopts and ends as well.
  // Once the keeper has ended it, `afterEnd` runs in the keeper's place while the keeper holds the lock (the
  // session's folder removed); not when the keeper ended it because its folder was gone or replaced.
  std::vector<std::string> serviceArgv;
  int serviceInfoFd = -1;
  int serviceFilterFd = -1;
  std::vector<std::string> afterEnd;
  // The NAME=value entry in the environment of every process of the service (a Wine server's WINEPREFIX): the
  // keeper's sweeper ends those processes once the keeper has ended. Empty for none.
  std::string sweepEntry;
  // A file the sweeper removes first once the keeper has ended (the service's record, which users read to join it),
  // so that nobody joins a service whose processes the sweep is about to end. Empty for none.
  std::string sweepRecord;
  // A descriptor of a lock file the caller holds exclusively (flock), given to the keeper: the keeper and its
  // sweeper keep it open, so the lock is free again only once both have ended. -1 for none; the caller closes its own.
  int ownLockFd = -1;
};

/// Starts the keeper; false with `error` when it could not be started.
bool StartServiceKeeper(const KeeperSpec& spec, std::string& error);

/// Marks the lock file behind `fd` as used now, for the keepers that count idle time from its last use.
void MarkLockUsed(int fd);

}  // namespace velmaris
