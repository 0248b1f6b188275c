/*
 * Turns preset names into folders and file paths, reads values from a preset's preset.cfg and
 * finds the preset that a word stands for. Names and keys pass through PresetFolderKey before they
 * become a path, which is why callers may hand in either. ResolvePresetKey tries the fixed alias
 * table first and the installed presets second; that second search goes over ListLanguagePresets,
 * which seeds the built-in presets on disk before it looks. Apart from the lookups, the code swaps
 * a folder for a copy of another and joins the AI-Help texts into one string.
 */
#include "definition/preset_store.h"

#include <algorithm>

#include "definition/builtin_presets.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {
namespace {

struct AliasGroup {
  std::string_view key;
  std::array<std::string_view, 6> words;  // unused slots are empty
};

// Built-in alias table, tested in this order on the whole upper-cased word.
constexpr AliasGroup kAliasTable[] = {
    {"POWERBASIC", {"POWERBASIC", "POWERBASIC11", "PB", "PBWIN", "PBWIN32", "POWERBASIC11KYV"}},
    {"QRZB64", {"QRZB64", "QRZ64", "QRZBASIC64", "QRZX64"}},
    {"POWERBASIC_INLINE_ASM", {"POWERBASICINLINEASM", "PBINLINEASM", "POWERBASICASM", "PBASM", "PBINLINEASSEMBLY"}},
    {"MINGW32", {"MINGW32", "MINGW32BIT", "MINGWC32", "GCC32"}},
    {"MINGW32_INLINE_ASM", {"MINGW32INLINEASM", "GCC32INLINEASM", "MINGW32ASM"}},
    {"MINGW64", {"MINGW64", "MINGW64BIT", "MINGWC64", "GCC64"}},
    {"PUREBASICX32", {"PUREBASICX32", "PUREBASIC32", "PUREBASICX86"}},
    {"PUREBASICX64", {"PUREBASICX64", "PUREBASIC64"}},
    {"FREEBASICX32", {"FREEBASICX32", "FREEBASIC32"}},
    {"FREEBASICX64", {"FREEBASICX64", "FREEBASIC64"}},
    {"LAZARUS", {"LAZARUS", "FREEPASCAL", "FPC"}},
    {"O2BASIC", {"O2BASIC", "OXYGENBASIC", "OXYGEN"}},
};

// The order here is the order of the texts in the bundle that ReadAIHelpBundle builds.
constexpr std::string_view kAIHelpFiles[] = {
    "00_overview.md",  "10_types.md",   "20_declarations.md", "30_operators.md", "40_control_flow.md",
    "50_functions.md", "60_preprocessor.md", "70_strings.md", "80_file_io.md",   "90_builtin_commands.md"};

std::string PresetFile(std::string_view key, std::string_view file) {
  return JoinPath(PresetFolder(key), file);
}

// Calls `visit` for every trimmed line of the preset listing until it returns true.
template <typename Visit>
std::string FirstListedPreset(Visit visit) {
  // Listing seeds the built-in presets, so the search has something to find even in a store that
  // was empty. The first hit in listing order wins, and no hit gives an empty string.
  const std::string listing = ListLanguagePresets();
  for (const std::string& line : SplitLines(listing)) {
    std::string key = TrimLine(line);
    if (!key.empty() && visit(key)) return key;
  }
  return {};
}

// Compares the parts of a list separated by `|` with a word that the caller has already trimmed
// and upper-cased. For "pb | pbwin" and "PBWIN" the bar at 3 yields "PB"; `start` becomes 4, no
// further bar is found, and the rest up to 10 yields "PBWIN".
bool AliasesContain(std::string_view aliases, std::string_view word) {
  size_t start = 0;
  while (start <= aliases.size()) {
    size_t bar = aliases.find('|', start);
    if (bar == std::string_view::npos) bar = aliases.size();
    if (UpperTrim(aliases.substr(start, bar - start)) == word) return true;
    // After the last part `bar` equals the size, so `start` becomes size + 1 and ends the loop.
    start = bar + 1;
  }
  return false;
}

}  // namespace

std::string LanguagePresetsRoot() { return JoinPath(JoinPath(AppRoot(), "Presets"), "Languages"); }

// Paths and the built-in test both rest on this form, so a change here would lose the folders of
// presets already on disk.
std::string PresetFolderKey(std::string_view name) { return UpperText(SafeIdentifier(name)); }

std::string PresetFolder(std::string_view keyOrName) {
  return JoinPath(LanguagePresetsRoot(), PresetFolderKey(keyOrName));
}

