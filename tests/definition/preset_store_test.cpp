/*
 * Pins down how a preset is found and read: a name becomes a folder key, the key gives file paths
 * under the application root, and preset.cfg in that folder supplies the values. ResolvePresetKey
 * turns a loosely written word into a key, using built-in names as well as the display names and
 * aliases of installed presets. The last test adds the project level, where the project's profile
 * names the active preset and so decides whose settings are read.
 */
#include "definition/preset_store.h"

#include <gtest/gtest.h>

#include <string>

#include "definition/builtin_presets.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/temp_folder.h"
#include "support/workspace_sandbox.h"

namespace velmaris {
namespace {

class PresetStoreTest : public ::testing::Test {
 protected:
  TempFolder root_;
  ScopedEnvironment appRoot_{"VELMARIS_APP_ROOT", root_.path()};
};

TEST_F(PresetStoreTest, FolderKeysAndPaths) {
  EXPECT_EQ(PresetFolderKey("PowerBASIC 11 Kyv"), "POWERBASIC_11_KYV");
  // A name with no usable characters falls back to PROJECT, as does the empty name below.
  EXPECT_EQ(PresetFolderKey("***"), "PROJECT");
  EXPECT_EQ(PresetFolder("My Lang 2"), root_.path() + "/Presets/Languages/MY_LANG_2");
  EXPECT_EQ(PresetFolder(""), root_.path() + "/Presets/Languages/PROJECT");
  EXPECT_EQ(PresetStubSyntaxPath("mingw64"), root_.path() + "/Presets/Languages/MINGW64/45_Stub_Syntax_Context.md");
  EXPECT_EQ(PresetRejectCommentPath("x"), root_.path() + "/Presets/Languages/X/92_Reject_Comment.txt");
}

TEST_F(PresetStoreTest, ValuesAndDisplayNames) {
  EXPECT_EQ(GetPresetDisplayName("my_lang"), "MyLang");  // no preset.cfg: PascalName of the key
  EXPECT_EQ(PresetValue("my_lang", "CompileCommand", "none"), "none");
  // An entry that is present but empty wins over the name derived from the key, so the display
  // name is now "" and no longer "MyLang".
  root_.Write("Presets/Languages/MY_LANG/preset.cfg", "[Preset]\r\nDisplayName=\r\nAliases=a|b\r\n");
  EXPECT_EQ(GetPresetDisplayName("My Lang"), "");
  EXPECT_EQ(PresetAliases("MY_LANG"), "a|b");
  EXPECT_TRUE(IsBuiltInPreset("generic"));
  EXPECT_TRUE(IsBuiltInPreset("PowerBASIC Inline ASM"));
  EXPECT_FALSE(IsBuiltInPreset("MINGW64_INLINE_ASM"));
}

TEST_F(PresetStoreTest, ResolvePresetKeyTable) {
  struct Case {
    const char* word;
    const char* key;
  };
  // Blank input gives "" and an unknown word such as "Cobol" gives GENERIC, so the two can be told
  // apart. A spaced name and its key are different words here: "PowerBASIC Inline ASM" resolves,
  // "POWERBASIC_INLINE_ASM" does not.
  const Case cases[] = {
      {"  gcc64  ", "MINGW64"},
      {"", ""},
      {"   ", ""},
      {"Cobol", "GENERIC"},
      {"pbwin", "POWERBASIC"},
      {"oxygen", "O2BASIC"},
      {"FPC", "LAZARUS"},
      {"PBINLINEASSEMBLY", "POWERBASIC_INLINE_ASM"},
      {"POWERBASIC_INLINE_ASM", "GENERIC"},
      {"PowerBASIC Inline ASM", "POWERBASIC_INLINE_ASM"},
      {"MinGW 32", "MINGW32"},
      {"MinGW32 Inline ASM", "MINGW32_INLINE_ASM"},
      {"Free Pascal", "LAZARUS"},
      {"PureBasic x64", "PUREBASICX64"},
      {"QRZ Basic 64", "QRZB64"},
      {"O2 Basic", "O2BASIC"},
      {"generic", "GENERIC"},
      {"MinGW64 Inline ASM", "GENERIC"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePresetKey(c.word), c.key) << "'" << c.word << "'";
}

TEST_F(PresetStoreTest, InstalledPresetsResolveByDisplayNameOrAliasFirstListedWins) {
  EnsureBuiltInLanguagePresets();
  WritePresetConfig("MINGW64_INLINE_ASM_X", "MinGW64 Inline ASM", "Shared", "", "", "", "", "", "", "", "", "", "",
                    "");
  // Written second but listed first, so the listing order and not the order of writing decides
  // which preset gets the shared alias.
  WritePresetConfig("AAA_OTHER", "Other", "shared|Second", "", "", "", "", "", "", "", "", "", "", "");
  EXPECT_EQ(ResolvePresetKey("MinGW64 Inline ASM"), "MINGW64_INLINE_ASM_X");
  EXPECT_EQ(ResolvePresetKey("second"), "AAA_OTHER");
  EXPECT_EQ(ResolvePresetKey("SHARED"), "AAA_OTHER");  // listed before MINGW64_INLINE_ASM_X
  EXPECT_EQ(ResolvePresetKey("MINGW64_INLINE_ASM_X"), "GENERIC");  // the folder key itself is not compared
  EXPECT_EQ(PresetKeyByDisplayName(" o2 basic "), "O2BASIC");
  EXPECT_EQ(PresetKeyByDisplayName("Nothing"), "");
}

TEST_F(PresetStoreTest, ListSubfoldersListsFoldersOnly) {
  EXPECT_EQ(ListSubfolders(root_.File("missing")), "");
  root_.Write("list/b/x.txt", "x");
  root_.Write("list/A/x.txt", "x");
  root_.Write("list/file.txt", "x");
  // The names are joined by CRLF, with none after the last.
  EXPECT_EQ(ListSubfolders(root_.File("list")), "A\r\nb");
}

TEST_F(PresetStoreTest, AIHelpBundleAlwaysHasNineSeparators) {
  EXPECT_EQ(ReadAIHelpBundle(root_.File("pack")), "");
  root_.Write("pack/AI-Help/10_types.md", "types");
  // "types" is the second of ten parts, so one separator stands before it and eight follow. A
  // missing file still leaves its separator, which keeps the parts in fixed places. The call
  // above, made before the pack had any help file, gives an empty text instead.
  std::string expected = "\r\n\r\ntypes";
  for (int i = 0; i < 8; ++i) expected += "\r\n\r\n";
  EXPECT_EQ(ReadAIHelpBundle(root_.File("pack")), expected);
  root_.Write("pack/AI-Help/00_overview.md", "over");
  root_.Write("pack/AI-Help/90_builtin_commands.md", "cmds");
  EXPECT_EQ(ReadAIHelpBundle(root_.File("pack")).substr(0, 11), "over\r\n\r\ntyp");
  EXPECT_EQ(ReadAIHelpBundle(root_.File("pack")).substr(ReadAIHelpBundle(root_.File("pack")).size() - 8),
            "\r\n\r\ncmds");
}

TEST(ActivePresetTest, ActivePresetSettingsFollowTheProjectPreset) {
  WorkspaceSandbox sandbox;
  const std::string workspace = sandbox.MakeProject("Tool");
  ASSERT_TRUE(LoadProjectState(workspace));
  // The profile is written after the project state is loaded, so finding MINGW64 below shows that
  // the key is read from the file later on.
  sandbox.folder.Write("Tool/.Velmaris/20_Structure/25_Project_Profile.cfg",
                       "[ProjectProfile]\r\nPrimaryPresetKey=MINGW64\r\n");
  EXPECT_EQ(ActivePresetKey(), "MINGW64");
  const std::string config = PresetConfigPath("MINGW64");
  WriteTextFile(config, "[Preset]\r\nCompileCommand=gcc main.c\r\nNormalizeSourceCRLFBeforeCompile=yes\r\n");
  EXPECT_EQ(ActivePresetSetting("CompileCommand", "none"), "gcc main.c");
  EXPECT_EQ(ActivePresetSetting("Missing", "none"), "none");
  EXPECT_TRUE(ActivePresetNormalizesCrlf());
  // Rewriting preset.cfg takes effect at the next call, so the setting is not kept from an earlier
  // read. The "yes" above also shows that lower case counts.
  WriteTextFile(config, "[Preset]\r\nNormalizeSourceCRLFBeforeCompile=No\r\n");
  EXPECT_FALSE(ActivePresetNormalizesCrlf());
}

}  // namespace
}  // namespace velmaris
