/*
 * Checks creating, duplicating, renaming and deleting language presets, which are folders under
 * Presets/Languages. A preset's name is turned into an upper-case key that names the folder, while
 * preset.cfg inside keeps the display name and aliases. Create, duplicate and rename hand back
 * that key and a message; delete gives a message only. Two names with the same key count as the
 * same preset, which is why "powerbasic" cannot be created next to POWERBASIC. The fixture points
 * the application root at a temporary folder and installs the built-in presets there before a test
 * body runs.
 */
#include "definition/preset_management.h"

#include <gtest/gtest.h>

#include <string>

#include "definition/builtin_presets.h"
#include "definition/preset_store.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

class PresetManagementTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureBuiltInLanguagePresets(); }

  TempFolder root_;
  // Members are initialized in declaration order, so this has to come after root_, whose path it
  // reads.
  ScopedEnvironment appRoot_{"VELMARIS_APP_ROOT", root_.path()};
  std::string key_;
  std::string message_;
};

TEST_F(PresetManagementTest, CreateWritesTheGenericDefaults) {
  ASSERT_TRUE(CreateLanguagePreset("  My Lang ", key_, message_));
  EXPECT_EQ(key_, "MY_LANG");
  EXPECT_EQ(message_, "Created preset My Lang.");
  EXPECT_EQ(GetPresetDisplayName("MY_LANG"), "My Lang");
  EXPECT_EQ(PresetAliases("MY_LANG"), "My Lang");
  EXPECT_EQ(PresetValue("MY_LANG", "CompilerExeToken", ""), "%COMPILER_EXE%");
  EXPECT_EQ(PresetValue("MY_LANG", "WorkingDirFallback", ""), AppRoot());
  EXPECT_EQ(LineAt(root_.Read("Presets/Languages/MY_LANG/20_Code_Context_Base.md"), 1), "# My Lang Code Context");
  EXPECT_EQ(root_.Read("Presets/Languages/MY_LANG/10_Do.md"), DefaultDoRules("OTHER"));
  EXPECT_EQ(ListSubfolders(PresetFolder("MY_LANG")), "");
  EXPECT_EQ(ListFolder(PresetFolder("MY_LANG")).size(), 8u);
}

TEST_F(PresetManagementTest, RefusalsCarryTheirMessages) {
  struct Case {
    const char* what;
    bool result;
    const char* message;
    const char* key;
  };
  std::string k1, k2, k3, k4, k5, k6, k7, m1, m2, m3, m4, m5, m6, m7, m8, m9;
  // The calls run while this table is built. Initializers in braces are evaluated from left to
  // right, so a call has filled its strings before c_str() reads them. The rows don't share
  // strings, because a later call writing to the same one could invalidate an earlier pointer.
  const Case cases[] = {
      {"create blank", CreateLanguagePreset("   ", k1, m1), m1.c_str(), k1.c_str()},
      {"create built-in name", CreateLanguagePreset("powerbasic", k2, m2), m2.c_str(), k2.c_str()},
      {"duplicate blank", DuplicateLanguagePreset("POWERBASIC", " ", k3, m3), m3.c_str(), k3.c_str()},
      {"duplicate missing", DuplicateLanguagePreset("NOPE", "X", k4, m4), m4.c_str(), k4.c_str()},
      {"duplicate onto existing", DuplicateLanguagePreset("POWERBASIC", "Lazarus", k5, m5), m5.c_str(), k5.c_str()},
      {"rename missing", RenameLanguagePreset("NOPE", "X", k6, m6), m6.c_str(), k6.c_str()},
      {"rename onto existing", RenameLanguagePreset("LAZARUS", "generic", k7, m7), m7.c_str(), k7.c_str()},
      {"delete built-in", DeleteLanguagePreset("generic", m8), m8.c_str(), ""},
      {"delete missing", DeleteLanguagePreset("NOPE", m9), m9.c_str(), ""},
  };
  const char* expected[] = {"Preset name is empty.",
                            "A preset with that name already exists.",
                            "New preset name is empty.",
                            "Source preset does not exist.",
                            "A preset with that name already exists.",
                            "Preset does not exist.",
                            "A preset with that name already exists.",
                            "Built-in presets cannot be deleted.",
                            "Preset does not exist."};
  // The key is set even when the call is refused. A blank name yields "PROJECT", and "X" is
  // reported although no preset X was made.
  const char* keys[] = {"PROJECT", "POWERBASIC", "PROJECT", "X", "LAZARUS", "X", "GENERIC", "", ""};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_FALSE(cases[i].result);
    EXPECT_STREQ(cases[i].message, expected[i]);
    EXPECT_STREQ(cases[i].key, keys[i]);
  }
  EXPECT_EQ(GetPathKind(PresetFolder("LAZARUS")), PathKind::Folder);
}

