/*
 * Turns output patterns into files on disk, deletes earlier outputs, picks one binary to stand for
 * the project and checks its PE structure before recording a pass. Patterns go through
 * SplitOutputPatterns and then MatchingFiles, for cleaning and matching alike. The quality check
 * runs from LocateOutputBinary through ValidateBinaryArtifact to BinaryImageFailure, and a failure
 * comes back as a message that names the path. No state is kept here between calls: preset and
 * folders are asked for anew, so a preset change can change the chosen binary.
 */
#include "readiness/output_artifact.h"

#include "completion/toolchain_commands.h"
#include "foundation/pe_image.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "readiness/readiness_files.h"

namespace velmaris {
namespace {

constexpr int64_t kMinimumBinarySize = 4096;

/// The plain, visible files of the pattern's folder whose names match its last part.
std::vector<std::string> MatchingFiles(std::string_view pattern) {
  const std::string path = ToDiskPath(pattern);
  const std::string folder = ParentFolder(path);
  const std::string mask = FileNameOf(path);
  std::vector<std::string> files;
  // A pattern without a folder part or without a name part matches nothing; no default folder is
  // searched in its place.
  if (folder.empty() || mask.empty()) return files;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind != PathKind::File || entry.name[0] == '.' || !MatchesPattern(entry.name, mask)) continue;
    files.push_back(JoinPath(folder, entry.name));
  }
  return files;
}

/// The first visible file of the folder matching the mask, or empty.
std::string FirstMatch(const std::string& folder, std::string_view mask) {
  // An empty folder ends the search here, so the mask is never joined to nothing.
  if (folder.empty()) return {};
  const std::vector<std::string> files = MatchingFiles(JoinPath(folder, mask));
  return files.empty() ? std::string() : files.front();
}

/// The path lies below the open project's workspace and has no ".." part.
bool InsideWorkspace(const std::string& path) {
  const std::string workspace = ToDiskPath(ProjectPath(""));
  // A workspace path of fewer than two characters, such as "/" or an empty one, would be a prefix
  // of nearly any path, so it admits nothing.
  if (workspace.size() < 2 || path.rfind(workspace, 0) != 0) return false;
  for (const std::string& part : SplitFields(path, '/')) {
    // The prefix test alone would accept "<workspace>/../other", which starts correctly but leads
    // out.
    if (part == "..") return false;
  }
  return true;
}

std::string PresetKey() { return UpperTrim(ActivePresetKey()); }

// Empty means that the preset prescribes no file name, and the callers then search by mask.
std::string FixedBinary() {
  const std::string key = PresetKey();
  if (key == "MINGW32") return JoinPath(BuildFolder(), "main32.exe");
  if (key == "MINGW64") return JoinPath(BuildFolder(), "main64.exe");
  return {};
}

std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  // Text of blanks only must end here, because substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

/// The structural checks of a binary of at least 4096 bytes, in their fixed order: the message of the first that
/// fails (ending in ": " for the path), or empty. Four-byte fields count as signed values.
std::string BinaryImageFailure(std::string_view bytes) {
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (size < 64) return "Unable to read binary DOS header: ";
  if (bytes.substr(0, 2) != "MZ") return "Binary artifact does not start with MZ signature: ";
  PeHeaders h;
  const bool read = ReadPeHeaders(bytes, h);
  // The offset is taken as signed: 0xFFFFFFFF becomes -1 and fails the lower bound of 64 in the
  // next check.
  const int64_t pe = static_cast<int32_t>(h.peOffset);
  // The 24 bytes are the 4-byte signature plus the 20-byte file header; with pe = 128 the file
  // needs at least 152 bytes.
  if (!read || pe < 64 || size < pe + 4 + 20) return "Binary artifact has invalid PE header offset: ";
  if (!h.signatureOk) return "Binary artifact does not contain a valid PE signature: ";
  if (h.machine != 0x014C && h.machine != 0x8664) return "Binary artifact has unsupported PE machine type: ";
  if (h.sectionCount < 1) return "Binary artifact has no PE sections: ";
  // The first section header (40 bytes) follows the optional header at its declared size. With pe
  // = 128 and a size of 224 the file must hold 128 + 24 + 224 + 40 = 416 bytes.
  if (h.optionalHeaderSize < 224 || size < pe + 4 + 20 + h.optionalHeaderSize + 40) {
    return "Binary artifact is missing optional or section headers: ";
  }
  const bool dll = (h.characteristics & 0x2000) != 0;
  if ((h.characteristics & 0x0002) == 0 && !dll) return "Binary artifact is not marked executable or DLL: ";
  if (h.magic != 0x10B && h.magic != 0x20B) return "Binary artifact has invalid PE optional-header magic: ";
  // A DLL may have no entry point, so zero is an error for a plain executable only.
  if (h.entryPoint == 0 && !dll) return "Executable artifact has no entry point RVA: ";
  const int64_t sizeOfImage = static_cast<int32_t>(h.sizeOfImage);
  // The upper limit grows with the file: 4096 bytes on disk allow an image of up to 262144 bytes.
  // Values with the top bit set are negative and fail the lower limit.
  if (sizeOfImage < 4096 || sizeOfImage > 64 * size) return "Binary artifact has implausible SizeOfImage: ";
  if (static_cast<int32_t>(h.rvaAndSizesCount) < 16) return "Binary artifact has too few PE data directories: ";
  if (TrimBlanks(h.firstSectionName).empty()) return "Binary artifact first section has no name: ";
  const int64_t rawSize = static_cast<int32_t>(h.sectionRawSize);
  const int64_t rawPointer = static_cast<int32_t>(h.sectionRawPointer);
  // The sum is formed in 64 bits, so two large 32-bit fields cannot wrap round to a small end
  // position.
  if (rawSize < 1 || rawPointer < 512 || rawPointer + rawSize > size) {
    return "Binary artifact first section raw data is missing or outside the file: ";
  }
  if (h.sectionVirtualSize == 0) return "Binary artifact first section has no virtual size: ";
  return {};
}

}  // namespace

