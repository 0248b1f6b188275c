#pragma once
// File and folder primitives over POSIX. Paths are on-disk paths with "/" as separator.
// Every function reports failure through its result; none throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

enum class PathKind { Missing, File, Folder, Other };

/// What lives at a path (symbolic links are followed). `Other` covers devices, sockets and pipes.
PathKind GetPathKind(std::string_view path);

/// Like GetPathKind, but a symbolic link reports `Other` instead of its target's kind.
PathKind GetPathKindNoFollow(std::string_view path);

/// True when the file system refuses the path for its length (the whole path or one of its names too long).
bool IsPathTooLong(std::string_view path);
// The whole-file reads, writes and appends below open only regular files, never through a symbolic link and never
// waiting on a pipe or device: a link, pipe, socket, device or folder where a file is expected makes them fail.

/// Reads the whole file into `out`. False (and `out` empty) when it cannot be opened or read.
bool ReadFileBytes(std::string_view path, std::string& out);
/// The last `max_bytes` bytes of a regular file (all of it when it is shorter) and its size; false when it cannot
/// be read.
bool ReadFileTailBytes(std::string_view path, int64_t max_bytes, std::string& out, int64_t& file_size);

/// Opens a path that must be a regular file (flags and mode as for open(2), O_CLOEXEC added): never through a
/// symbolic link (O_NOFOLLOW) and never waiting on a pipe or device (O_NONBLOCK while opening, then fstat). Anything
/// else fails with -1 and errno ELOOP for a link, EISDIR for a folder, EINVAL for a pipe, socket or device. The
/// caller owns the descriptor.
int OpenRegularFile(const std::string& path, int flags, unsigned mode = 0);
/// Takes the group and other permissions off a regular file (never through a link), leaving it 0600 as the
/// private writers create it. True when the file is private afterwards.
bool MakeFilePrivate(std::string_view path);

/// Replaces the file's content by `data` (created with mode 0666 & ~umask). True only when every byte was written;
/// a file that could not be written whole is removed (never left empty or cut). Every writer here notes a failure
/// for lack of room (disk_room.h).
bool WriteFileBytes(std::string_view path, std::string_view data);

/// Appends `data` in one write to the end of the file, creating it when missing. True only when all of it was written.
bool AppendFileBytes(std::string_view path, std::string_view data);

/// Writes `data` to the new file `temp_path` (which must not exist), fsyncs it and renames it over `path`. The old
/// file is never removed first. On failure the temporary file is removed and `error` says why.
/// The temporary file is created with `permissions` (before the umask); 0600 keeps a secret private from the start.
bool ReplaceFileAtomic(std::string_view path, std::string_view temp_path, std::string_view data, std::string* error,
                       unsigned permissions = 0666);

/// ReplaceFileAtomic through a temporary sibling of a name no other writer uses ("<path>.<pid>.<n>.tmp", the next
/// name when a leftover holds one).
bool WriteFileAtomic(std::string_view path, std::string_view data, std::string* error, unsigned permissions = 0666);

/// Creates one folder (the parent must exist). True when a folder of that name exists afterwards.
bool CreateFolder(std::string_view path);

/// Creates one folder only when nothing of that name exists (mkdir(2) fails with EEXIST otherwise): true when this
/// call created it, so of several processes claiming one name exactly one succeeds.
bool CreateFolderExclusive(std::string_view path);

/// Removes a plain file or symbolic link. True when it was removed.
bool RemoveFile(std::string_view path);
/// Renames a file or folder within one file system (rename(2)); an existing empty target folder or file is
/// replaced. True when it was renamed.
bool RenamePath(std::string_view from, std::string_view to);

/// Removes a folder and everything below it without following symbolic links. True when nothing is left.
bool RemoveFolderRecursive(std::string_view path);

/// Copies the regular file `source` over `target`, neither of them ever through a symbolic link, and never a pipe,
/// socket or device. Holes stay holes (SEEK_DATA / SEEK_HOLE): a sparse file takes no more room in its copy. True
/// when the whole content was written.
bool CopyFileBytes(std::string_view source, std::string_view target);

