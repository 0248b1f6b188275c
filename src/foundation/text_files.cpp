#include "foundation/text_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The path as used on disk: trimmed of nothing, "\" turned into "/".
std::string DiskPath(std::string_view path) { return ToDiskPath(path); }

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder to list and the name pattern of a path whose last part holds wildcards.
struct FolderAndName {
  std::string folder;
  std::string name;
};

FolderAndName SplitFolderAndName(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {std::string(1, '.'), path};
  return {slash == 0 ? std::string(1, '/') : path.substr(0, slash), path.substr(slash + 1)};
}

// True when some entry of the folder matches the pattern and passes `accept`.
template <typename Accept>
bool AnyEntryMatches(const std::string& path, Accept accept) {
  const FolderAndName parts = SplitFolderAndName(path);
  for (const FolderEntry& entry : ListFolder(parts.folder)) {
    if (accept(entry) && MatchesPattern(entry.name, parts.name)) return true;
  }
  return false;
}

bool HasFolderPart(std::string_view path) { return LastBackslashPos(path) > 0; }

bool MakeParentFolder(const std::string& path) {
  if (!HasFolderPart(path)) return true;
  std::string parent = ParentFolder(path);
  return parent.empty() || MakeFolderTree(parent);
}

// True when `inner` is `outer` or lies below it (both canonical).
bool IsSameOrInside(const std::string& inner, const std::string& outer) {
  if (inner.empty() || outer.empty()) return false;
  if (inner == outer) return true;
  if (outer == "/") return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

// ---- configuration files ----

struct IniLine {
  enum Kind { Other, Section, Key } kind = Other;
  std::string name;   // section name or key, trimmed and upper-cased
  std::string value;  // text after the first "=" of a key line
};

IniLine ClassifyIniLine(std::string_view raw) {
  IniLine line;
  std::string text = TrimLine(raw);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    line.kind = IniLine::Section;
    line.name = UpperTrim(std::string_view(text).substr(1, text.size() - 2));
    return line;
  }
  auto equals = text.find('=');
  if (equals == std::string::npos) return line;
  line.kind = IniLine::Key;
  line.name = UpperTrim(std::string_view(text).substr(0, equals));
  line.value = text.substr(equals + 1);
  return line;
}

// The parts joined into one text (built by appending, which also keeps g++ 12's -Wrestrict quiet).
std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

std::string IniLookupKey(std::string_view section_upper, std::string_view key_upper) {
  return Concat({section_upper, "\n", key_upper});
}

}  // namespace

namespace detail {
// A parsed configuration file: its text, the first value of every (section, key), and the upper-cased text.
struct ParsedIni {
  std::string text;
  std::unordered_map<std::string, std::string> values;
  std::string upper_text;
};
}  // namespace detail

namespace {
using detail::ParsedIni;

ParsedIni ParseIni(std::string text) {
  ParsedIni parsed;
  parsed.text = std::move(text);
  parsed.upper_text = UpperText(parsed.text);
  std::string section;
  for (const std::string& raw : SplitLines(WithoutByteOrderMark(parsed.text))) {
    IniLine line = ClassifyIniLine(raw);
    if (line.kind == IniLine::Section) {
      section = std::move(line.name);
    } else if (line.kind == IniLine::Key) {
      parsed.values.try_emplace(IniLookupKey(section, line.name), std::move(line.value));
    }
  }
  return parsed;
}

// Parsed copies of configuration files. A copy is trusted on its stamp (identity, size, modification and change
// times) alone only when the file's content had not changed for a while before it was read, so a rewrite within the
// file system's timestamp granularity can never hide behind an equal stamp; until then the file is read again on
// every call and parsed again only when its text changed.
class IniCache {
 public:
  std::shared_ptr<const ParsedIni> Get(const std::string& path) {
    FileStamp stamp;
    if (GetPathKind(path) != PathKind::File || !GetFileStamp(path, stamp)) {
      Forget(path);
      return nullptr;
    }
    std::shared_ptr<const ParsedIni> known;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(path);
      if (it != entries_.end()) {
        if (it->second.settled && it->second.stamp == stamp) return it->second.parsed;
        known = it->second.parsed;
      }
    }
    // Not settled yet (or changed): read again, and parse again only when the text differs.
    std::string text = ReadTextFile(path);
    auto parsed = (known && known->text == text) ? known : std::make_shared<const ParsedIni>(ParseIni(std::move(text)));
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_[path] = Entry{stamp, IsSettled(stamp), parsed};
    return parsed;
  }

