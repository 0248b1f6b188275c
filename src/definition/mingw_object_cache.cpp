#include "definition/mingw_object_cache.h"

#include <limits>
#include <set>

#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "platform/path_kind_words.h"

namespace velmaris {
namespace {

// Changes when what an entry holds or how its key is made changes, so older entries are compiled again.
constexpr std::string_view kEntryVersion = "mingw-object-cache 3";
constexpr std::string_view kEntrySuffixes[] = {".o", ".d", ".out", ".err", ".key"};

/// A file's path and stamp (following links), "missing" when it cannot be examined.
std::string ToolIdentity(const std::string& path) {
  FileStamp stamp;
  if (!GetFileStamp(path, stamp)) return path + " missing\n";
  return CanonicalPath(path) + " " + std::to_string(stamp.device) + ":" + std::to_string(stamp.inode) + " " +
         std::to_string(stamp.size) + " " + std::to_string(stamp.modified_ns) + "\n";
}

/// The assembler gcc runs: beside it, with "as" for the trailing "gcc" of its name.
std::string AssemblerOf(const std::string& gcc) {
  const std::string name = FileNameOf(gcc);
  if (name.size() < 3 || name.compare(name.size() - 3, 3, "gcc") != 0) return {};
  return JoinPath(ParentFolder(gcc), name.substr(0, name.size() - 3) + "as");
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// No file counts as changed since this time.
constexpr std::int64_t kNoChangeCheck = std::numeric_limits<std::int64_t>::max();

/// True for the names this cache gives its files: a C source's name and one of the entry suffixes.
bool IsEntryName(std::string_view name) {
  for (std::string_view suffix : kEntrySuffixes) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      return MatchesPattern(name.substr(0, name.size() - suffix.size()), "*.c");
    }
  }
  return false;
}

/// The text of a key file: the inputs' digest, then the object's size and digest and the messages' digests as the
/// compile made them. Empty when a digest cannot be made.
std::string EntryKey(const std::string& inputs, std::string_view object, std::string_view out, std::string_view err) {
  const std::string objectDigest = Sha256Hex(object);
  const std::string outDigest = Sha256Hex(out);
  const std::string errDigest = Sha256Hex(err);
  if (inputs.empty() || objectDigest.empty() || outDigest.empty() || errDigest.empty()) return {};
  return "inputs " + inputs + "\nobject " + std::to_string(object.size()) + " " + objectDigest + "\nmessages " +
         outDigest + " " + errDigest + "\n";
}

}  // namespace

std::vector<std::string> MakeRuleDependencies(std::string_view rule) {
  std::vector<std::string> files;
  std::string word;
  bool inWord = false;
  bool afterTarget = false;
  auto endWord = [&] {
    if (inWord && afterTarget) files.push_back(word);
    word.clear();
    inWord = false;
  };
  for (size_t i = 0; i < rule.size(); ++i) {
    const char c = rule[i];
    const char next = i + 1 < rule.size() ? rule[i + 1] : '\0';
    if (c == '\\' && next == '\n') {  // a continued line
      ++i;
      endWord();
      continue;
    }
    if (IsBlank(c)) {
      endWord();
      continue;
    }
    if (!afterTarget && c == ':' && (next == '\0' || IsBlank(next) || next == '\\')) {
      afterTarget = true;
      word.clear();
      inWord = false;
      continue;
    }
    if (c == '\\' && (next == ' ' || next == '#')) {
      word += next;
      ++i;
    } else if (c == '$' && next == '$') {
      word += '$';
      ++i;
    } else {
      word += c;
    }
    inWord = true;
  }
  endWord();
  return files;
}

std::string MinGWObjectCacheFolder(const std::string& outputPath) {
  return JoinPath(AppRoot(), "Build/MinGWObjects/" + Sha256Hex(outputPath).substr(0, 16));
}

std::string MinGWFlagsObjectFolder(const std::string& sourceFolder, const std::vector<std::string>& flags) {
  std::string key = "flags\n" + sourceFolder + "\n";
  for (const std::string& flag : flags) key += std::to_string(flag.size()) + " " + flag + "\n";
  return MinGWObjectCacheFolder(key);
}

bool PrepareMinGWObjectFolder(const std::string& folder, std::string& message) {
  PathKind kind = GetPathKindNoFollow(folder);
  if (kind == PathKind::Missing && MakeFolderTree(folder)) kind = GetPathKindNoFollow(folder);
  if (kind == PathKind::Folder) return true;
  message = kind == PathKind::Missing
                ? "Could not create the MinGW object folder " + folder + "; the build compiles without it."
                : "The MinGW object folder " + folder + " is " + PathKindWords(folder) +
                      ", not a folder; the build compiles without it.";
  return false;
}

