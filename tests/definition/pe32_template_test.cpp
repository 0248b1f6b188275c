/*
 * Checks the rules tied to the PE32_LINKER template: which spellings of its key count, which
 * language and preset it demands, the guidance document written for it, and the linker terms the
 * project's structure files must contain. The checks accept the key in its raw forms, so
 * "linker32" behaves like "PE32_LINKER". The guidance and structure tests create a StageProject
 * first, because those functions work on the files of that project.
 */
#include "definition/pe32_template.h"

#include <gtest/gtest.h>

#include "support/stage_project.h"

namespace velmaris {
namespace {

TEST(NormalizeTemplateKey, AcceptsTheTemplatesForms) {
  struct KeyCase {
    const char* key;
    const char* normalized;
  };
  // An empty normalized value means that the key is not recognized. Outer spaces and letter case
  // don't matter, but the hyphen in "PE32-LINKER" does.
  const KeyCase cases[] = {
      {"PE32_LINKER", "PE32_LINKER"}, {"pe32linker", "PE32_LINKER"}, {"linker32", "PE32_LINKER"},
      {"PELinker", "PE32_LINKER"},    {"  Win32_Linker  ", "PE32_LINKER"}, {"PE32-LINKER", ""},
      {"", ""},                       {"LINKER", ""},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(NormalizeTemplateKey(c.key), c.normalized) << c.key;
    EXPECT_EQ(TemplateRequiredLanguage(c.key), *c.normalized ? "MinGW32" : "") << c.key;
    EXPECT_EQ(TemplateRequiredPreset(c.key), *c.normalized ? "MINGW32" : "") << c.key;
  }
}

TEST(TemplateGuidance, IsWrittenForTheTemplateAndRemovedWithout) {
  StageProject project;
  const std::string guidance = TemplateGuidanceText("linker32");
  EXPECT_EQ(guidance.substr(0, 38), "# Template Guidance: PE32 Linker\r\n\r\n- ");
  EXPECT_NE(guidance.find("\r\n- Required outputs: PE32 EXE and DLL\r\n"), std::string::npos);
  EXPECT_EQ(guidance.substr(guidance.size() - 82),
            "- Keep the design modular and implementation-friendly for a stub-first workflow.\r\n");
  EXPECT_EQ(TemplateGuidanceText("none"), "");

  EXPECT_EQ(TemplateGuidancePathOf("  "), "");
  EXPECT_EQ(TemplateGuidancePath(), project.Workspace() + "/10_Definition/09_Template_Guidance.md");
  EXPECT_TRUE(WriteTemplateGuidance(project.Workspace(), "PE32_LINKER"));
  EXPECT_EQ(project.Read("10_Definition/09_Template_Guidance.md"), guidance);
  // Reading drops the final CRLF, hence two characters fewer than were written.
  EXPECT_EQ(ReadTemplateGuidance(), guidance.substr(0, guidance.size() - 2));
  // A key that normalizes to "" makes the write delete the document and still report success.
  EXPECT_TRUE(WriteTemplateGuidance(project.Workspace(), "PE32-LINKER"));
  EXPECT_FALSE(project.Exists("10_Definition/09_Template_Guidance.md"));
  EXPECT_EQ(ReadTemplateGuidance(), "");
}

TEST(CheckTemplateLanguage, TestsLanguageBeforePreset) {
  std::string message;
  EXPECT_FALSE(CheckTemplateLanguage("MinGW64", "POWERBASIC", "PE32_LINKER", message));
  EXPECT_EQ(message, "PE32_LINKER currently requires MinGW32 as the primary language.");
  // "gcc32" passes as MinGW32, so the check gets as far as the preset. In the call above both
  // values were wrong and the language was reported.
  EXPECT_FALSE(CheckTemplateLanguage("gcc32", "PBWIN", "linker32", message));
  EXPECT_EQ(message, "PE32_LINKER currently requires the MINGW32 preset.");
  message.clear();
  EXPECT_TRUE(CheckTemplateLanguage("MinGW32", "mingwc32", "PE32_LINKER", message));
  EXPECT_TRUE(CheckTemplateLanguage("PowerBASIC", "POWERBASIC", "", message));
  EXPECT_EQ(message, "");
}

TEST(CheckTemplateStructure, NeedsThreeLinkerTermGroups) {
  StageProject project;
  project.Write("20_Structure/20_Feature_List.txt", "COFF reader\r\n");
  project.Write("20_Structure/22_Subsystems.txt", "Symbol table\r\n");
  std::string message;
  EXPECT_TRUE(CheckTemplateStructure(message));  // no template

  // The same two files that passed without a template are not enough once the profile names one;
  // "Write PE image" below supplies the group still lacking.
  project.SetProfile("MinGW32", "MINGW32", "PE32_LINKER");
  EXPECT_FALSE(CheckTemplateStructure(message));
  EXPECT_EQ(message,
            "Structure does not yet reflect enough PE32 linker-specific content for the active PE32_LINKER template.");
  project.Write("20_Structure/23_Commands.txt", "Write PE image\r\n");
  message.clear();
  EXPECT_TRUE(CheckTemplateStructure(message));
  EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace velmaris
