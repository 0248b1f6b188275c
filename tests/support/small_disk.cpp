/*
 * Mounts a size-limited tmpfs over a folder, remounts it at a new size on request and detaches it
 * on destruction; a refused mount is kept as text, and both later steps are then skipped.
 */
#include "support/small_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace velmaris {

SmallDisk::SmallDisk(const std::string& folder, int kilobytes) : folder_(folder) {
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = "this process may not mount a tmpfs on " + folder + ": " + std::strerror(errno);
  }
}

SmallDisk::~SmallDisk() {
  // The lazy unmount succeeds even while files on it are open.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::Grow(int kilobytes) const {
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  return mounted_ &&
         ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

}  // namespace velmaris