std::string PresetConfigPath(std::string_view key) { return PresetFile(key, "preset.cfg"); }
std::string PresetDoPath(std::string_view key) { return PresetFile(key, "10_Do.md"); }
std::string PresetDoNotPath(std::string_view key) { return PresetFile(key, "11_DoNot.md"); }
std::string PresetCodeContextBasePath(std::string_view key) { return PresetFile(key, "20_Code_Context_Base.md"); }
std::string PresetCompilerNotesPath(std::string_view key) { return PresetFile(key, "30_Compiler_Runtime_Notes.md"); }
std::string PresetPromptNotesPath(std::string_view key) { return PresetFile(key, "40_AI_Prompt_Notes.md"); }
std::string PresetStubSyntaxPath(std::string_view key) { return PresetFile(key, "45_Stub_Syntax_Context.md"); }
std::string PresetCompletionSyntaxPath(std::string_view key) {
  return PresetFile(key, "60_Completion_Syntax_Context.md");
}
std::string PresetProposalRawPath(std::string_view key) { return PresetFile(key, "90_Proposal_Raw.txt"); }
std::string PresetProposalPreviewPath(std::string_view key) { return PresetFile(key, "91_Proposal_Preview.md"); }
std::string PresetRejectCommentPath(std::string_view key) { return PresetFile(key, "92_Reject_Comment.txt"); }

std::string PresetValue(std::string_view key, std::string_view name, std::string_view defaultValue) {
  return IniRead(PresetConfigPath(key), "Preset", name, defaultValue);
}

std::string ActivePresetSetting(std::string_view key, std::string_view defaultValue) {
  return PresetValue(ActivePresetKey(), key, defaultValue);
}

bool ActivePresetNormalizesCrlf() { return UpperTrim(PresetNormalizesCrlf(ActivePresetKey())) == "YES"; }

// A preset without a DisplayName entry is shown under a name made from its key.
std::string GetPresetDisplayName(std::string_view key) { return PresetValue(key, "DisplayName", PascalName(key)); }

std::string PresetAliases(std::string_view key) { return PresetValue(key, "Aliases", ""); }

bool IsBuiltInPreset(std::string_view key) {
  const std::string folderKey = PresetFolderKey(key);
  return std::find(kBuiltInPresetKeys.begin(), kBuiltInPresetKeys.end(), folderKey) != kBuiltInPresetKeys.end();
}

// CR LF stands between the names and not after the last one, so a folder without sub-folders gives
// an empty string.
std::string ListSubfolders(const std::string& folder) {
  std::string joined;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind != PathKind::Folder) continue;
    if (!joined.empty()) joined += "\r\n";
    joined += entry.name;
  }
  return joined;
}

std::string ListLanguagePresets() {
  EnsureBuiltInLanguagePresets();
  return ListSubfolders(LanguagePresetsRoot());
}

// No match gives an empty string here, whereas ResolvePresetKey falls back to GENERIC.
std::string PresetKeyByDisplayName(std::string_view text) {
  const std::string wanted = UpperTrim(text);
  return FirstListedPreset([&](const std::string& key) { return UpperTrim(GetPresetDisplayName(key)) == wanted; });
}

std::string ResolvePresetKey(std::string_view text) {
  const std::string word = UpperTrim(text);
  // Blank input gives an empty key and not GENERIC, so a caller can tell it from an unknown
  // language.
  if (word.empty()) return {};
  // The table goes before the installed presets: a preset that lists "FPC" among its own aliases
  // is not found by that word, which still gives LAZARUS.
  for (const AliasGroup& group : kAliasTable) {
    for (std::string_view alias : group.words) {
      if (!alias.empty() && alias == word) return std::string(group.key);
    }
  }
  std::string found = FirstListedPreset([&](const std::string& key) {
    return UpperTrim(GetPresetDisplayName(key)) == word || AliasesContain(PresetAliases(key), word);
  });
  return found.empty() ? std::string("GENERIC") : found;
}

bool detail::ReplaceFolderWithCopy(const std::string& source, const std::string& target) {
  // Copy and set-aside target are siblings of `target`, so the swap consists of renames within one
  // parent folder and not of a second copy.
  const std::string fresh = target + ".new";
  const std::string old = target + ".old";
  // A leftover of an earlier attempt would otherwise mix with the new copy.
  RemoveFolderTree(fresh);
  if (!CopyFolderTree(source, fresh)) {
    RemoveFolderTree(fresh);
    return false;
  }
  const bool hadTarget = GetPathKind(target) != PathKind::Missing;
  if (hadTarget) {
    RemoveFolderTree(old);
    // Until this rename the target is untouched; from here to the next rename its content lies
    // under `.old` alone.
    if (!RenamePath(target, old)) {
      RemoveFolderTree(fresh);
      return false;
    }
  }
  if (!RenamePath(fresh, target)) {
    // The former target gets its name back before the unused copy is cleared away.
    if (hadTarget) RenamePath(old, target);
    RemoveFolderTree(fresh);
    return false;
  }
  if (hadTarget) RemoveFolderTree(old);
  return true;
}

std::string ReadAIHelpBundle(const std::string& folder) {
  const std::string helpFolder = JoinPath(folder, "AI-Help");
  if (GetPathKind(helpFolder) != PathKind::Folder) return {};
  std::string bundle;
  bool first = true;
  for (std::string_view file : kAIHelpFiles) {
    // The gap is added even when a file's text is empty, so the ten files give nine gaps whatever
    // they hold.
    if (!first) bundle += "\r\n\r\n";
    first = false;
    bundle += ReadTextFile(JoinPath(helpFolder, file));
  }
  return bundle;
}

}  // namespace velmaris