/// The size in bytes of a regular file that can be opened for reading; -1 otherwise.
int64_t ReadableFileSize(std::string_view path);

/// Creates a new empty file of mode 0600 named <folder>/<prefix>XXXXXX<suffix> (the X's made unique), never
/// replacing anything; its path, or empty when it cannot be made.
std::string CreatePrivateTempFile(std::string_view folder, std::string_view prefix, std::string_view suffix);

struct FolderEntry {
  std::string name;
  PathKind kind = PathKind::Missing;  // what the entry itself is: a symbolic link is Other, never its target's kind
  bool link = false;                  // the entry is a symbolic link
};

/// The entries of a folder without "." and "..", sorted by name ASCII case-insensitively (ties by exact bytes).
/// No link is followed: a link (to a file, a folder or nothing) is listed as Other with `link` set. Empty when the
/// folder cannot be listed.
std::vector<FolderEntry> ListFolder(std::string_view path);

/// What the symbolic link at `path` points to, as the link says it (not resolved); empty when it is no link.
std::string LinkTarget(std::string_view path);

/// An entry a copy of a folder that a program could write left out, and why ("a symbolic link to /etc/shadow",
/// "a named pipe", ...). `path` is relative to the copied folder, with "/" between names.
struct LeftOutEntry {
  std::string path;
  std::string reason;  // what the entry is ("a symbolic link", "a named pipe", ...)
  std::string target;  // what a symbolic link points to, as it reads; empty for any other entry
};

/// Copies the folder tree `source` into `target` (made when missing) as a hostile program may have left it: the
/// walk opens every folder from its parent's descriptor (openat, O_NOFOLLOW | O_DIRECTORY), so no link is followed
/// and no folder can be swapped for a link under it; only regular files are copied (holes kept, see CopyFileBytes);
/// symbolic links, pipes, sockets, devices and files of /proc are not opened but named in `leftOut`, and so is a
/// folder or file whose copy the file system refuses (a path too long, a name it does not take) or a folder nested
/// deeper than 256: the copy goes on without it. False with `error` when the source cannot be walked or a copy
/// cannot be written (a full disk); `error` names no entry of the tree (the link's target when `source` itself is
/// a link): the entry it met is put in `failedEntry`, by its path below `source`, for the caller to show quoted.
bool CopyTreeNoFollow(std::string_view source, std::string_view target, std::vector<LeftOutEntry>& leftOut,
                      std::string& error, std::string* failedEntry = nullptr);
/// The regular files of the folder tree `folder` (paths below it, walked as CopyTreeNoFollow walks, sorted by
/// folder), with what is no file or folder named in `leftOut`. False with `error` when it cannot be walked.
bool ListTreeNoFollow(std::string_view folder, std::vector<std::string>& files, std::vector<LeftOutEntry>& leftOut,
                      std::string& error);

/// Removes from the folder tree `folder` (walked as CopyTreeNoFollow walks) every entry that is neither a regular
/// file nor a folder (symbolic links, pipes, sockets, devices), naming each in `removed`: what a program that ran in
/// a folder left there that no reader of it should meet. False with `error` when the tree cannot be walked or an
/// entry cannot be removed.
bool RemoveSpecialEntries(std::string_view folder, std::vector<LeftOutEntry>& removed, std::string& error);

/// fnmatch-style wildcard match ("*", "?", "[...]"), ASCII case-insensitive; "*.*" matches every name.
bool MatchesPattern(std::string_view name, std::string_view pattern);

/// Identity and change stamp of a file, for caches that must notice every rewrite.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

/// Fills `stamp` for an existing path (following links). False when the path cannot be examined.
bool GetFileStamp(std::string_view path, FileStamp& stamp);

/// The absolute form of a path with symbolic links resolved as far as the path exists ("" on failure).
std::string CanonicalPath(std::string_view path);

}  // namespace velmaris