 private:
  struct Entry {
    FileStamp stamp;
    bool settled = false;  // the stamp alone proves the file unchanged
    std::shared_ptr<const ParsedIni> parsed;
  };
  static constexpr std::size_t kMaxEntries = 512;
  static constexpr std::int64_t kSettleNs = 2'000'000'000;

  static bool IsSettled(const FileStamp& stamp) {
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // Any later write of the content moves the modification time to "now", so it cannot repeat the old stamp.
    return now - stamp.modified_ns >= kSettleNs;
  }

  void Forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(path);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

IniCache& TheIniCache() {
  static IniCache cache;
  return cache;
}

std::string KeyLine(std::string_view key, std::string_view value) { return Concat({key, "=", value}); }

std::string BracketedSection(std::string_view section) { return Concat({"[", section, "]"}); }

}  // namespace

bool FileExists(std::string_view path) {
  std::string p = DiskPath(path);
  if (p.empty()) return false;
  PathKind kind = GetPathKind(p);
  if (kind != PathKind::Missing) return kind == PathKind::File;
  if (!HasWildcard(FileNameOf(p))) return false;
  return AnyEntryMatches(p, [](const FolderEntry& e) { return e.kind == PathKind::File; });
}

bool FolderExists(std::string_view path) {
  std::string p = DiskPath(path);
  if (p.empty()) return false;
  if (p.back() == '/') {
    std::string folder = StripTrailingSlashes(p);
    return GetPathKind(folder) == PathKind::Folder && !ListFolder(folder).empty();
  }
  if (GetPathKind(p) != PathKind::Missing) return true;
  if (!HasWildcard(FileNameOf(p))) return false;
  return AnyEntryMatches(p, [](const FolderEntry&) { return true; });
}

bool MakeFolderTree(std::string_view path) {
  std::string p = StripTrailingSlashes(DiskPath(Trim(path)));
  if (p.empty()) return false;
  PathKind kind = GetPathKind(p);
  if (kind != PathKind::Missing) return kind == PathKind::Folder;
  std::string parent = ParentFolder(p);
  if (!parent.empty() && parent != p && GetPathKind(parent) == PathKind::Missing && !MakeFolderTree(parent)) {
    return false;
  }
  return CreateFolder(p);
}

namespace {

/// Every CR (with an LF directly after it) ends a line and becomes CR LF; a bare LF stays as it is. Trailing line
/// breaks go. The text between line ends is copied in whole runs: registries of tens of thousands of rows come
/// through here.
std::string NormalizedText(std::string_view raw) {
  raw = raw.substr(0, raw.find_last_not_of("\r\n") + 1);  // npos + 1 == 0: nothing but line breaks
  std::string text;
  text.reserve(raw.size() + raw.size() / 32);
  std::size_t from = 0;
  while (from < raw.size()) {
    const std::size_t cr = raw.find('\r', from);
    if (cr == std::string_view::npos) {
      text.append(raw.substr(from));
      break;
    }
    text.append(raw.substr(from, cr - from));
    text += "\r\n";
    from = cr + 1;
    if (from < raw.size() && raw[from] == '\n') ++from;
  }
  return text;
}

/// The position after the `count`-th LF counted from the end of `text`, or npos when it has fewer.
std::size_t AfterNthLastLineFeed(std::string_view text, int count) {
  std::size_t end = text.size();
  for (int found = 0; end > 0;) {
    const std::size_t hit = text.rfind('\n', end - 1);
    if (hit == std::string_view::npos) return std::string_view::npos;
    if (++found == count) return hit + 1;
    end = hit;
  }
  return std::string_view::npos;
}

}  // namespace

std::string ReadTextFile(std::string_view path) {
  if (!FileExists(path)) return {};
  std::string raw;
  if (!ReadFileBytes(DiskPath(path), raw)) return {};
  return NormalizedText(raw);
}

std::string ReadTextFileTail(std::string_view path, int line_count) {
  if (!FileExists(path)) return {};
  const int wanted = std::max(line_count, 0) + 1;  // one line more, so the caller still sees a cut text
  for (int64_t block = 65536;; block *= 4) {
    std::string raw;
    int64_t size = 0;
    if (!ReadFileTailBytes(DiskPath(path), block, raw, size)) return {};
    const bool whole = static_cast<int64_t>(raw.size()) >= size;
    // Trailing line breaks do not count as lines; a cut must fall after a whole line feed.
    const std::size_t body = raw.find_last_not_of("\r\n");
    if (body != std::string::npos) {
      const std::size_t cut = AfterNthLastLineFeed(std::string_view(raw).substr(0, body + 1), wanted);
      if (cut != std::string::npos) return NormalizedText(std::string_view(raw).substr(cut));
    }
    if (whole) return NormalizedText(raw);
  }
}

