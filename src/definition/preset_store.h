#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The global store of language presets under `<AppRoot>/Presets/Languages`, one folder per preset, and the
// read-side operations on it. Keys and names may be given in any case: every path is built from the folder key.

namespace velmaris {

/// The thirteen built-in preset keys, in seeding order.
inline constexpr std::array<std::string_view, 13> kBuiltInPresetKeys = {
    "POWERBASIC",   "POWERBASIC_INLINE_ASM", "MINGW32",      "MINGW32_INLINE_ASM", "MINGW64",
    "QRZB64",       "PUREBASICX32",          "PUREBASICX64", "FREEBASICX32",       "FREEBASICX64",
    "LAZARUS",      "O2BASIC",               "GENERIC"};

std::string LanguagePresetsRoot();
std::string PresetFolderKey(std::string_view name);
std::string PresetFolder(std::string_view keyOrName);

std::string PresetConfigPath(std::string_view key);
std::string PresetDoPath(std::string_view key);
std::string PresetDoNotPath(std::string_view key);
std::string PresetCodeContextBasePath(std::string_view key);
std::string PresetCompilerNotesPath(std::string_view key);
std::string PresetPromptNotesPath(std::string_view key);
std::string PresetStubSyntaxPath(std::string_view key);
std::string PresetCompletionSyntaxPath(std::string_view key);
std::string PresetProposalRawPath(std::string_view key);
std::string PresetProposalPreviewPath(std::string_view key);
std::string PresetRejectCommentPath(std::string_view key);

std::string PresetValue(std::string_view key, std::string_view name, std::string_view defaultValue);
std::string GetPresetDisplayName(std::string_view key);
std::string PresetAliases(std::string_view key);
bool IsBuiltInPreset(std::string_view key);
/// `key` of the [Preset] section of the open project's preset (`ActivePresetKey`), or the default.
std::string ActivePresetSetting(std::string_view key, std::string_view defaultValue);
/// True when the open project's preset normalises line ends to CR LF before compiling.
bool ActivePresetNormalizesCrlf();

/// Names of the sub-folders of a folder, joined with CR LF, sorted by name (ASCII case-insensitively).
std::string ListSubfolders(const std::string& folder);
/// Seeds the built-in presets, then lists the folder keys of all installed presets.
std::string ListLanguagePresets();
std::string PresetKeyByDisplayName(std::string_view text);
/// The preset key for a language name, alias word or display name; `GENERIC` when nothing matches.
std::string ResolvePresetKey(std::string_view text);
/// The ten files of the folder's `AI-Help` sub-folder joined by blank lines; empty without that sub-folder.
std::string ReadAIHelpBundle(const std::string& folder);

namespace detail {
/// Replaces `target` by a copy of `source`: the copy is made beside the target first and swapped in only when it is
/// complete, so a failed copy leaves the target as it was. False when the copy or the swap failed.
bool ReplaceFolderWithCopy(const std::string& source, const std::string& target);
}  // namespace detail

}  // namespace velmaris
