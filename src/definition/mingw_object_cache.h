#pragma once
// The objects of a MinGW build kept between builds of the same program, so that a source whose text, included
// files, compiler and assembler are unchanged is not compiled again. The folder holds per source "<name>.o", the
// files gcc read for it ("<name>.d", written by -MD), what the compile printed ("<name>.out", "<name>.err", shown
// again when the object is reused, so a build prints what a full build would) and the key of all that
// ("<name>.key", written last: an entry without it is never used). The key holds the digest of the inputs as the
// compile read them and the size and digest of the object and the messages as they were made: an entry is reused
// only while all of them still match.
// Sources are compiled into a private folder and their entries moved in after a good compile; the cache never
// writes through a symbolic link and removes only files of its own names.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The files a make rule written by gcc -MD names after its target, unescaped ("\ " and "\#" in names, "$$").
std::vector<std::string> MakeRuleDependencies(std::string_view rule);

/// The object folder of a build output: under the application root's Build folder, one per output path.
std::string MinGWObjectCacheFolder(const std::string& outputPath);

/// The object folder of the compiles of one source folder's files with `flags` by builds of several outputs (the
/// probes' programs, the instrumented build of the entry trace): under the application root's Build folder too.
std::string MinGWFlagsObjectFolder(const std::string& sourceFolder, const std::vector<std::string>& flags);

/// Makes `folder` when it is missing. False, with the reason in `message`, when something other than a folder of
/// its own stands there (a symbolic link is never followed) or it cannot be made: the build then keeps no objects.
bool PrepareMinGWObjectFolder(const std::string& folder, std::string& message);

class MinGWObjectCache {
 public:
  /// `folder` must exist; `gcc` is the compiler the objects are made with, `flags` the compile flags (part of every
  /// entry's key).
  MinGWObjectCache(std::string folder, const std::string& gcc, const std::vector<std::string>& flags = {});

  std::string ObjectOf(const std::string& source) const { return Entry(source, ".o"); }

  /// True when the entry of `source` was made by this compiler and assembler from the files now on disk, and its
  /// object and messages are still those the compile made.
  bool Current(const std::string& source);
  /// Makes the entry of `source` from a good compile that wrote `object` and the rule `dependencies` and printed
  /// `out` and `err`, when none of the files it read changed since `startedNs` (a file change time). Returns the
  /// object to link: the kept one, or `object` itself when it could not be kept.
  std::string Keep(const std::string& source, const std::string& object, const std::string& dependencies,
                   const std::string& out, const std::string& err, std::int64_t startedNs);
  /// Removes the entry of `source`; true when none of its files is left.
  bool Forget(const std::string& source);
  /// What the compile that made a current entry printed.
  void Messages(const std::string& source, std::string& out, std::string& err) const;
  /// Removes the entries of sources (by name) that are not in `sources`; other files are left alone.
  void KeepOnly(const std::vector<std::string>& sources);
  /// What went wrong in the folder while it was used (entries that could not be kept or removed), one per line.
  const std::string& Notes() const { return notes_; }

 private:
  std::string Entry(const std::string& source, std::string_view suffix) const;
  /// The digest of the inputs from the rule at `dependencies`; empty when a file cannot be read or, with
  /// `changedSinceNs`, one changed at or after that time.
  std::string InputsKey(const std::string& source, const std::string& dependencies, std::int64_t changedSinceNs);
  std::string Digest(const std::string& path);

  std::string folder_;
  std::string tools_;
  std::map<std::string, std::string> digests_;  // files read during this build, as first read
  std::string notes_;
};

}  // namespace velmaris