TEST_F(PresetManagementTest, DuplicateCopiesEverythingUnderTheNewName) {
  // These two files, one of them in a subfolder, show that the copy reaches below the top of the
  // preset's folder.
  root_.Write("Presets/Languages/POWERBASIC/70_Samples.md", "samples");
  root_.Write("Presets/Languages/POWERBASIC/AI-Help/10_types.md", "types");
  ASSERT_TRUE(DuplicateLanguagePreset("POWERBASIC", "PB Work", key_, message_));
  EXPECT_EQ(key_, "PB_WORK");
  EXPECT_EQ(message_, "Duplicated preset to PB Work.");
  EXPECT_EQ(GetPresetDisplayName("PB_WORK"), "PB Work");
  EXPECT_EQ(PresetAliases("PB_WORK"), PresetAliases("POWERBASIC"));
  // The fallbacks differ, so an entry missing from both presets fails the comparison instead of
  // passing as equal.
  EXPECT_EQ(PresetValue("PB_WORK", "CompileCommand", "?"), PresetValue("POWERBASIC", "CompileCommand", "!"));
  EXPECT_EQ(PresetNormalizesCrlf("PB_WORK"), "Yes");
  EXPECT_EQ(root_.Read("Presets/Languages/PB_WORK/70_Samples.md"), "samples");
  EXPECT_EQ(root_.Read("Presets/Languages/PB_WORK/AI-Help/10_types.md"), "types");
  // The built-in alias table still wins for the shared aliases.
  EXPECT_EQ(ResolvePresetKey("PBWin32"), "POWERBASIC");
  EXPECT_EQ(ResolvePresetKey("PB Work"), "PB_WORK");
}

TEST_F(PresetManagementTest, RenameMovesTheFolderOrChangesOnlyTheName) {
  ASSERT_TRUE(CreateLanguagePreset("My Lang", key_, message_));
  root_.Write("Presets/Languages/MY_LANG/70_Samples.md", "mine");

  // "my lang" gives the same key as "My Lang". The target folder is then the preset's own and must
  // not be taken for a clash, so only the display name changes.
  ASSERT_TRUE(RenameLanguagePreset("MY_LANG", "my lang", key_, message_));
  EXPECT_EQ(key_, "MY_LANG");
  EXPECT_EQ(GetPresetDisplayName("MY_LANG"), "my lang");

  ASSERT_TRUE(RenameLanguagePreset("MY_LANG", "Other Lang", key_, message_));
  EXPECT_EQ(key_, "OTHER_LANG");
  EXPECT_EQ(message_, "Renamed preset to Other Lang.");
  EXPECT_EQ(GetPathKind(PresetFolder("MY_LANG")), PathKind::Missing);
  EXPECT_EQ(GetPresetDisplayName("OTHER_LANG"), "Other Lang");
  EXPECT_EQ(root_.Read("Presets/Languages/OTHER_LANG/70_Samples.md"), "mine");
  // preset.cfg records the key too, so a rename has to update that entry along with the folder.
  EXPECT_EQ(PresetValue("OTHER_LANG", "PresetKey", ""), "OTHER_LANG");
}

TEST_F(PresetManagementTest, RenamedBuiltInComesBackAndCustomPresetsDelete) {
  ASSERT_TRUE(RenameLanguagePreset("LAZARUS", "Pascal Work", key_, message_));
  // Called for its effect, not its result: the rename took the LAZARUS folder away, and listing
  // installs the built-in preset again.
  ListLanguagePresets();
  EXPECT_EQ(GetPresetDisplayName("LAZARUS"), "Lazarus");
  EXPECT_EQ(GetPresetDisplayName("PASCAL_WORK"), "Pascal Work");

  // Delete accepts the name in this spelling because it maps to the key PASCAL_WORK, which is not
  // a built-in key.
  ASSERT_TRUE(DeleteLanguagePreset("pascal work", message_));
  EXPECT_EQ(message_, "Preset deleted.");
  EXPECT_EQ(GetPathKind(PresetFolder("PASCAL_WORK")), PathKind::Missing);
}

}  // namespace
}  // namespace velmaris
