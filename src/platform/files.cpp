/*
 * Reads, writes, replaces, copies, lists and identifies files and folders through POSIX calls and
 * std::filesystem, with failures told by the return value. Most access to content goes through
 * OpenRegularFile, which refuses links and anything that is not a regular file. WriteFileAtomic
 * picks a temporary name and leaves the writing and renaming to ReplaceFileAtomic. Copying and
 * listing a tree share one walk, WalkTreeAt; it and RemoveSpecialAt reach entries from open folder
 * descriptors, so a folder swapped for a link meanwhile is not followed. Writers of content pass
 * errno to NoteWriteFailure, so it must be kept from later calls that could change it.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/disk_room.h"
#include "platform/unique_fd.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

std::string Str(std::string_view text) { return std::string(text); }

int OpenRetry(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A single write may take only part of the data: when 4 of 10 bytes are taken, the next call
// starts at byte 4 with 6 left. Empty data succeeds without a call.
bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A symbolic link can come out as Other only when the mode is from lstat, since stat reports what
// the link points to.
PathKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::File;
  if (S_ISDIR(mode)) return PathKind::Folder;
  return PathKind::Other;
}

unsigned char FoldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Names that differ only in case are ordered by their bytes, so "README" comes before "readme" and
// the order does not depend on how the folder was read. A name that is the start of another comes
// first.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = FoldAscii(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

// O_NONBLOCK keeps the open from hanging on a FIFO without a partner and is cleared again for the
// caller's reads and writes. The type is taken from the open descriptor, so the path cannot change
// between the test and the use. O_NOFOLLOW covers the last part of the path only; links in the
// folders above are followed.
int OpenRegularFile(const std::string& path, int flags, unsigned mode) {
  const int fd = OpenRetry(path, flags | O_NOFOLLOW | O_NONBLOCK, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Chosen before the close, which may change errno; callers read errno to learn why the open
    // was refused.
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Mode 0644 has 044 in the group and other bits and becomes 0600, while 0700 has none and stays as
// it is. The file must be readable by the caller, as it is changed through a descriptor opened for
// reading.
bool MakeFilePrivate(std::string_view path) {
  UniqueFd fd(OpenRegularFile(Str(path), O_RDONLY));
  if (!fd.ok()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  if ((st.st_mode & 077) == 0) return true;
  return ::fchmod(fd.get(), 0600) == 0;
}

// Follows links, so a link that points nowhere is Missing. So is a path that cannot be examined,
// for example for lack of permission.
PathKind GetPathKind(std::string_view path) {
  struct stat st {};
  if (path.empty() || ::stat(Str(path).c_str(), &st) != 0) return PathKind::Missing;
  return KindOfMode(st.st_mode);
}

// Looks at the entry itself: a link is Other, even when it points to a folder or to nothing.
PathKind GetPathKindNoFollow(std::string_view path) {
  struct stat st {};
  if (path.empty() || ::lstat(Str(path).c_str(), &st) != 0) return PathKind::Missing;
  return KindOfMode(st.st_mode);
}

// True only for a path the system refuses for its length; one that is merely absent gives ENOENT
// and so false.
bool IsPathTooLong(std::string_view path) {
  struct stat st {};
  return !path.empty() && ::lstat(Str(path).c_str(), &st) != 0 && errno == ENAMETOOLONG;
}

bool ReadFileBytes(std::string_view path, std::string& out) {
  out.clear();
  UniqueFd fd(OpenRegularFile(Str(path), O_RDONLY));
  if (!fd.ok()) return false;
  struct stat st {};
  ::fstat(fd.get(), &st);
  // The size is only a hint for the reservation. Reading goes on until read returns 0, so a file
  // that grows meanwhile or reports size 0 is still read whole.
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// For a file of 1000 bytes and a limit of 300, reading starts at 700 and `out` gets the last 300
// bytes, while `file_size` is still 1000. A limit at or above the size gives the whole file. When
// reading stops early the result is still true, with `out` cut to the bytes that arrived.
bool ReadFileTailBytes(std::string_view path, int64_t max_bytes, std::string& out, int64_t& file_size) {
  out.clear();
  file_size = 0;
  UniqueFd fd(OpenRegularFile(Str(path), O_RDONLY));
  if (!fd.ok()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  file_size = static_cast<int64_t>(st.st_size);
  const int64_t start = max_bytes < file_size ? file_size - max_bytes : 0;
  out.resize(static_cast<std::size_t>(file_size - start));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd.get(), out.data() + done, out.size() - done, static_cast<off_t>(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an error, or the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

namespace {

/// Writes `data` to `file` opened with `flags` (a regular file only); a failure is noted for lack of room, and a
/// file written in part is removed when `removePartial`: no file rather than one that stands empty or cut for a
/// reader to take as written.
bool WriteOpenedFile(const std::string& file, int flags, std::string_view data, bool removePartial) {
  UniqueFd fd(OpenRegularFile(file, flags, 0666));
  if (!fd.ok()) {
    NoteWriteFailure(file, errno);
    return false;
  }
  const bool written = WriteAll(fd.get(), data);
  // Kept before Close can change errno. When the write succeeded and only the close failed, the
  // error of the close is the one to report.
  int error = errno;
  const bool closed = fd.Close();
  if (written && closed) return true;
  if (written) error = errno;
  NoteWriteFailure(file, error);
  if (removePartial) ::unlink(file.c_str());
  return false;
}

}  // namespace

bool WriteFileBytes(std::string_view path, std::string_view data) {
  return WriteOpenedFile(Str(path), O_WRONLY | O_CREAT | O_TRUNC, data, true);
}

// A failed append leaves the file in place, since removing it would also lose what stood there
// before.
bool AppendFileBytes(std::string_view path, std::string_view data) {
  return WriteOpenedFile(Str(path), O_WRONLY | O_CREAT | O_APPEND, data, false);
}

// Writes the temporary file, flushes it, closes it and only then renames it over the target. Both
// paths must lie on one file system, or the rename fails. The umask still takes bits away from
// `permissions`.
bool ReplaceFileAtomic(std::string_view path, std::string_view temp_path, std::string_view data, std::string* error,
                       unsigned permissions) {
  const std::string target = Str(path);
  const std::string temp = Str(temp_path);
  // `err` is passed by value because the note and the unlink may change errno before the message
  // is built.
  auto fail = [&](const char* what, int err, bool remove_temp) {
    NoteWriteFailure(target, err);
    if (remove_temp) ::unlink(temp.c_str());
    if (error) *error = std::string(what) + ": " + std::strerror(err);
    return false;
  };
  // O_EXCL refuses a name that already exists, links included. The failure then leaves that entry
  // alone, as it was not created here.
  UniqueFd fd(OpenRetry(temp, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(permissions)));
  if (!fd.ok()) return fail("cannot create temporary file", errno, false);
  if (!WriteAll(fd.get(), data)) return fail("cannot write temporary file", errno, true);
  if (::fsync(fd.get()) != 0) return fail("cannot flush temporary file", errno, true);
  if (!fd.Close()) return fail("cannot close temporary file", errno, true);
  // The content is on disk before the rename, so a reader or a crash sees the old file or the new one whole.
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot rename temporary file", errno, true);
  return true;
}

// Process 4321 with sequence number 7 writes to the path followed by ".4321.0000000007.tmp". The
// pid keeps processes apart and the atomic counter keeps threads apart. A name that is already
// taken costs one of 100 attempts, and the next attempt uses the next number.
bool WriteFileAtomic(std::string_view path, std::string_view data, std::string* error, unsigned permissions) {
  static std::atomic<unsigned long long> sequence{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    // The form of every atomic writer's temporary name (pid, ten digits), so that the start-up finds those a
    // killed writer left behind.
    std::snprintf(suffix, sizeof suffix, ".%d.%010llu.tmp", static_cast<int>(::getpid()),
                  sequence.fetch_add(1) % 10000000000ULL);
    const std::string temp = Str(path) + suffix;
    if (ReplaceFileAtomic(path, temp, data, error, permissions)) return true;
    // Only a name taken by a leftover leaves the temporary file behind: any other failure removed it.
    if (GetPathKindNoFollow(temp) == PathKind::Missing) return false;
  }
  return false;
}

// Makes one level only, so the parent must exist. A folder already there, or a link to one, counts
// as success.
bool CreateFolder(std::string_view path) {
  std::string p = Str(path);
  if (p.empty()) return false;
  if (::mkdir(p.c_str(), 0777) == 0) return true;
  NoteWriteFailure(p, errno);
  return GetPathKind(p) == PathKind::Folder;
}

// An existing folder is a failure here, so of several callers racing for one name only the one
// that made it gets true.
bool CreateFolderExclusive(std::string_view path) { return !path.empty() && ::mkdir(Str(path).c_str(), 0777) == 0; }

bool RemoveFile(std::string_view path) { return !path.empty() && ::unlink(Str(path).c_str()) == 0; }

// Replaces an existing target file, as rename does; MovePath is the one that refuses.
bool RenamePath(std::string_view from, std::string_view to) {
  return !from.empty() && !to.empty() && ::rename(Str(from).c_str(), Str(to).c_str()) == 0;
}

bool RemoveFolderRecursive(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::remove_all(fs::path(Str(path)), ec);
  // Judged by what is left, so a path that was missing from the start also gives true. A link
  // given as `path` is removed itself, not the folder it points to.
  return GetPathKindNoFollow(path) == PathKind::Missing;
}

// Opens the file instead of only examining it, so that one the caller may not read gives -1; an
// empty file gives 0. Unlike OpenRegularFile it follows links.
int64_t ReadableFileSize(std::string_view path) {
  const std::string file(path);
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular ? static_cast<int64_t>(info.st_size) : -1;
}

std::string CreatePrivateTempFile(std::string_view folder, std::string_view prefix, std::string_view suffix) {
  std::string pattern = std::string(folder) + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  // mkstemps fills in the six X characters inside `pattern`, which then holds the real path. It
  // needs the suffix length to find them, 4 for ".log". The file stays behind closed and empty,
  // for the caller to fill and remove.
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    NoteWriteFailure(pattern, errno);
    return "";
  }
  ::fchmod(fd, 0600);
  ::close(fd);
  return pattern;
}

namespace {

/// Copies the first `size` bytes of the regular file `in` to `out` (empty), keeping holes: only the ranges the file
/// system says hold data are read and written, and the copy is given its size at the end.
bool CopySparse(int in, int out, off_t size) {
  // Take a file of 1 MiB with data only in its first 4096 bytes. The first round finds data at 0
  // and a hole at 4096 and copies that range; the next SEEK_DATA gives ENXIO and ends the loop,
  // and ftruncate stretches the copy to 1 MiB. The skipped ranges read as zeros only because `out`
  // starts empty.
  std::vector<char> buffer(1 << 16);
  off_t at = 0;
  while (at < size) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    if (data < 0) data = at;                // a file system without SEEK_DATA: copy everything
    off_t hole = data < 0 ? size : ::lseek(in, data, SEEK_HOLE);
    // Keeps the copy within `size` when the file has grown since it was measured, and copies up to
    // the end when the hole cannot be found.
    if (hole < 0 || hole > size) hole = size;
    for (off_t from = data; from < hole;) {
      const size_t want = static_cast<size_t>(std::min<off_t>(hole - from, static_cast<off_t>(buffer.size())));
      const ssize_t got = ::pread(in, buffer.data(), want, from);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return ::ftruncate(out, from) == 0;  // the file shrank meanwhile
      for (ssize_t put = 0; put < got;) {
        const ssize_t n = ::pwrite(out, buffer.data() + put, static_cast<size_t>(got - put), from + put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += n;
      }
      from += got;
    }
    at = hole;
  }
  return ::ftruncate(out, size) == 0;
}

/// What a directory entry is, seen without following it, for a listing of what a copy left out.
std::string KindWords(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "neither a file nor a folder";
}

// readlinkat writes no closing zero, so the string is built from the returned length. A target
// longer than 4095 bytes is cut, and an entry that is no link gives an empty string.
std::string LinkTargetAt(int folder, const char* name) {
  std::vector<char> target(4096);
  const ssize_t length = ::readlinkat(folder, name, target.data(), target.size() - 1);
  return length > 0 ? std::string(target.data(), static_cast<size_t>(length)) : std::string();
}

// Asks the file system the descriptor lies on, so a proc mount is recognised wherever in a tree it
// stands.
bool OnProc(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

/// The names in the folder open as `folder` (but "." and ".."), sorted; false with errno when it cannot be listed.
bool SortedNamesAt(int folder, std::vector<std::string>& names) {
  // closedir closes the descriptor it was given, and the callers still need `folder` to reach the
  // entries. The duplicate shares its read position, so a second listing through the same
  // descriptor would start where this one ended.
  const int listed = ::dup(folder);
  DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    return false;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(entries);
  // All names are gathered before the callers act on them, so removing entries does not disturb
  // the listing, and reports come in the same order each time.
  std::sort(names.begin(), names.end());
  return true;
}

/// One walk of a folder tree as a hostile program may have left it: what it copies to (empty: it only lists),
/// what it found and where it failed.
struct TreeWalk {
  // This and `error` belong to the caller and fill as the walk goes, so after a failure they still
  // tell what was found until then.
  std::vector<LeftOutEntry>& leftOut;
  std::string& error;
  std::vector<std::string>* files = nullptr;  // the regular files found, by their path below the tree's root
  std::string* failedEntry = nullptr;         // the entry a failure met, by its path below the tree's root
};

/// A name or path the file system of the copy refuses (too long, a byte it does not take): the entry is left out.
bool RefusedName(int error) { return error == ENAMETOOLONG || error == EILSEQ || error == EINVAL; }

// Each level of the walks keeps a folder descriptor open and a stack frame in use, so this bounds
// both. WalkTreeAt leaves out what lies deeper and goes on, while RemoveSpecialAt fails, since
// special entries could remain below.
constexpr int kDeepestFolder = 256;

/// The walk below the folder open as `from` (shown as `relative`), into the folder `to` unless it only lists.
bool WalkTreeAt(int from, const std::string& relative, const std::string& to, TreeWalk& walk, int depth) {
  // Reads errno, so it has to be called before anything else can change it.
  const auto failed = [&walk](const std::string& shown, const std::string& text) {
    walk.error = text + ": " + std::strerror(errno);
    if (walk.failedEntry != nullptr) *walk.failedEntry = shown;
    return false;
  };
  std::vector<std::string> names;
  if (!SortedNamesAt(from, names)) return failed(relative, "Could not list a folder");
  for (const std::string& name : names) {
    const std::string shown = relative.empty() ? name : relative + "/" + name;
    // With `to` as "/out/a" and `relative` as "a", the entry "b.txt" is shown as "a/b.txt" and
    // copied to "/out/a/b.txt". An empty `to` stays empty all the way down, which marks a walk
    // that only lists.
    const std::string target = to.empty() ? std::string() : to + "/" + name;
    struct stat st {};
    if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(shown, "Could not examine it");
    if (S_ISLNK(st.st_mode)) {
      walk.leftOut.push_back({shown, "a symbolic link", LinkTargetAt(from, name.c_str())});
      continue;
    }
    // Pipes, sockets and devices are sorted out before the open, since opening a device can
    // already have an effect.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      walk.leftOut.push_back({shown, KindWords(st.st_mode), {}});
      continue;
    }
    // The entry may have changed since fstatat: O_NONBLOCK keeps a pipe put there from blocking
    // the open, and O_NOFOLLOW turns a link into ELOOP. From here on `now`, taken from the open
    // descriptor, decides and not `st`.
    const int flags = S_ISDIR(st.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK;
    UniqueFd opened(::openat(from, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    if (!opened.ok() && errno == ELOOP) {
      // Made a link between the look and the open.
      walk.leftOut.push_back({shown, "a symbolic link", LinkTargetAt(from, name.c_str())});
      continue;
    }
    if (!opened.ok() || ::fstat(opened.get(), &now) != 0) return failed(shown, "Could not open it");
    if (OnProc(opened.get())) {
      walk.leftOut.push_back({shown, "a file of /proc", {}});
      continue;
    }
    if (S_ISDIR(now.st_mode)) {
      if (depth >= kDeepestFolder) {
        walk.leftOut.push_back({shown, "a folder nested too deep to copy", {}});
        continue;
      }
      // A folder whose path the copy cannot make (too long, a name refused) is left out; the copy goes on.
      const bool tooLong = target.size() >= PATH_MAX;
      // EEXIST is accepted, so a copy can go into folders that already stand there. PATH_MAX
      // includes the closing zero, so a target of PATH_MAX characters is already too long; mkdir
      // is then not called and errno means nothing. Leaving out a folder leaves out everything
      // below it, under one entry.
      if (!to.empty() && (tooLong || (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST))) {
        if (!tooLong && !RefusedName(errno)) return failed(shown, "Could not create its copy");
        walk.leftOut.push_back(
            {shown, "a folder the copy cannot make (its path is too long or its name refused)", {}});
        continue;
      }
      if (!WalkTreeAt(opened.get(), shown, target, walk, depth + 1)) return false;
      continue;
    }
    if (!S_ISREG(now.st_mode)) {
      walk.leftOut.push_back({shown, KindWords(now.st_mode), {}});
      continue;
    }
    // Noted before any copying, so the list can also name a file whose copy is then left out.
    if (walk.files != nullptr) walk.files->push_back(shown);
    if (to.empty()) continue;
    UniqueFd out(target.size() >= PATH_MAX ? -1 : OpenRegularFile(target, O_WRONLY | O_CREAT | O_TRUNC, 0666));
    if (!out.ok() && (target.size() >= PATH_MAX || RefusedName(errno))) {
      walk.leftOut.push_back(
          {shown, "a file the copy cannot make (its path is too long or its name refused)", {}});
      continue;
    }
    // The size is the one seen after the open; what is appended later is not copied. Close is
    // checked too, because some file systems report a failed write only there.
    if (!out.ok() || !CopySparse(opened.get(), out.get(), now.st_size) || !out.Close()) {
      NoteWriteFailure(target, errno);
      return failed(shown, "Could not copy it");
    }
  }
  return true;
}

/// The walk of RemoveSpecialEntries below the folder open as `folder` (shown as `relative`).
bool RemoveSpecialAt(int folder, const std::string& relative, std::vector<LeftOutEntry>& removed, std::string& error,
                     int depth) {
  if (depth > kDeepestFolder) {
    error = "Folders nest too deep to walk.";
    return false;
  }
  std::vector<std::string> names;
  if (!SortedNamesAt(folder, names)) {
    error = "Could not list a folder the program left: " + std::string(std::strerror(errno));
    return false;
  }
  for (const std::string& name : names) {
    const std::string shown = relative.empty() ? name : relative + "/" + name;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (S_ISREG(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      // When the folder cannot be opened, control falls through to unlinkat without AT_REMOVEDIR.
      // That removes a link or file that has taken its place, but fails on a real folder, so an
      // unreadable folder ends the walk with an error rather than being passed over.
      UniqueFd below(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (below.ok() && !RemoveSpecialAt(below.get(), shown, removed, error, depth + 1)) return false;
      if (below.ok()) continue;
    }
    LeftOutEntry entry{shown, KindWords(st.st_mode), {}};
    if (S_ISLNK(st.st_mode)) entry = {shown, "a symbolic link", LinkTargetAt(folder, name.c_str())};
    // ENOENT means that the entry went away by itself, which is as good as removed. A link is
    // removed itself and its target stays.
    if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
      error = "Could not remove an entry the program left: " + std::string(std::strerror(errno));
      return false;
    }
    removed.push_back(std::move(entry));
  }
  return true;
}

}  // namespace

bool RemoveSpecialEntries(std::string_view folder, std::vector<LeftOutEntry>& removed, std::string& error) {
  const std::string path = Str(folder);
  // O_NOFOLLOW refuses a root that is itself a link, so nothing is removed in a folder elsewhere.
  UniqueFd root(OpenRetry(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!root.ok()) {
    error = "Could not open the folder " + path + ": " + std::strerror(errno);
    return false;
  }
  return RemoveSpecialAt(root.get(), "", removed, error, 0);
}

bool CopyFileBytes(std::string_view source, std::string_view target) {
  // The source is opened and examined first, so a source that is missing leaves the target
  // untouched. Opening the target cuts it to nothing, which the sparse copy needs; a failure after
  // that removes it, even when it existed before.
  UniqueFd in(OpenRegularFile(Str(source), O_RDONLY));
  if (!in.ok()) return false;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return false;
  const std::string file = Str(target);
  UniqueFd out(OpenRegularFile(file, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (!out.ok()) {
    NoteWriteFailure(file, errno);
    return false;
  }
  if (CopySparse(in.get(), out.get(), st.st_size) && out.Close()) return true;
  NoteWriteFailure(file, errno);
  ::unlink(file.c_str());  // no copy cut short
  return false;
}

std::string LinkTarget(std::string_view path) { return LinkTargetAt(AT_FDCWD, Str(path).c_str()); }

bool CopyTreeNoFollow(std::string_view source, std::string_view target, std::vector<LeftOutEntry>& leftOut,
                      std::string& error, std::string* failedEntry) {
  const std::string from = Str(source);
  const std::string to = Str(target);
  UniqueFd root(OpenRetry(from, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!root.ok()) {
    const std::string link = LinkTarget(from);
    error = link.empty() ? "Could not open the folder " + from + ": " + std::strerror(errno)
                         : "The folder " + from + " is a symbolic link to " + link + ".";
    return false;
  }
  // An existing folder is taken as it is, but a link to a folder is refused, as the copy would
  // land where the link points.
  if (::mkdir(to.c_str(), 0777) != 0 && GetPathKindNoFollow(to) != PathKind::Folder) {
    error = "Could not create " + to + ": " + std::strerror(errno);
    return false;
  }
  // A failure in the walk leaves what was copied so far in place, for the caller to remove.
  TreeWalk walk{leftOut, error, nullptr, failedEntry};
  return WalkTreeAt(root.get(), "", to, walk, 0);
}

bool ListTreeNoFollow(std::string_view folder, std::vector<std::string>& files, std::vector<LeftOutEntry>& leftOut,
                      std::string& error) {
  const std::string path = Str(folder);
  UniqueFd root(OpenRetry(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!root.ok()) {
    error = "Could not open the folder " + path + ": " + std::strerror(errno);
    return false;
  }
  TreeWalk walk{leftOut, error, &files, nullptr};
  // With an empty target the walk creates nothing. Files come sorted within each folder and depth
  // first, so "a/x.txt" stands before "b.txt".
  return WalkTreeAt(root.get(), "", "", walk, 0);
}

// A folder that cannot be opened gives the same empty list as an empty folder, so a caller who
// must tell them apart has to test the path itself.
std::vector<FolderEntry> ListFolder(std::string_view path) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  fs::directory_iterator it(fs::path(Str(path)), ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    FolderEntry entry;
    entry.name = it->path().filename().string();
    std::error_code kind_ec;
    const auto status = it->symlink_status(kind_ec);
    // An entry that cannot be examined, such as one removed meanwhile, is passed over and the
    // listing goes on.
    if (kind_ec) continue;
    // A link is never taken for what it points to: a program may have left it where a file or folder stood.
    entry.link = fs::is_symlink(status);
    if (entry.link) {
      entry.kind = PathKind::Other;
    } else if (fs::is_regular_file(status)) {
      entry.kind = PathKind::File;
    } else if (fs::is_directory(status)) {
      entry.kind = PathKind::Folder;
    } else {
      entry.kind = PathKind::Other;
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return LessIgnoringCase(a.name, b.name); });
  return entries;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // As on Windows, "*.*" means every name; fnmatch would ask for a dot and miss "Makefile". Other
  // patterns ignore case, so "*.TXT" matches "a.txt".
  if (pattern == "*.*" || pattern == "*") return true;
  return ::fnmatch(Str(pattern).c_str(), Str(name).c_str(), FNM_CASEFOLD) == 0;
}

// Device and inode change when another file is renamed over the path, and the change time moves
// even when the modification time is set back. Times are whole nanoseconds: 2 s and 5 ns give
// 2000000005. On failure `stamp` keeps its old values.
bool GetFileStamp(std::string_view path, FileStamp& stamp) {
  struct stat st {};
  if (path.empty() || ::stat(Str(path).c_str(), &st) != 0) return false;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

std::string CanonicalPath(std::string_view path) {
  if (path.empty()) return {};
  std::error_code ec;
  // Links are resolved in the part of the path that exists, and the rest is only tidied as text.
  // In the folder "/work", with no "missing" there, "missing/../b/" becomes "/work/b" once the
  // slash at the end is dropped; the root "/" keeps its slash.
  fs::path result = fs::weakly_canonical(fs::absolute(fs::path(Str(path)), ec), ec);
  if (ec) return {};
  std::string text = result.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace velmaris
