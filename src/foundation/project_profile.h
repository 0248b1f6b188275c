#pragma once
// Language words, preset keys and source families, the project profile (20_Structure/25_Project_Profile.cfg)
// and the owner-file rules of stub source files.

#include <string>
#include <string_view>

namespace velmaris {

/// The preset key a language word names exactly (trimmed, upper-cased), or empty.
std::string NormalizePresetKey(std::string_view word);
std::string PresetKeyOfLanguage(std::string_view word);
/// Display name of the word's preset key; empty for GENERIC and unknown words.
std::string PresetDisplayName(std::string_view word);
std::string CanonicalLanguageName(std::string_view word);
/// "C" for the four MinGW keys, else "PB".
std::string SourceFamilyOfPreset(std::string_view word);

std::string ProjectProfileValue(std::string_view workspaceFolder, std::string_view key, std::string_view defaultValue);
std::string ProjectPrimaryLanguage();
/// Never empty.
std::string ProjectPresetKey();
std::string ProjectTemplateKey();
std::string ActiveSourceFamily();
std::string RootSourceRelPath();
std::string InfrastructureFileName();
std::string StructureKindSourceFile(std::string_view kind);
/// Writes the profile; false without writing when the folder is blank or when the write fails.
bool WriteProjectProfile(std::string_view workspaceFolder, std::string_view language, std::string_view preset,
                         std::string_view templateKey);

/// True for names like s000004_s000009_parse_args.c (any case).
bool IsGeneratedStubCFile(std::string_view path);
/// The owner file to record for a registry row, given its StubID and StubName.
std::string NormalizeOwnerFile(std::string_view stubId, std::string_view stubName, std::string_view ownerFile);

}  // namespace velmaris
