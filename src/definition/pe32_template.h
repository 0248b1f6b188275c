#pragma once

#include <string>
#include <string_view>

namespace velmaris {

/// "PE32_LINKER" for an accepted form of the template key, else empty (no template).
std::string NormalizeTemplateKey(std::string_view key);
/// "MinGW32" for the template, else empty.
std::string TemplateRequiredLanguage(std::string_view key);
/// "MINGW32" for the template, else empty.
std::string TemplateRequiredPreset(std::string_view key);
/// The guidance document of the template (lines ending with CR LF), else empty.
std::string TemplateGuidanceText(std::string_view key);
/// The guidance file of a workspace; empty for a blank workspace.
std::string TemplateGuidancePathOf(std::string_view workspace);
/// The guidance file of the open project; empty when no project is open.
std::string TemplateGuidancePath();
/// Writes the template's guidance into the workspace, or removes a guidance file when the key is no
/// template. False only when the file could not be written or removed.
bool WriteTemplateGuidance(std::string_view workspace, std::string_view key);
/// The open project's guidance text; empty when missing.
std::string ReadTemplateGuidance();
/// True when the template's language and preset requirements are met or there is no template.
bool CheckTemplateLanguage(std::string_view primaryLanguage, std::string_view presetKey,
                           std::string_view templateKey, std::string& message);
/// True when the open project has no template or its structure lists name enough linker terms.
bool CheckTemplateStructure(std::string& message);

}  // namespace velmaris