bool WriteTextFile(std::string_view path, std::string_view text) {
  std::string p = DiskPath(path);
  if (p.empty() || !MakeParentFolder(p)) return false;
  return WriteFileBytes(p, text);
}

namespace {
// The tick part of a temporary name: the 32-bit tick, but never the same twice in this process, so two writers of
// one process never meet on one name.
std::uint64_t NextTemporaryTick() {
  static std::atomic<std::uint64_t> last{0};
  std::uint64_t tick = TickCount32();
  std::uint64_t seen = last.load();
  while (!last.compare_exchange_weak(seen, std::max(tick, seen + 1))) {
  }
  return std::max(tick, seen + 1);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// The process id in a temporary name made by TemporaryName ("<target>.<pid>.<10-digit tick>.tmp"); 0 when the
/// name is not one.
int WriterOfTemporaryName(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return 0;
  name.remove_suffix(kSuffix.size());
  const size_t tickDot = name.rfind('.');
  if (tickDot == std::string_view::npos || name.size() - tickDot - 1 != 10 || !AllDigits(name.substr(tickDot + 1))) {
    return 0;
  }
  name = name.substr(0, tickDot);
  const size_t pidDot = name.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return 0;
  const std::string_view pid = name.substr(pidDot + 1);
  if (!AllDigits(pid) || pid.size() > 9) return 0;
  return std::stoi(std::string(pid));
}

std::string TemporaryName(const std::string& path, std::uint64_t tick) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%d.%010llu.tmp", ProcessId(),
                static_cast<unsigned long long>(tick % 10000000000ULL));
  return path + suffix;
}

bool WriteAtomicWithPermissions(std::string_view path, std::string_view text, unsigned permissions) {
  std::string p = DiskPath(path);
  if (p.empty() || !MakeParentFolder(p)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(p, NextTemporaryTick());
    if (ReplaceFileAtomic(p, temp, text, nullptr, permissions)) return true;
    // A leftover of an earlier process with the same id holds the name: take the next one.
    if (GetPathKindNoFollow(temp) == PathKind::Missing) return false;
  }
  return false;
}
}  // namespace

bool WriteTextFileAtomic(std::string_view path, std::string_view text) {
  return WriteAtomicWithPermissions(path, text, 0666);
}

bool WritePrivateTextFileAtomic(std::string_view path, std::string_view text) {
  return WriteAtomicWithPermissions(path, text, 0600);
}

int RemoveLeftoverTemporaryFiles(std::string_view folder) {
  const std::string base = StripTrailingSlashes(DiskPath(folder));
  if (base.empty()) return 0;
  int removed = 0;
  for (const FolderEntry& entry : ListFolder(base)) {
    const std::string path = JoinPath(base, entry.name);
    if (entry.kind == PathKind::Folder) {
      removed += RemoveLeftoverTemporaryFiles(path);
      continue;
    }
    // A writer still running (this process included) may be between its write and its rename: only the
    // temporaries of ended processes go.
    const int writer = WriterOfTemporaryName(entry.name);
    if (entry.kind == PathKind::File && writer > 0 && writer != ProcessId() && !IsProcessRunning(writer) &&
        RemoveFile(path)) {
      ++removed;
    }
  }
  return removed;
}

bool AppendText(std::string_view path, std::string_view text) {
  std::string p = DiskPath(path);
  if (p.empty()) return false;
  std::string line(text);
  line += "\r\n";
  return AppendFileBytes(p, line);
}

bool DeleteFileIfAny(std::string_view path) {
  if (FileExists(path)) RemoveFile(DiskPath(path));
  return !FileExists(path);
}

bool RemoveFolderTree(std::string_view path) {
  std::string p = StripTrailingSlashes(DiskPath(Trim(path)));
  if (p.empty() || !FolderExists(p)) return true;
  std::string target = CanonicalPath(p);
  if (target.empty() || target == "/") return false;
  for (const std::string& protected_folder : {HomeFolder(), AppRoot()}) {
    if (IsSameOrInside(CanonicalPath(protected_folder), target)) return false;
  }
  PathKind kind = GetPathKindNoFollow(p);
  if (kind != PathKind::Folder && kind != PathKind::Other) return false;  // a plain file is not a folder tree
  if (kind == PathKind::Other && GetPathKind(p) != PathKind::Folder) return false;
  RemoveFolderRecursive(p);
  return !FolderExists(p);
}

bool CopyFileTo(std::string_view source, std::string_view target) {
  std::string from = DiskPath(source);
  std::string to = DiskPath(target);
  if (GetPathKind(from) != PathKind::File) return false;
  if (!MakeParentFolder(to)) return false;
  // Copying a file onto itself would truncate it first.
  if (GetPathKind(to) != PathKind::Missing && CanonicalPath(from) == CanonicalPath(to)) return true;
  return CopyFileBytes(from, to);
}

