/*
 * Turns a project's template key into the requirements of the PE32 linker template: a language, a
 * preset, a guidance file in the workspace and two checks. Every decision on a key passes through
 * NormalizeTemplateKey, so an accepted alias behaves like the canonical key, and an unknown key
 * imposes nothing: required names come back empty and the checks pass. The guidance functions
 * share one path, built from the workspace, and the checks fill their message only when they fail.
 */
#include "definition/pe32_template.h"

#include <array>

#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

constexpr std::string_view kPe32Linker = "PE32_LINKER";

constexpr std::array<std::string_view, 5> kAcceptedKeys = {"PE32LINKER", "PE32_LINKER", "PELINKER", "LINKER32",
                                                           "WIN32_LINKER"};

constexpr std::array<std::string_view, 10> kGuidanceLines = {
    "# Template Guidance: PE32 Linker",
    "",
    "- Primary language: MinGW32",
    "- Product type: 32-bit PE linker for Windows",
    "- Required input families: COFF objects and static COFF archives",
    "- Required outputs: PE32 EXE and DLL",
    "- Required subsystems: COFF reader, archive reader, symbols, layout, relocs, imports/exports, PE writer, "
    "link driver, diagnostics",
    "- Required command surface: object files, library files, output path, target mode exe|dll, optional "
    "map/report output",
    "- Required milestones: multi-object EXE first, then static libraries, then DLL plus consumer EXE",
    "- Keep the design modular and implementation-friendly for a stub-first workflow.",
};

// A group counts when any of its words occurs in the structure lists, also inside longer words.
constexpr std::array<std::array<std::string_view, 3>, 8> kLinkerTermGroups = {{
    {"COFF", "", ""},
    {"ARCHIVE", ".LIB", ""},
    {"SYMBOL", "", ""},
    {"LAYOUT", "SECTION", ""},
    {"RELOC", "", ""},
    {"IMPORT", "EXPORT", ""},
    {"PE", "LINKER", ""},
    {"DIAGNOSTIC", "MAP", "REPORT"},
}};

bool IsPe32Linker(std::string_view key) { return NormalizeTemplateKey(key) == kPe32Linker; }

// Expects text already in upper case, since the search is case-sensitive. For example, "BITMAP
// IMPORT SECTION" scores 3: SECTION, IMPORT and the MAP inside BITMAP each hit a different group.
int CountLinkerTermGroups(std::string_view upperText) {
  int groups = 0;
  for (const auto& group : kLinkerTermGroups) {
    for (std::string_view word : group) {
      // The empty strings only pad the groups to three words; find would report an empty word at
      // position 0, and every padded group would count.
      if (!word.empty() && upperText.find(word) != std::string_view::npos) {
        ++groups;
        // One hit settles the group, so text with both IMPORT and EXPORT still adds 1.
        break;
      }
    }
  }
  return groups;
}

}  // namespace

std::string NormalizeTemplateKey(std::string_view key) {
  const std::string upper = UpperTrim(key);
  for (std::string_view accepted : kAcceptedKeys) {
    if (upper == accepted) return std::string(kPe32Linker);
  }
  // Empty means not recognised; it can never equal the canonical key, which is what makes
  // IsPe32Linker false.
  return {};
}

std::string TemplateRequiredLanguage(std::string_view key) { return IsPe32Linker(key) ? "MinGW32" : ""; }

std::string TemplateRequiredPreset(std::string_view key) { return IsPe32Linker(key) ? "MINGW32" : ""; }

std::string TemplateGuidanceText(std::string_view key) {
  if (!IsPe32Linker(key)) return {};
  std::string text;
  for (std::string_view line : kGuidanceLines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

std::string TemplateGuidancePathOf(std::string_view workspace) {
  if (Trim(workspace).empty()) return {};
  return JoinPath(workspace, "10_Definition\\09_Template_Guidance.md");
}

std::string TemplateGuidancePath() { return TemplateGuidancePathOf(CurrentProject().ProjectFolder); }

// Brings the file in line with the key: an accepted key rewrites it, any other key deletes it, so
// guidance of an earlier template does not linger. A blank workspace fails before either happens.
bool WriteTemplateGuidance(std::string_view workspace, std::string_view key) {
  const std::string path = TemplateGuidancePathOf(workspace);
  if (path.empty()) return false;
  const std::string guidance = TemplateGuidanceText(key);
  if (Trim(guidance).empty()) return DeleteFileIfAny(path);
  return WriteTextFile(path, guidance);
}

std::string ReadTemplateGuidance() {
  const std::string path = TemplateGuidancePath();
  return path.empty() ? std::string() : ReadTextFile(path);
}

// The language is tested before the preset, so when both are wrong the message names only the
// language.
bool CheckTemplateLanguage(std::string_view primaryLanguage, std::string_view presetKey,
                           std::string_view templateKey, std::string& message) {
  if (!IsPe32Linker(templateKey)) return true;
  if (CanonicalLanguageName(primaryLanguage) != "MinGW32") {
    message = "PE32_LINKER currently requires MinGW32 as the primary language.";
    return false;
  }
  if (NormalizePresetKey(presetKey) != "MINGW32") {
    message = "PE32_LINKER currently requires the MINGW32 preset.";
    return false;
  }
  return true;
}

bool CheckTemplateStructure(std::string& message) {
  if (!IsPe32Linker(ProjectTemplateKey())) return true;
  // The line breaks between the lists keep a term from forming across two files, such as a final P
  // followed by an initial E.
  const std::string joined = ReadTextFile(FeatureListFile()) + "\r\n" + ReadTextFile(ProcessFlowFile()) + "\r\n" +
                             ReadTextFile(SubsystemsListFile()) + "\r\n" + ReadTextFile(CommandsListFile());
  // Three of the eight groups are enough, whichever lists they come from.
  if (CountLinkerTermGroups(UpperText(joined)) < 3) {
    message = "Structure does not yet reflect enough PE32 linker-specific content for the active PE32_LINKER "
              "template.";
    return false;
  }
  return true;
}

}  // namespace velmaris
