/*
 * Builds Markdown code-context documents from preset folders and keeps a copy of each language's
 * preset inside the open project. An entry's position in the languages list becomes its ordinal,
 * and ordinal plus language name form its snapshot folder and document name, so reordering the
 * list leads to other paths. ApplyPresetToProject replaces one snapshot and recomposes its
 * document; ApplyLanguagePresets runs it down the list, AcceptPresetReapply only for entries that
 * have a proposal file, which PreviewPresetReapply writes. Apart from the path and compose
 * helpers, the project-wide operations first test that a project is open.
 */
#include "definition/code_context.h"

#include <vector>

#include "definition/builtin_presets.h"
#include "definition/preset_store.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kNoProject = "No active project is loaded.";
constexpr std::string_view kDefaultLocalNotes =
    "# Project Local Notes\r\n\r\n- Add project-specific preset adjustments here.\r\n";

/// The last two digits of a number, with a leading zero for numbers below ten.
std::string LastTwoDigits(int64_t number) {
  // 7 gives "07", 12 stays "12" and 120 gives "20", so numbers a hundred apart share their digits.
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return digits.substr(digits.size() - 2);
}

/// The language entries of `24_Languages.txt`: non-blank lines without a leading "- ".
std::vector<std::string> LanguageEntries() {
  // Entries keep file order and duplicates stay, because callers count positions to get the
  // ordinal. "- C99" and "C99" both give "C99".
  std::vector<std::string> entries;
  for (const std::string& line : SplitLines(ReadTextFile(LanguagesListPath()))) {
    std::string entry = Trim(TrimLine(line));
    if (entry.rfind("- ", 0) == 0) entry = Trim(entry.substr(2));
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += kCrLf;
}

// The body comes from the global preset folder, not from the project's snapshot, so it shows what
// an accept would bring in. The project's own notes are therefore left out of the composing and
// appended from the snapshot at the end.
std::string ReapplyPreview(std::string_view language, int32_t ordinal, std::string_view key) {
  const std::string displayName = GetPresetDisplayName(key);
  std::string text;
  AppendLine(text, "# Re-Apply Global Preset Preview");
  AppendLine(text, "");
  AppendLine(text, "- Language: " + std::string(language));
  AppendLine(text, "- Global Preset: " + displayName);
  AppendLine(text, "- Local snapshot notes will be preserved on accept.");
  AppendLine(text, "");
  text += ComposeLanguageCodeContext(PresetFolder(key), displayName, language, false);
  text += "\r\n\r\n";
  text += ReadTextFile(PresetLocalNotesPath(language, ordinal));
  return text;
}

}  // namespace

std::string PresetSnapshotsRoot() { return ProjectPath("25_CodeContext/Presets"); }

std::string PresetSnapshotFolder(std::string_view language, int32_t ordinal) {
  return JoinPath(PresetSnapshotsRoot(), LastTwoDigits(ordinal) + "_" + PascalName(language));
}

std::string PresetSnapshotConfigPath(std::string_view language, int32_t ordinal) {
  return JoinPath(PresetSnapshotFolder(language, ordinal), "snapshot.cfg");
}

std::string PresetLocalNotesPath(std::string_view language, int32_t ordinal) {
  return JoinPath(PresetSnapshotFolder(language, ordinal), "50_Project_Local_Notes.md");
}

std::string PresetReapplyProposalPath(std::string_view language, int32_t ordinal) {
  return JoinPath(PresetSnapshotFolder(language, ordinal), "91_Reapply_Proposal.md");
}

// The ordinal is multiplied by ten before its last two digits are taken: 1 gives "10", 3 gives
// "30", while 10 gives 100 and so "00". The widening to 64 bits keeps the product from
// overflowing. C and C99 share the name "C", so only the digits tell their documents apart.
std::string LanguageCodeContextPath(std::string_view language, int32_t ordinal) {
  const std::string word = UpperTrim(language);
  std::string name;
  if (word == "POWERBASIC") {
    name = "PowerBASIC";
  } else if (word == "C" || word == "C99") {
    name = "C";
  } else {
    name = PascalName(language);
  }
  const std::string digits = LastTwoDigits(static_cast<int64_t>(ordinal) * 10);
  std::string relative = "25_CodeContext/25_";
  relative += digits;
  relative += '_';
  relative += name;
  relative += "_Code_Context.md";
  return ProjectPath(relative);
}

