/*
 * Creates, copies, renames and deletes the folder that makes up a language preset. The functions
 * test first and touch the disk afterwards: an empty name, a missing source or a taken target ends
 * the call with the folders as they were. The return value tells success from failure, and
 * `message` gets the text for the user in both cases. Duplicating copies the folder and renaming
 * moves it when the key changes; RewriteUnderName then corrects the name inside preset.cfg, so it
 * works on a folder that already exists.
 */
#include "definition/preset_management.h"

#include "definition/builtin_presets.h"
#include "definition/preset_store.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {
namespace {

bool FolderPresent(const std::string& folder) { return GetPathKind(folder) != PathKind::Missing; }

/// Rewrites the preset.cfg at `key` under `name`, keeping every other value of the preset at `valuesKey`.
void RewriteUnderName(std::string_view valuesKey, std::string_view key, std::string_view name) {
  // The fields are read before WritePresetConfig is entered, because arguments are evaluated
  // before the call. That lets a rename pass the same key as source and target.
  auto value = [&](std::string_view field) { return PresetValue(valuesKey, field, ""); };
  WritePresetConfig(key, name, value("Aliases"), value("CompilerExeToken"), value("CompilerExeFallback"),
                    value("WorkingDirToken"), value("WorkingDirFallback"), value("CompileCommand"),
                    value("RebuildCommand"), value("CleanCommand"), value("TestCommand"), value("OutputPattern"),
                    value("LastAssistStamp"), PresetNormalizesCrlf(valuesKey));
}

std::string CopyFailedMessage(std::string_view key) {
  return "Could not copy preset files for " + GetPresetDisplayName(key) + ".";
}

}  // namespace

bool CreateLanguagePreset(std::string_view name, std::string& newKey, std::string& message) {
  const std::string trimmed = Trim(name);
  // The key is handed out before the checks, so `newKey` is set even when the call returns false.
  newKey = PresetFolderKey(trimmed);
  if (trimmed.empty()) {
    message = "Preset name is empty.";
    return false;
  }
  // Two names can share one key: "my preset" and "My Preset" differ in case alone, and the key is
  // upper-cased. The test is therefore on the folder and not on the display name.
  if (FolderPresent(PresetFolder(newKey))) {
    message = "A preset with that name already exists.";
    return false;
  }
  if (!EnsureLanguagePresetFiles(newKey, trimmed, trimmed, "%COMPILER_EXE%", "", "%PROJECT_DIR%", AppRoot(), "", "",
                                 "", "", "", DefaultCodeContextBase(CodeContextVariant::Generic, trimmed))) {
    message = "Could not write the preset files of " + PresetFolder(newKey) + ".";
    return false;
  }
  message = "Created preset " + trimmed + ".";
  return true;
}

bool DuplicateLanguagePreset(std::string_view sourceKey, std::string_view newName, std::string& newKey,
                             std::string& message) {
  newKey = PresetFolderKey(newName);
  if (Trim(newName).empty()) {
    message = "New preset name is empty.";
    return false;
  }
  if (!FolderPresent(PresetFolder(sourceKey))) {
    message = "Source preset does not exist.";
    return false;
  }
  if (FolderPresent(PresetFolder(newKey))) {
    message = "A preset with that name already exists.";
    return false;
  }
  // A copy that stopped half-way is no preset: it is removed again and the duplicate reported as failed.
  if (!CopyFolderTree(PresetFolder(sourceKey), PresetFolder(newKey))) {
    RemoveFolderTree(PresetFolder(newKey));
    message = CopyFailedMessage(sourceKey);
    return false;
  }
  // The copied preset.cfg still holds the source's display name, so it is written again with the
  // source's values and the new name.
  RewriteUnderName(sourceKey, newKey, newName);
  message = "Duplicated preset to " + std::string(newName) + ".";
  return true;
}

bool RenameLanguagePreset(std::string_view oldKey, std::string_view newName, std::string& newKey,
                          std::string& message) {
  newKey = PresetFolderKey(newName);
  const std::string oldFolder = PresetFolder(oldKey);
  if (Trim(newName).empty()) {
    message = "New preset name is empty.";
    return false;
  }
  if (!FolderPresent(oldFolder)) {
    message = "Preset does not exist.";
    return false;
  }
  // Equal keys mean that the name changes but the folder does not, as from "Tiny" to "TINY". The
  // taken-name test is skipped then, or the preset would collide with itself.
  const bool keysDiffer = PresetFolderKey(oldKey) != newKey;
  if (keysDiffer && FolderPresent(PresetFolder(newKey))) {
    message = "A preset with that name already exists.";
    return false;
  }
  // The folder is moved in one step; when that fails the preset stays where it was.
  if (keysDiffer && !RenamePath(oldFolder, PresetFolder(newKey))) {
    message = CopyFailedMessage(oldKey);
    return false;
  }
  // By now the folder lies under the new key, so the former values are read from there and no
  // longer from `oldKey`.
  RewriteUnderName(newKey, newKey, newName);
  message = "Renamed preset to " + std::string(newName) + ".";
  return true;
}

bool DeleteLanguagePreset(std::string_view key, std::string& message) {
  const std::string folder = PresetFolder(key);
  if (!FolderPresent(folder)) {
    message = "Preset does not exist.";
    return false;
  }
  // Existence is tested first, so a built-in preset whose folder is absent is reported as not
  // existing rather than as protected.
  if (IsBuiltInPreset(key)) {
    message = "Built-in presets cannot be deleted.";
    return false;
  }
  if (!RemoveFolderTree(folder)) {
    message = "Could not delete the preset folder " + folder + ".";
    return false;
  }
  message = "Preset deleted.";
  return true;
}

}  // namespace velmaris
