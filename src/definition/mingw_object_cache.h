#pragma once
// The objects of a MinGW build kept between builds of the same program, so that a source whose text, included
// files, compiler and assembler are unchanged is not compiled again. The folder holds per source "<name>.o", the
// files gcc read for it ("<name>.d", written by -MD), what the compile printed ("<name>.out", "<name>.err", shown
// again when the object is reused, so a build prints what a full build would) and the key of all that
// ("<name>.key", written last: an entry without it is never used).

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The files a make rule written by gcc -MD names after its target, unescaped ("\ " and "\#" in names, "$$").
std::vector<std::string> MakeRuleDependencies(std::string_view rule);

/// The object folder of a build output: under the application root's Build folder, one per output path.
std::string MinGWObjectCacheFolder(const std::string& outputPath);

class MinGWObjectCache {
 public:
  /// `folder` must exist; `gcc` is the compiler the objects are made with.
  MinGWObjectCache(std::string folder, const std::string& gcc);

  std::string ObjectOf(const std::string& source) const { return Entry(source, ".o"); }
  std::string DependenciesOf(const std::string& source) const { return Entry(source, ".d"); }

  /// True when the entry of `source` was made by this compiler and assembler from the files now on disk.
  bool Current(const std::string& source);
  /// Drops the entry of `source` (before it is compiled again, or after its compile failed).
  void Forget(const std::string& source) const;
  /// Completes the entry after a compile that wrote ObjectOf and DependenciesOf and printed `out` and `err`.
  void Record(const std::string& source, const std::string& out, const std::string& err);
  /// What the compile that made a current entry printed.
  void Messages(const std::string& source, std::string& out, std::string& err) const;
  /// Removes the entries of sources (by name) that are not in `sources`.
  void KeepOnly(const std::vector<std::string>& sources) const;

 private:
  std::string Entry(const std::string& source, std::string_view suffix) const;
  /// The key of an entry from its dependency list and the files' digests; empty when one cannot be read.
  std::string Key(const std::string& source);
  std::string Digest(const std::string& path);

  std::string folder_;
  std::string tools_;
  std::map<std::string, std::string> digests_;  // files read during this build
};

}  // namespace velmaris