// Everything is read from the given folder, so the same code serves a global preset and a project
// snapshot. The title is the heading and also stands in for the preset key when the config holds
// none.
std::string ComposeLanguageCodeContext(const std::string& folder, std::string_view title, std::string_view language,
                                       bool withLocalNotes) {
  const std::string config = JoinPath(folder, "preset.cfg");
  auto value = [&](std::string_view key, std::string_view fallback = {}) {
    return IniRead(config, "Preset", key, fallback);
  };
  auto document = [&](std::string_view file) { return ReadTextFile(JoinPath(folder, file)); };

  std::string text;
  AppendLine(text, "# " + std::string(title) + " Code Context");
  AppendLine(text, "");
  AppendLine(text, "## Preset Identity");
  AppendLine(text, "- Language: " + std::string(language));
  AppendLine(text, "- Preset: " + PresetFolderKey(value("PresetKey", title)));
  AppendLine(text, "");
  AppendLine(text, "## Compiler Paths");
  AppendLine(text, "- Compiler token: " + value("CompilerExeToken"));
  AppendLine(text, "- Compiler fallback: " + value("CompilerExeFallback"));
  AppendLine(text, "- Work token: " + value("WorkingDirToken"));
  AppendLine(text, "- Work fallback: " + value("WorkingDirFallback"));
  AppendLine(text, "");
  AppendLine(text, "## Build Commands");
  AppendLine(text, "- Compile: " + value("CompileCommand"));
  AppendLine(text, "- Rebuild: " + value("RebuildCommand"));
  AppendLine(text, "- Clean: " + value("CleanCommand"));
  AppendLine(text, "- Test: " + value("TestCommand"));
  AppendLine(text, "- Output pattern: " + value("OutputPattern"));
  AppendLine(text, "");
  // The order of this list is the order of the sections in the composed document.
  for (std::string_view file : {"20_Code_Context_Base.md", "10_Do.md", "11_DoNot.md", "30_Compiler_Runtime_Notes.md",
                                "40_AI_Prompt_Notes.md"}) {
    text += document(file);
    text += "\r\n\r\n";
  }
  AppendLine(text, "## Part I - Stub Syntax Context");
  text += document("45_Stub_Syntax_Context.md");
  text += "\r\n\r\n";
  AppendLine(text, "## Part II - Completion Syntax Context");
  text += document("60_Completion_Syntax_Context.md");
  const std::string samples = document("70_Samples.md");
  // A blank samples file leaves out the whole of Part III, heading included.
  if (!Trim(samples).empty()) {
    text += "\r\n\r\n## Part III - Reference Samples\r\n";
    text += samples;
  }
  // Only a snapshot composed for the project asks for the notes; blank notes add nothing, not even
  // the separating lines.
  if (withLocalNotes) {
    const std::string notes = document("50_Project_Local_Notes.md");
    if (!Trim(notes).empty()) {
      text += "\r\n\r\n";
      text += notes;
    }
  }
  return text;
}

std::string LanguageCodeContextText(std::string_view language) {
  const std::string key = ResolvePresetKey(language);
  // The folder is tested as well as the key, since a key can resolve to a preset that has no
  // folder on disk.
  if (Trim(key).empty() || GetPathKind(PresetFolder(key)) != PathKind::Folder) {
    return DefaultCodeContextBase(CodeContextVariant::Generic, language);
  }
  return ComposeLanguageCodeContext(PresetFolder(key), GetPresetDisplayName(key), language, false);
}

