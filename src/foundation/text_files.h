#pragma once
// Whole-file text reads and writes, safe replacement, folders, and configuration (INI) files of sections and
// Key=Value lines. Paths accept "\" and "/" as separators.

#include <memory>
#include <string>
#include <string_view>

namespace velmaris {

/// True when a plain file matches the name (wildcards "*" and "?" in the last part match as in a listing).
bool FileExists(std::string_view path);
/// True when any entry matches the name; a name ending in a separator asks whether the folder holds an entry.
bool FolderExists(std::string_view path);
bool MakeFolderTree(std::string_view path);
/// The whole file with every line end made CR LF and trailing line breaks removed; empty when missing.
std::string ReadTextFile(std::string_view path);
/// How a report names a file of evidence: its path, and when the file holds control bytes (which the report shows
/// escaped, see EscapeControlBytes) the words that it keeps them as the program printed them.
std::string EvidenceFileText(std::string_view path);
/// The end of ReadTextFile(path) from the start of a line on, holding more than `line_count` lines unless the file
/// has fewer (then all of it). Reads the file from its end, so a long log costs what its tail costs.
std::string ReadTextFileTail(std::string_view path, int line_count);
/// Creates the folder part, then replaces the content by exactly `text`. True only when the write succeeded.
bool WriteTextFile(std::string_view path, std::string_view text);
/// Writes a temporary sibling, fsyncs it and renames it over the target; the old file stays until the rename.
/// True only when the rename succeeded.
[[nodiscard]] bool WriteTextFileAtomic(std::string_view path, std::string_view text);
/// WriteTextFileAtomic for files that hold secrets: the file is readable and writable by its owner only (0600)
/// from the moment it is created.
[[nodiscard]] bool WritePrivateTextFileAtomic(std::string_view path, std::string_view text);
/// Removes, in the folder and every folder below it, the temporary files that atomic writes of processes no longer
/// running left behind (a write killed before its rename). Returns how many were removed.
int RemoveLeftoverTemporaryFiles(std::string_view folder);
/// Appends `text` and CR LF (the folder must exist). True only when the write succeeded.
bool AppendText(std::string_view path, std::string_view text);
bool DeleteFileIfAny(std::string_view path);
/// Removes a folder tree (no shell). Refuses "/", the home folder, AppRoot() and any folder that contains them.
bool RemoveFolderTree(std::string_view path);
bool CopyFileTo(std::string_view source, std::string_view target);
bool CopyFolderTree(std::string_view source, std::string_view target);
std::string PsQuote(std::string_view text);

/// The value of `key` in `section` of the file, or `default_value`. A UTF-8 byte-order mark before the first line
/// is dropped, as in IniReplaceKey and IniSetKey, whose results never start with one. Repeated reads of an
/// unchanged file are served from a parsed copy that is checked against the file's stamp on every call.
std::string IniRead(std::string_view path, std::string_view section, std::string_view key,
                    std::string_view default_value);
bool IniHasSection(std::string_view path, std::string_view section);

namespace detail {
struct ParsedIni;
}

/// A configuration file read once, for callers that read many keys of it in one go; Read and HasSection answer as
/// IniRead and IniHasSection did at the moment of construction (a missing file reads as empty).
class IniSnapshot {
 public:
  explicit IniSnapshot(std::string_view path);
  std::string Read(std::string_view section, std::string_view key, std::string_view default_value) const;
  bool HasSection(std::string_view section) const;
  /// True when the file holds a line for `key` in `section` (even with an empty value).
  bool HasKey(std::string_view section, std::string_view key) const;

 private:
  std::shared_ptr<const detail::ParsedIni> parsed_;
};
std::string IniReplaceKey(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value);
std::string IniSetKey(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

}  // namespace velmaris
