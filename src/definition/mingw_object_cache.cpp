#include "definition/mingw_object_cache.h"

#include <set>

#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {
namespace {

// Changes when what an entry holds or how its key is made changes, so older entries are compiled again.
constexpr std::string_view kEntryVersion = "mingw-object-cache 1";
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

MinGWObjectCache::MinGWObjectCache(std::string folder, const std::string& gcc)
    : folder_(std::move(folder)), tools_(std::string(kEntryVersion) + "\n" + ToolIdentity(gcc)) {
  const std::string assembler = AssemblerOf(gcc);
  if (!assembler.empty()) tools_ += ToolIdentity(assembler);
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

std::string MinGWObjectCache::Key(const std::string& source) {
  std::string rule;
  if (!ReadFileBytes(DependenciesOf(source), rule)) return {};
  const std::vector<std::string> files = MakeRuleDependencies(rule);
  if (files.empty()) return {};
  std::string text = tools_ + "source " + source + " " + Digest(source) + "\n";
  for (const std::string& file : files) {
    // gcc names a file as it opened it: relative names are relative to the compile's working folder, this one's.
    const std::string digest = Digest(file);
    if (digest.empty()) return {};
    text += file + " " + digest + "\n";
  }
  return Sha256Hex(text);
}

bool MinGWObjectCache::Current(const std::string& source) {
  std::string stored;
  if (GetPathKind(ObjectOf(source)) != PathKind::File || !ReadFileBytes(Entry(source, ".key"), stored)) return false;
  const std::string key = Key(source);
  return !key.empty() && key == stored;
}

void MinGWObjectCache::Forget(const std::string& source) const {
  for (std::string_view suffix : kEntrySuffixes) RemoveFile(Entry(source, suffix));
}

void MinGWObjectCache::Record(const std::string& source, const std::string& out, const std::string& err) {
  digests_.clear();  // the compile may have read files changed since this build looked at them
  const std::string key = Key(source);
  if (key.empty() || !WriteFileBytes(Entry(source, ".out"), out) || !WriteFileBytes(Entry(source, ".err"), err)) {
    Forget(source);
    return;
  }
  if (!WriteFileAtomic(Entry(source, ".key"), key, nullptr)) Forget(source);
}

void MinGWObjectCache::Messages(const std::string& source, std::string& out, std::string& err) const {
  std::string text;
  if (ReadFileBytes(Entry(source, ".out"), text)) out += text;
  text.clear();
  if (ReadFileBytes(Entry(source, ".err"), text)) err += text;
}

void MinGWObjectCache::KeepOnly(const std::vector<std::string>& sources) const {
  std::set<std::string> kept;
  for (const std::string& source : sources) {
    for (std::string_view suffix : kEntrySuffixes) kept.insert(FileNameOf(source) + std::string(suffix));
  }
  for (const FolderEntry& entry : ListFolder(folder_)) {
    if (entry.kind == PathKind::File && kept.count(entry.name) == 0) RemoveFile(JoinPath(folder_, entry.name));
  }
}

}  // namespace velmaris