// Fills in only missing documents, so edited ones are left as they are and a later preset change
// does not reach them from here. The result tells whether a project was open, not whether each
// write succeeded.
bool EnsureProjectCodeContext() {
  if (!IsProjectOpen()) return false;
  // Seeding comes first because the language documents below are composed from the preset folders.
  EnsureBuiltInLanguagePresets();
  MakeFolderTree(ProjectPath("25_CodeContext"));
  if (!FileExists(ProjectCodeContextPath())) WriteTextFile(ProjectCodeContextPath(), DefaultProjectCodeContext());
  int32_t ordinal = 0;
  for (const std::string& entry : LanguageEntries()) {
    const std::string path = LanguageCodeContextPath(entry, ++ordinal);
    if (!FileExists(path)) WriteTextFile(path, LanguageCodeContextText(entry));
  }
  return true;
}

// Records which preset the snapshot was taken from and when. It has to be written after the folder
// copy, which replaces the snapshot folder.
bool WritePresetSnapshotConfig(std::string_view language, int32_t ordinal, std::string_view presetKey) {
  std::string text;
  AppendLine(text, "[Snapshot]");
  AppendLine(text, "LanguageName=" + std::string(language));
  AppendLine(text, "OrdinalIndex=" + std::to_string(ordinal));
  AppendLine(text, "PresetKey=" + PresetFolderKey(presetKey));
  AppendLine(text, "PresetDisplayName=" + GetPresetDisplayName(presetKey));
  AppendLine(text, "LastAppliedStamp=" + TimeStampText());
  return WriteTextFileAtomic(PresetSnapshotConfigPath(language, ordinal), text);
}

bool ApplyPresetToProject(std::string_view language, int32_t ordinal, std::string_view presetKey,
                          std::string& message) {
  message.clear();
  const std::string snapshot = PresetSnapshotFolder(language, ordinal);
  const std::string source = PresetFolder(presetKey);
  const std::string samplesPath = JoinPath(snapshot, "70_Samples.md");
  // Notes and samples are read into memory before the copy, because the copy replaces the folder
  // that holds them.
  std::string notes = ReadTextFile(PresetLocalNotesPath(language, ordinal));
  // Samples kept only in the project's snapshot are the user's own: they survive a re-apply.
  std::string oldSamples;
  const bool hadSamples = ReadFileBytes(samplesPath, oldSamples);

  // Both source checks run before anything is written, so a missing or incomplete preset leaves
  // the project's snapshot untouched.
  if (GetPathKind(source) != PathKind::Folder) {
    message = "Preset source folder is missing for " + PresetFolderKey(presetKey) + ".";
    return false;
  }
  const std::string displayName = GetPresetDisplayName(presetKey);
  if (!FileExists(JoinPath(source, "preset.cfg"))) {
    message = "Preset snapshot is incomplete for " + displayName + ".";
    return false;
  }
  MakeFolderTree(PresetSnapshotsRoot());
  // The old snapshot, with its notes, stays in place until the new copy is complete.
  if (!detail::ReplaceFolderWithCopy(source, snapshot)) {
    message = "Could not copy preset files for " + displayName + ".";
    return false;
  }
  if (!FileExists(JoinPath(snapshot, "preset.cfg"))) {
    message = "Preset snapshot is incomplete for " + displayName + ".";
    return false;
  }
  // Old samples return only when the new preset brought no samples file; otherwise the preset's
  // samples win.
  if (hadSamples && GetPathKind(samplesPath) == PathKind::Missing) WriteTextFile(samplesPath, oldSamples);
  if (Trim(notes).empty()) notes = kDefaultLocalNotes;
  // This overwrites a notes file that came along with the preset, so the project's notes win over
  // the preset's.
  WriteTextFile(PresetLocalNotesPath(language, ordinal), notes);
  WritePresetSnapshotConfig(language, ordinal, presetKey);
  // Composed from the finished snapshot with notes included, so it must follow the copy, the
  // restored samples and the notes above.
  WriteTextFile(LanguageCodeContextPath(language, ordinal),
                ComposeLanguageCodeContext(snapshot, displayName, language, true));
  message = "Applied preset " + displayName + " to " + std::string(language) + ".";
  return true;
}