bool CopyFolderTree(std::string_view source, std::string_view target) {
  std::string from = StripTrailingSlashes(DiskPath(source));
  std::string to = StripTrailingSlashes(DiskPath(target));
  if (from.empty() || to.empty() || GetPathKind(from) != PathKind::Folder) return false;
  // A target inside the source would be copied into itself without end.
  if (IsSameOrInside(CanonicalPath(to), CanonicalPath(from))) return false;
  if (!MakeFolderTree(to)) return false;
  const std::vector<FolderEntry> entries = ListFolder(from);
  for (const FolderEntry& entry : entries) {
    if (entry.kind == PathKind::File && !CopyFileTo(JoinPath(from, entry.name), JoinPath(to, entry.name))) {
      return false;
    }
  }
  for (const FolderEntry& entry : entries) {
    if (entry.kind == PathKind::Folder && !CopyFolderTree(JoinPath(from, entry.name), JoinPath(to, entry.name))) {
      return false;
    }
  }
  return true;
}

std::string PsQuote(std::string_view text) { return ReplaceAll(text, "'", "''"); }

std::string IniRead(std::string_view path, std::string_view section, std::string_view key,
                    std::string_view default_value) {
  return IniSnapshot(path).Read(section, key, default_value);
}

bool IniHasSection(std::string_view path, std::string_view section) { return IniSnapshot(path).HasSection(section); }

IniSnapshot::IniSnapshot(std::string_view path) : parsed_(TheIniCache().Get(DiskPath(path))) {}

std::string IniSnapshot::Read(std::string_view section, std::string_view key, std::string_view default_value) const {
  if (!parsed_) return std::string(default_value);
  auto it = parsed_->values.find(IniLookupKey(UpperTrim(section), UpperTrim(key)));
  return it == parsed_->values.end() ? std::string(default_value) : it->second;
}

bool IniSnapshot::HasKey(std::string_view section, std::string_view key) const {
  return parsed_ && parsed_->values.count(IniLookupKey(UpperTrim(section), UpperTrim(key))) > 0;
}

bool IniSnapshot::HasSection(std::string_view section) const {
  return parsed_ && parsed_->upper_text.find(BracketedSection(UpperTrim(section))) != std::string::npos;
}

std::string IniReplaceKey(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value) {
  const std::string wanted_section = UpperTrim(section);
  const std::string wanted_key = UpperTrim(key);
  std::vector<std::string> lines = SplitLines(WithoutByteOrderMark(text));
  std::string current;
  for (std::string& raw : lines) {
    IniLine line = ClassifyIniLine(raw);
    if (line.kind == IniLine::Section) {
      current = std::move(line.name);
    } else if (line.kind == IniLine::Key && current == wanted_section && line.name == wanted_key) {
      raw = KeyLine(key, value);
    }
  }
  return JoinCrLf(lines);
}

std::string IniSetKey(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  const std::string wanted_section = UpperTrim(section);
  const std::string wanted_key = UpperTrim(key);
  std::vector<std::string> out;
  std::string current;
  bool in_wanted = wanted_section.empty();
  bool seen_wanted = in_wanted;
  bool written = false;
  for (std::string& raw : SplitLines(WithoutByteOrderMark(text))) {
    IniLine line = ClassifyIniLine(raw);
    if (line.kind == IniLine::Section) {
      if (in_wanted && !written) {
        out.push_back(KeyLine(key, value));
        written = true;
      }
      current = std::move(line.name);
      in_wanted = current == wanted_section;
      seen_wanted = seen_wanted || in_wanted;
    } else if (line.kind == IniLine::Key && in_wanted && line.name == wanted_key) {
      raw = KeyLine(key, value);
      written = true;
    }
    out.push_back(std::move(raw));
  }
  std::string result = JoinCrLf(out);
  if (!seen_wanted) {
    if (!result.empty()) result += "\r\n\r\n";
    result += BracketedSection(section);
    result += "\r\n";
    result += KeyLine(key, value);
  } else if (!written) {
    if (!result.empty()) result += "\r\n";
    result += KeyLine(key, value);
  }
  return result;
}

std::string EvidenceFileText(std::string_view path) {
  std::string bytes;
  const bool raw = !path.empty() && ReadFileBytes(ToDiskPath(path), bytes) && EscapeControlBytes(bytes) != bytes;
  return std::string(path) + (raw ? " (kept as the program printed it, control characters included)" : "");
}

}  // namespace velmaris