std::vector<std::string> SplitOutputPatterns(std::string_view outputPattern) {
  std::vector<std::string> patterns;
  // Tokens are expanded before the split, so a ";" inside an expansion also separates patterns.
  // "a.exe; ;b.obj" gives two patterns, as the blank entry is dropped.
  for (const std::string& line : SplitFields(ExpandToolchainPathTokens(outputPattern), ';')) {
    const std::string pattern = TrimLine(line);
    if (!pattern.empty()) patterns.push_back(pattern);
  }
  return patterns;
}

int32_t CleanPreviousOutputs(std::string_view outputPattern) {
  int32_t cleaned = 0;
  for (const std::string& pattern : SplitOutputPatterns(outputPattern)) {
    const std::vector<std::string> files = MatchingFiles(pattern);
    // The workspace test looks at the pattern's folder once, which covers its files because they
    // all lie directly in it. The added slash lets the workspace root itself pass when the
    // workspace path ends in one.
    if (files.empty() || !InsideWorkspace(ToDiskPath(ParentFolder(ToDiskPath(pattern))) + "/")) continue;
    bool ok = true;
    for (const std::string& file : files) {
      if (!RemoveFile(file)) {
        ok = false;
        // The first failed deletion ends this pattern and leaves it uncounted; files already
        // removed stay removed, and later patterns still run.
        break;
      }
    }
    if (ok) ++cleaned;
  }
  return cleaned;
}

// Unlike cleaning, this does not ask whether the match lies in the workspace, since it only looks.
// Text without patterns gives false.
bool OutputPatternMatches(std::string_view outputPattern) {
  for (const std::string& pattern : SplitOutputPatterns(outputPattern)) {
    if (!MatchingFiles(pattern).empty()) return true;
  }
  return false;
}

bool OutputArtifactFound() {
  const std::string fixed = FixedBinary();
  // With a fixed name only that file counts; another .exe in the build folder does not make up for
  // it.
  if (!fixed.empty()) return FileExists(fixed);
  return !FirstMatch(BuildFolder(), "*.exe").empty();
}

std::string LocateOutputBinary() {
  const std::string fixed = FixedBinary();
  if (!fixed.empty() && FileExists(fixed)) return fixed;
  const std::string pbMain = JoinPath(SourceFolder(), "00_PBMAIN.EXE");
  if (FileExists(pbMain)) return pbMain;
  // Both folders are tried for an .exe before either is tried for a .dll, so a library is chosen
  // only when no program is found.
  const std::pair<std::string, const char*> searches[] = {
      {BuildFolder(), "*.exe"}, {SourceFolder(), "*.exe"}, {BuildFolder(), "*.dll"}, {SourceFolder(), "*.dll"}};
  for (const auto& [folder, mask] : searches) {
    const std::string found = FirstMatch(folder, mask);
    if (!found.empty()) return found;
  }
  // Nothing was found, yet a path is returned so that the validation can name it in its "missing"
  // message. Callers must not take the result as proof that the file exists.
  return pbMain;
}

// The message is written on failure only; on success it keeps what the caller had in it.
bool ValidateBinaryArtifact(std::string_view path, std::string& message) {
  const std::string file(path);
  if (file.empty() || !FileExists(file)) {
    message = "Binary artifact is missing: " + file;
    return false;
  }
  std::string bytes;
  if (!ReadFileBytes(ToDiskPath(file), bytes)) {
    message = "Unable to open binary artifact: " + file;
    return false;
  }
  // This must come before BinaryImageFailure, which expects at least 4096 bytes: 4095 are refused
  // here, 4096 go on.
  if (static_cast<int64_t>(bytes.size()) < kMinimumBinarySize) {
    message = "Binary artifact is too small for a credible generated EXE/DLL: " + file + " (" +
              std::to_string(bytes.size()) + " bytes).";
    return false;
  }
  const std::string failure = BinaryImageFailure(bytes);
  if (!failure.empty()) {
    message = failure + file;
    return false;
  }
  return true;
}

bool CheckOutputArtifactQuality(std::string& message) {
  const std::string binary = LocateOutputBinary();
  if (!ValidateBinaryArtifact(binary, message)) return false;
  const std::string record = JoinPath(ReadinessEvidenceFolder(), "binary_artifact_quality.txt");
  // The record is part of the verdict: a valid binary still fails the check when its folder or
  // file cannot be written.
  if (!MakeFolderTree(ReadinessEvidenceFolder()) ||
      !WriteTextFileAtomic(record, "Binary artifact quality passed: " + binary + "\r\n")) {
    message = "Could not write " + record + ".";
    return false;
  }
  return true;
}

}  // namespace velmaris
