#pragma once

#include <string>
#include <string_view>

// Creating, duplicating, renaming and deleting global language presets. Names are taken as typed; the folder key
// is derived with PresetFolderKey. The thirteen built-in presets cannot be deleted.

namespace velmaris {

bool CreateLanguagePreset(std::string_view name, std::string& newKey, std::string& message);
bool DuplicateLanguagePreset(std::string_view sourceKey, std::string_view newName, std::string& newKey,
                             std::string& message);
bool RenameLanguagePreset(std::string_view oldKey, std::string_view newName, std::string& newKey,
                          std::string& message);
bool DeleteLanguagePreset(std::string_view key, std::string& message);

}  // namespace velmaris
