/*
 * Renders the source tree in the language of the active family and then records what is on disk in
 * an inventory file. The order matters, because the inventory reads the folder back and so
 * describes the files just written. A render counts as successful only when the inventory was
 * written too; otherwise the message carries the reason. The file name helpers serve the
 * renderers, which must not let an owner file name lead out of the source folder.
 */
#include "stubs/source_tree.h"

#include <cstdint>
#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "platform/path_kind_words.h"
#include "stubs/c_stub_renderer.h"
#include "stubs/pb_stub_renderer.h"

namespace velmaris {
namespace {

// A space and the inventory's own reason are appended wherever this sentence is used.
constexpr std::string_view kInventoryFailed =
    "Source tree rendered, but the generated-source inventory could not be written.";

bool IsFileNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// Counts LF bytes, so text after the last LF adds nothing: "a\nb\n" gives 2 and "a\nb" gives 1.
// Content without an LF counts as one line, and empty content as 0.
int64_t LineCountOf(std::string_view bytes) {
  int64_t lines = 0;
  for (char c : bytes) lines += c == '\n' ? 1 : 0;
  return lines == 0 && !bytes.empty() ? 1 : lines;
}

// Pads to at least three digits and never cuts: 7 gives "007", 1000 gives "1000".
std::string ThreeDigits(size_t n) {
  std::string text = std::to_string(n);
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  return text;
}

}  // namespace

bool IsBareSourceFileName(std::string_view name) {
  // Dots are allowed bytes, so the parent-folder form must be ruled out separately. Slashes,
  // backslashes, colons and spaces fall to the byte test below.
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    if (!IsFileNameByte(c)) return false;
  }
  return true;
}

// The text starts with its own line break, so a renderer can append it straight to a message or to
// earlier notes.
std::string UnsafeOwnerFileNote(std::string_view stubId, std::string_view ownerFile, std::string_view fallback) {
  return "\r\nOwner file " + std::string(ownerFile) + " of " + std::string(stubId) +
         " is not a plain file name inside 40_Source; rendered into " + std::string(fallback) + ".";
}

bool WriteGeneratedSourceInventory(std::string* problem) {
  // Lets each failure set the reason and return false in one statement; callers that passed no
  // string get just the result.
  auto refuse = [problem](std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return false;
  };
  const std::string folder = SourceFolder();
  if (folder.empty()) return refuse("No project is open.");
  std::string fileLines;
  std::string hashed;
  size_t count = 0;
  int64_t extensionless = 0;
  int64_t bytes = 0;
  int64_t lines = 0;
  // The listing order decides both the file numbers and the combined hash, so the same files
  // listed in another order give another SourceHash.
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::Folder || UpperText(entry.name) == "README.TXT") continue;
    // A pipe, device or link is neither read nor left out unsaid: the inventory names it.
    const std::string path = JoinPath(folder, entry.name);
    const std::string label = "40_Source\\" + entry.name;
    const std::string kind = PathKindWords(path);
    if (kind != "a regular file") return refuse(label + " is " + kind + ", not a regular file.");
    std::string content;
    if (!ReadFileBytes(path, content)) return refuse(label + " cannot be read.");
    // One empty file refuses the whole inventory, so an older inventory file stays as it was.
    if (content.empty()) return refuse(label + " is empty.");
    ++count;
    const int64_t fileLinesCount = LineCountOf(content);
    if (entry.name.find('.') == std::string::npos) ++extensionless;
    bytes += static_cast<int64_t>(content.size());
    lines += fileLinesCount;
    // Name and content both go into the combined hash, so renaming a file changes SourceHash even
    // when its content, and with it the file's own Hash, stays the same.
    hashed += entry.name;
    hashed += content;
    fileLines += "File" + ThreeDigits(count) + "=" + entry.name + "|Bytes=" + std::to_string(content.size()) +
                 "|Lines=" + std::to_string(fileLinesCount) + "|Hash=" + Sha256Hex(content) + "\r\n";
  }
  std::string text = "[GeneratedSource]\r\nInventoryVersion=2\r\nRoot=40_Source\r\nSourceRoot=40_Source\r\n"
                     "EvidenceRoot=70_Readiness\r\nReadmeExcluded=Yes\r\n";
  text += "FileCount=" + std::to_string(count) + "\r\n";
  text += "SourceFileCount=" + std::to_string(count) + "\r\n";
  text += "EvidenceFileCount=0\r\n";
  text += "ExtensionlessFileCount=" + std::to_string(extensionless) + "\r\n";
  text += "ByteCount=" + std::to_string(bytes) + "\r\n";
  text += "LineCount=" + std::to_string(lines) + "\r\n";
  text += "SourceHash=" + Sha256Hex(hashed) + "\r\n";
  text += "LastUpdated=" + TimeStampText() + "\r\n";
  // The file lines were collected during the loop but must follow the totals, which are known only
  // after it.
  text += fileLines;
  const std::string path = ProjectPath("70_Readiness/GeneratedSourceInventory.cfg");
  // The parent folder is created first, since the readiness folder may not exist yet.
  if (path.empty() || !MakeFolderTree(ParentFolder(path)) || !WriteTextFileAtomic(path, text)) {
    return refuse("70_Readiness\\GeneratedSourceInventory.cfg could not be written.");
  }
  return true;
}

bool RenderStubSourceTree(std::string& message) {
  if (IsCliRunActive()) StartHeartbeat("source-render", "Source tree rendering started.");
  bool result = false;
  std::string problem;
  if (ActiveSourceFamily() == "C") {
    result = RenderCStubSourceTree(message);
    // A failed render skips the inventory and keeps the renderer's own message; only an inventory
    // failure replaces it.
    if (result && !WriteGeneratedSourceInventory(&problem)) {
      message = std::string(kInventoryFailed) + " " + problem;
      result = false;
    }
  } else {
    std::string notes;
    if (!RenderPbStubSourceTree(notes)) {
      message = "Could not write the generated source files in " + SourceFolder() + ".";
    } else {
      result = WriteGeneratedSourceInventory(&problem);
      message = result ? "Rendered graph-owned source tree." + notes : std::string(kInventoryFailed) + " " + problem;
    }
  }
  // The heartbeat is stopped only if it is still the one for this operation, so another
  // operation's heartbeat that took its place keeps running.
  if (IsCliRunActive() && CurrentCliRun().HeartbeatOperation == "source-render") {
    StopHeartbeat("Source tree rendering completed with status " + std::to_string(result ? 1 : 0) + ".");
  }
  return result;
}

}  // namespace velmaris