// Stops at the first entry that fails, and entries applied before it stay applied. An ordinal is
// used up only by an applied entry, so a name that becomes empty when made canonical leaves no gap
// in the numbering.
bool ApplyLanguagePresets(std::string& message) {
  if (!IsProjectOpen()) {
    message = kNoProject;
    return false;
  }
  const std::vector<std::string> entries = LanguageEntries();
  const std::string primary = ProjectPrimaryLanguage();
  const std::string primaryKey = ProjectPresetKey();
  const bool primaryIsPowerBasic = UpperTrim(primary) == "POWERBASIC";
  MakeFolderTree(PresetSnapshotsRoot());
  int32_t ordinal = 1;
  int32_t applied = 0;
  for (const std::string& raw : entries) {
    const std::string entry = CanonicalLanguageName(raw);
    if (entry.empty()) continue;
    std::string key;
    // The first entry must name the primary language, compared without regard to case. It takes
    // the project's own preset key, or the language's key when that is blank. With no primary
    // language set, the first entry is resolved like the others.
    if (ordinal == 1 && !Trim(primary).empty()) {
      if (UpperTrim(entry) != UpperTrim(primary)) {
        message = "24_Languages.txt does not start with the primary project language " + primary + ".";
        return false;
      }
      key = NormalizePresetKey(primaryKey);
      if (Trim(key).empty()) key = PresetKeyOfLanguage(primary);
    } else {
      key = ResolvePresetKey(entry);
    }
    // In a project whose primary language is C, an entry that resolves to GENERIC ends the run
    // here, before its snapshot is touched. A PowerBASIC project may use both keys.
    if (!primaryIsPowerBasic && (key == "POWERBASIC" || key == "GENERIC")) {
      message = "Preset resolution unexpectedly fell back to " + key + " for the non-PowerBASIC project language " +
                entry + ".";
      return false;
    }
    if (!ApplyPresetToProject(entry, ordinal, key, message)) return false;
    ++applied;
    ++ordinal;
  }
  if (applied > 0) {
    message = "Applied presets for " + std::to_string(applied) + " language entries.";
    return true;
  }
  message = "No languages were found to apply presets.";
  return false;
}

// Writes proposals beside the snapshots and leaves the applied preset files alone. One written
// proposal is enough for success, and the count covers successful writes only.
bool PreviewPresetReapply(std::string& message) {
  if (!IsProjectOpen()) {
    message = kNoProject;
    return false;
  }
  int32_t ordinal = 0;
  int32_t written = 0;
  for (const std::string& entry : LanguageEntries()) {
    ++ordinal;
    const std::string key = ResolvePresetKey(entry);
    // A language whose preset was never applied has no snapshot folder yet.
    MakeFolderTree(PresetSnapshotFolder(entry, ordinal));
    if (WriteTextFile(PresetReapplyProposalPath(entry, ordinal), ReapplyPreview(entry, ordinal, key))) ++written;
  }
  if (written > 0) {
    message = "Created re-apply preview for " + std::to_string(written) + " language entries.";
    return true;
  }
  message = "No language presets are available for preview.";
  return false;
}

bool AcceptPresetReapply(std::string& message) {
  if (!IsProjectOpen()) {
    message = kNoProject;
    return false;
  }
  int32_t ordinal = 0;
  int32_t accepted = 0;
  for (const std::string& entry : LanguageEntries()) {
    // Counted before the proposal test, so entries without a proposal still take a number and the
    // paths match those of the preview.
    ++ordinal;
    const std::string preview = PresetReapplyProposalPath(entry, ordinal);
    if (!FileExists(preview)) continue;
    // The proposal file only marks the entry as pending: the preset is copied afresh from the
    // global folder, so edits made in the proposal are not carried over. It is deleted after a
    // successful apply, and a failed entry does not stop the rest.
    if (ApplyPresetToProject(entry, ordinal, ResolvePresetKey(entry), message)) {
      DeleteFileIfAny(preview);
      ++accepted;
    }
  }
  if (accepted > 0) {
    message = "Accepted re-apply for " + std::to_string(accepted) + " language entries.";
    return true;
  }
  message = "No pending re-apply previews were found.";
  return false;
}

}  // namespace velmaris
