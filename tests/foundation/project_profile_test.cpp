/*
 * Checks how a free-form language word becomes a preset key, a display name and a source family,
 * and how the family, PB or C, then picks the source file names. For an open project the answer
 * comes from its profile, or from the language list when no profile is written, with PowerBASIC as
 * the fallback. The tests switch language by writing those files and asking again without a
 * reload, so the answers must follow the disk.
 */
#include "foundation/project_profile.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

TEST(ProjectProfileTest, LanguageWords) {
  struct Case {
    const char* word;
    // Empty unless the whole word is a known alias; letter case and surrounding blanks do not
    // matter.
    const char* key;
    // Matched more loosely than the key: "my gcc32 build" has no key but still names MinGW32.
    const char* canonical;
    // Follows the key, not the name: "MINGW64INLINEASSEMBLY" is named MinGW64 Inline ASM, yet
    // without a key it falls back to PB.
    const char* family;
  };
  // Several rows differ only in spacing, which matters: "PowerBASICInlineAssembly" is the inline
  // variant while the spaced form is plain PowerBASIC, and "purebasicx86" has a key while
  // "PureBasic x86" has none.
  const Case cases[] = {
      {"pbwin", "POWERBASIC", "PowerBASIC", "PB"},
      {"PB Win", "", "", "PB"},
      {"PowerBASIC 10", "", "PowerBASIC", "PB"},
      {"PowerBASICInlineAssembly", "", "PowerBASIC Inline ASM", "PB"},
      {"PowerBASIC Inline Assembly", "", "PowerBASIC", "PB"},
      {"GENERIC", "GENERIC", "", "PB"},
      {" gcc64 ", "MINGW64", "MinGW64", "C"},
      {"mingw32_inline_asm", "MINGW32_INLINE_ASM", "MinGW32 Inline ASM", "C"},
      {"MINGW64INLINEASSEMBLY", "", "MinGW64 Inline ASM", "PB"},
      {"my gcc32 build", "", "MinGW32", "PB"},
      {"fpc", "LAZARUS", "Lazarus", "PB"},
      {"Free Pascal", "", "", "PB"},
      {"oxygen", "O2BASIC", "O2Basic", "PB"},
      {"PureBasic x86", "", "", "PB"},
      {"purebasicx86", "PUREBASICX32", "PureBasicX32", "PB"},
      {"qrzx64", "QRZB64", "QRZB64", "PB"},
      {"", "", "", "PB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizePresetKey(c.word), c.key) << c.word;
    EXPECT_EQ(PresetKeyOfLanguage(c.word), c.key) << c.word;
    EXPECT_EQ(CanonicalLanguageName(c.word), c.canonical) << c.word;
    EXPECT_EQ(SourceFamilyOfPreset(c.word), c.family) << c.word;
  }
  // A display name needs a key that has one: GENERIC is a key without a name, and "PowerBASIC 10"
  // has a canonical name but no key.
  EXPECT_EQ(PresetDisplayName("GENERIC"), "");
  EXPECT_EQ(PresetDisplayName("pbasm"), "PowerBASIC Inline ASM");
  EXPECT_EQ(PresetDisplayName("PowerBASIC 10"), "");
}

TEST(ProjectProfileTest, OpenProjectLanguageFromProfileOrLanguageList) {
  WorkspaceSandbox sandbox;
  EXPECT_EQ(ProjectPrimaryLanguage(), "PowerBASIC") << "no project";
  EXPECT_EQ(ProjectPresetKey(), "POWERBASIC");

  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  EXPECT_EQ(ProjectPrimaryLanguage(), "PowerBASIC");
  EXPECT_EQ(ProjectPresetKey(), "POWERBASIC");
  EXPECT_EQ(ActiveSourceFamily(), "PB");
  EXPECT_EQ(RootSourceRelPath(), "40_Source\\00_PBMAIN.bas");

  // The first recognised line wins: the blank line and Klingon are skipped, the list dash is
  // stripped, and MinGW64 is taken before PowerBASIC is reached.
  sandbox.folder.Write("Tool/.Velmaris/20_Structure/24_Languages.txt", "\r\nKlingon\r\n- MinGW64\r\nPowerBASIC\r\n");
  EXPECT_EQ(ProjectPrimaryLanguage(), "MinGW64");
  EXPECT_EQ(ProjectPresetKey(), "MINGW64");
  EXPECT_EQ(ActiveSourceFamily(), "C");
  EXPECT_EQ(RootSourceRelPath(), "40_Source\\main.c");
  EXPECT_EQ(InfrastructureFileName(), "main.c");

  // Language and preset key are normalised separately and may disagree. The language list still
  // says MinGW64 at this point, so the checks below also show that the profile overrides it.
  ASSERT_TRUE(WriteProjectProfile(workspace, "pbwin", "lazarus", " quick "));
  EXPECT_EQ(sandbox.folder.Read("Tool/.Velmaris/20_Structure/25_Project_Profile.cfg"),
            "[ProjectProfile]\r\nPrimaryLanguage=PowerBASIC\r\nPrimaryPresetKey=LAZARUS\r\nTemplateKey=QUICK\r\n"
            "RootSourceFamily=PB\r\n");
  EXPECT_EQ(ProjectPrimaryLanguage(), "PowerBASIC");
  EXPECT_EQ(ProjectPresetKey(), "LAZARUS");
  EXPECT_EQ(ProjectTemplateKey(), "QUICK");
  EXPECT_EQ(ProjectProfileValue(workspace, "Missing", "d"), "d");
  EXPECT_FALSE(WriteProjectProfile("  ", "pbwin", "", ""));
}

TEST(ProjectProfileTest, SourceFilesByFamily) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  struct Case {
    const char* kind;
    const char* pb;
    const char* c;
  };
  const Case cases[] = {{" feature ", "10_Features.inc", "features.c"},
                        {"COMMAND", "20_Commands.inc", "commands.c"},
                        {"flow", "30_Flow.inc", "flow.c"},
                        {"Subsystem", "40_Subsystems.inc", "subsystems.c"},
                        {"other", "50_Infrastructure.inc", "infrastructure.c"}};
  // The kind is trimmed and compared without regard to case; an unknown kind falls to the
  // infrastructure file.
  for (const Case& c : cases) EXPECT_EQ(StructureKindSourceFile(c.kind), c.pb) << c.kind;
  EXPECT_EQ(NormalizeOwnerFile("S000002", "Parse Args", ""), "20_Parse_Args.inc");
  EXPECT_EQ(NormalizeOwnerFile("S000002", "Parse Args", " 00_pbmain.bas "), "00_pbmain.bas");
  const std::string longName(70, 'x');
  // The 74-character .inc name is replaced by one built from the lowercased id and stub name, cut
  // so that the part before the extension has 32 characters.
  EXPECT_EQ(NormalizeOwnerFile("S000002", "A Very Long Stub Name For Testing Cuts", longName + ".inc"),
            "s000002_a_very_long_stub_name_fo.inc");
  // Equally long but kept, so length alone does not trigger the replacement.
  EXPECT_EQ(NormalizeOwnerFile("S000002", "Parse", longName + ".txt"), longName + ".txt");

  // Moves the same open project to the C family; no reload is needed before the next lookups.
  ASSERT_TRUE(WriteProjectProfile(workspace, "MinGW32", "MinGW32", ""));
  for (const Case& c : cases) EXPECT_EQ(StructureKindSourceFile(c.kind), c.c) << c.kind;
  // A generated per-stub C file is not accepted as owner, so the stub goes to the shared
  // infrastructure file.
  EXPECT_EQ(NormalizeOwnerFile("S000009", "Parse", "s000004_s000009_parse_args.c"), "infrastructure.c");
  EXPECT_EQ(NormalizeOwnerFile("S000009", "Parse", " commands.c "), "commands.c");
}

TEST(ProjectProfileTest, GeneratedStubCFileNames) {
  struct Case {
    const char* path;
    bool generated;
  };
  // The accepted form is two ids of s and six digits, each followed by an underscore, then a
  // non-empty name and .c. Case, outer blanks and a leading folder with either slash are ignored.
  // The first five false rows each break one part of that form.
  const Case cases[] = {
      {"s000004_s000009_parse_args.c", true},
      {"S000004_S000009_parse.C", true},
      {" 40_Source/s000004_s000009_x.c ", true},
      {"40_Source\\s000004_s000009_x.c", true},
      {"s000004_s000009_.c", false},
      {"s000004_s000009_parse.h", false},
      {"s00000a_s000009_parse.c", false},
      {"s000004-s000009_parse.c", false},
      {"x000004_s000009_parse.c", false},
      {"commands.c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsGeneratedStubCFile(c.path), c.generated) << c.path;
}

}  // namespace
}  // namespace velmaris
