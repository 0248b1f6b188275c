#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A project's code context in `25_CodeContext`: the project-wide document, one composed document per language of
// `24_Languages.txt`, and per language a snapshot of its global preset with the project's own notes.

namespace velmaris {

// Snapshot paths of the open project (without a project they carry no workspace prefix; callers test first).
std::string PresetSnapshotsRoot();
std::string PresetSnapshotFolder(std::string_view language, int32_t ordinal);
std::string PresetSnapshotConfigPath(std::string_view language, int32_t ordinal);
std::string PresetLocalNotesPath(std::string_view language, int32_t ordinal);
std::string PresetReapplyProposalPath(std::string_view language, int32_t ordinal);

std::string LanguageCodeContextPath(std::string_view language, int32_t ordinal);
std::string ComposeLanguageCodeContext(const std::string& folder, std::string_view title, std::string_view language,
                                       bool withLocalNotes);
/// The code context of a language from its global preset (the generic base when no preset folder exists).
std::string LanguageCodeContextText(std::string_view language);

bool EnsureProjectCodeContext();
bool WritePresetSnapshotConfig(std::string_view language, int32_t ordinal, std::string_view presetKey);
bool ApplyPresetToProject(std::string_view language, int32_t ordinal, std::string_view presetKey,
                          std::string& message);
bool ApplyLanguagePresets(std::string& message);
bool PreviewPresetReapply(std::string& message);
bool AcceptPresetReapply(std::string& message);

}  // namespace velmaris