MinGWObjectCache::MinGWObjectCache(std::string folder, const std::string& gcc, const std::vector<std::string>& flags)
    : folder_(std::move(folder)), tools_(std::string(kEntryVersion) + "\n" + ToolIdentity(gcc)) {
  const std::string assembler = AssemblerOf(gcc);
  if (!assembler.empty()) tools_ += ToolIdentity(assembler);
  // One flag a line, each as given: an object made with other flags is another object.
  tools_ += "flags " + std::to_string(flags.size()) + "\n";
  for (const std::string& flag : flags) tools_ += std::to_string(flag.size()) + " " + flag + "\n";
}

std::string MinGWObjectCache::Entry(const std::string& source, std::string_view suffix) const {
  return JoinPath(folder_, FileNameOf(source) + std::string(suffix));
}

std::string MinGWObjectCache::Digest(const std::string& path) {
  const auto known = digests_.find(path);
  if (known != digests_.end()) return known->second;
  std::string bytes;
  const std::string digest = ReadFileBytes(path, bytes) ? Sha256Hex(bytes) : std::string();
  digests_.emplace(path, digest);
  return digest;
}

std::string MinGWObjectCache::InputsKey(const std::string& source, const std::string& dependencies,
                                        std::int64_t changedSinceNs) {
  std::string rule;
  if (!ReadFileBytes(dependencies, rule)) return {};
  std::vector<std::string> files = MakeRuleDependencies(rule);
  if (files.empty()) return {};
  files.push_back(source);
  std::string text = tools_;
  for (const std::string& file : files) {
    // gcc names a file as it opened it: relative names are relative to the compile's working folder, this one's.
    // A file changed while the compile ran may have been read in another state than the one on disk now. The
    // digests are those of the files as this build first read them, before its compiles where it could.
    FileStamp stamp;
    if (changedSinceNs != kNoChangeCheck && (!GetFileStamp(file, stamp) || stamp.changed_ns >= changedSinceNs)) {
      return {};
    }
    const std::string digest = Digest(file);
    if (digest.empty()) return {};
    text += file + " " + digest + "\n";
  }
  return Sha256Hex(text);
}

bool MinGWObjectCache::Current(const std::string& source) {
  std::string stored, object, out, err;
  if (!ReadFileBytes(Entry(source, ".key"), stored) || !ReadFileBytes(ObjectOf(source), object) ||
      !ReadFileBytes(Entry(source, ".out"), out) || !ReadFileBytes(Entry(source, ".err"), err)) {
    return false;
  }
  const std::string key = EntryKey(InputsKey(source, Entry(source, ".d"), kNoChangeCheck), object, out, err);
  return !key.empty() && key == stored;
}

bool MinGWObjectCache::Forget(const std::string& source) {
  bool left = false;
  for (std::string_view suffix : kEntrySuffixes) {
    const std::string path = Entry(source, suffix);
    if (GetPathKindNoFollow(path) != PathKind::Missing && !RemoveFile(path)) left = true;
  }
  if (left) notes_ += "Could not remove the kept object of " + source + " from " + folder_ + ".\n";
  return !left;
}

std::string MinGWObjectCache::Keep(const std::string& source, const std::string& object,
                                   const std::string& dependencies, const std::string& out, const std::string& err,
                                   std::int64_t startedNs) {
  std::string bytes;
  const std::string key =
      ReadFileBytes(object, bytes) ? EntryKey(InputsKey(source, dependencies, startedNs), bytes, out, err) : "";
  // Without a key (a file it read changed meanwhile) the object serves this build only.
  if (key.empty() || !Forget(source)) return object;
  const std::string kept = ObjectOf(source);
  if (!WriteFileBytes(Entry(source, ".out"), out) || !WriteFileBytes(Entry(source, ".err"), err) ||
      !RenamePath(dependencies, Entry(source, ".d")) || !RenamePath(object, kept)) {
    notes_ += "Could not keep the object of " + source + " in " + folder_ + ".\n";
    Forget(source);
    return object;
  }
  std::string error;
  if (!WriteFileAtomic(Entry(source, ".key"), key, &error)) {
    notes_ += "Could not keep the object of " + source + " in " + folder_ + ": " + error + "\n";
  }
  return kept;
}

void MinGWObjectCache::Messages(const std::string& source, std::string& out, std::string& err) const {
  std::string text;
  if (ReadFileBytes(Entry(source, ".out"), text)) out += text;
  text.clear();
  if (ReadFileBytes(Entry(source, ".err"), text)) err += text;
}

void MinGWObjectCache::KeepOnly(const std::vector<std::string>& sources) {
  std::set<std::string> kept;
  for (const std::string& source : sources) {
    for (std::string_view suffix : kEntrySuffixes) kept.insert(FileNameOf(source) + std::string(suffix));
  }
  for (const FolderEntry& entry : ListFolder(folder_)) {
    if (entry.kind == PathKind::Folder || kept.count(entry.name) != 0 || !IsEntryName(entry.name)) continue;
    const std::string path = JoinPath(folder_, entry.name);
    if (!RemoveFile(path)) notes_ += "Could not remove " + path + ".\n";
  }
}

}  // namespace velmaris
