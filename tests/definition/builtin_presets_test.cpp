/*
 * Checks how the built-in language presets are seeded below the app root and read back. The
 * fixture points VELMARIS_APP_ROOT at a temporary folder; its tests seed that folder, directly or
 * through a call that seeds as a side effect, and compare the files with the generated default
 * texts or with literals. Several tests damage the folder between two seedings, so the second one
 * has to tell the user's text from what is missing. The PresetDocumentsTest cases need no folder
 * and check the generated texts by key and variant.
 */
#include "definition/builtin_presets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "definition/preset_store.h"
#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "stubs/file_size_limit.h"
#include "support/definition_services_scope.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

// The files a complete preset folder holds. The tests loop over this list, so a document added to
// the seed goes unchecked until it is named here too.
constexpr const char* kPresetFiles[] = {"preset.cfg",
                                        "10_Do.md",
                                        "11_DoNot.md",
                                        "20_Code_Context_Base.md",
                                        "30_Compiler_Runtime_Notes.md",
                                        "40_AI_Prompt_Notes.md",
                                        "45_Stub_Syntax_Context.md",
                                        "60_Completion_Syntax_Context.md"};

class BuiltInPresetsTest : public ::testing::Test {
 protected:
  // Must stay above appRoot_: members are built in the order of declaration, and appRoot_ takes
  // root_.path() in its initialiser. Teardown runs in reverse, so the environment scope ends
  // before the folder object does.
  TempFolder root_;
  ScopedEnvironment appRoot_{"VELMARIS_APP_ROOT", root_.path()};

  std::string PresetFileText(std::string_view key, std::string_view file) const {
    return root_.Read("Presets/Languages/" + std::string(key) + "/" + std::string(file));
  }
};

TEST_F(BuiltInPresetsTest, SeedsThirteenPresetsOfEightFiles) {
  EXPECT_TRUE(EnsureBuiltInLanguagePresets());
  std::vector<std::string> listed = SplitLines(ListLanguagePresets());
  // The search by key below cannot notice a surplus entry; the exact count does.
  ASSERT_EQ(listed.size(), 13u);
  for (std::string_view key : kBuiltInPresetKeys) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), std::string(key)), listed.end()) << key;
    for (const char* file : kPresetFiles) {
      EXPECT_FALSE(PresetFileText(key, file).empty()) << key << "/" << file;
    }
  }
}

TEST_F(BuiltInPresetsTest, SeedingThatCannotWriteSaysSoAndTheNextStartCompletesIt) {
  // Starts as true so that the expectation after the block can pass only on a false that the
  // seeding returned. The result leaves the block in this variable because the size limit has to
  // be gone before the second seeding.
  bool seeded = true;
  {
    const FileSizeLimit full(8);  // as a full disk: no document fits
    seeded = EnsureBuiltInLanguagePresets();
  }
  EXPECT_FALSE(seeded);
  EXPECT_TRUE(EnsureBuiltInLanguagePresets());
  for (const char* file : kPresetFiles) EXPECT_FALSE(PresetFileText("MINGW64", file).empty()) << file;
}

TEST_F(BuiltInPresetsTest, SeedingKeepsEditsAndRestoresWhatWasDeleted) {
  EnsureBuiltInLanguagePresets();
  root_.Write("Presets/Languages/POWERBASIC/10_Do.md", "# Mine\r\n");
  RemoveFolderTree(root_.File("Presets/Languages/MINGW64"));
  DeleteFileIfAny(root_.File("Presets/Languages/LAZARUS/11_DoNot.md"));

  // Called for its side effect, as the listing seeds too. Its result is not used; the files read
  // back afterwards show that the deleted ones returned and the edit stayed.
  ListLanguagePresets();

  EXPECT_EQ(PresetFileText("POWERBASIC", "10_Do.md"), "# Mine\r\n");
  for (const char* file : kPresetFiles) EXPECT_FALSE(PresetFileText("MINGW64", file).empty()) << file;
  EXPECT_EQ(PresetFileText("LAZARUS", "11_DoNot.md"), DefaultDoNotRules("LAZARUS"));
}

TEST_F(BuiltInPresetsTest, EmptyDocumentsLeftByAKilledStartAreSeededByReplacement) {
  EnsureBuiltInLanguagePresets();
  root_.Write("Presets/Languages/MINGW64/10_Do.md", "");
  root_.Write("Presets/Languages/MINGW64/preset.cfg", "");
  root_.Write("Presets/Languages/MINGW64/11_DoNot.md", "\r\n");  // an accepted empty section: the user's text
  // A second name for the empty file shows whether the seed replaced it or wrote into it.
  std::filesystem::create_hard_link(root_.File("Presets/Languages/MINGW64/10_Do.md"), root_.File("held.md"));

  EnsureBuiltInLanguagePresets();
  EXPECT_EQ(PresetFileText("MINGW64", "10_Do.md"), DefaultDoRules("MINGW64"));
  EXPECT_EQ(PresetValue("MINGW64", "PresetKey", ""), "MINGW64");
  EXPECT_EQ(PresetFileText("MINGW64", "11_DoNot.md"), "\r\n");
  // Both names led to one file until the seeding. Replacing 10_Do.md gives that name a new file
  // and leaves held.md with the old empty one, whereas writing in place would show the text under
  // both names.
  EXPECT_EQ(root_.Read("held.md"), "") << "the document was written in place";
}

TEST_F(BuiltInPresetsTest, SeedingNeverWritesThroughALink) {
  // The folder has to exist before a link can be put into it. The test never creates the link's
  // target, outside.md, so the link dangles.
  ASSERT_TRUE(MakeFolderTree(root_.File("Presets/Languages/LAZARUS")));
  std::filesystem::create_symlink(root_.File("outside.md"), root_.File("Presets/Languages/LAZARUS/10_Do.md"));
  EnsureBuiltInLanguagePresets();
  // Opening a dangling link for writing would create its target, so a target still missing shows
  // that nothing went through the link. The next check shows that the link does not keep the
  // folder's other documents from being seeded.
  EXPECT_EQ(GetPathKindNoFollow(root_.File("outside.md")), PathKind::Missing);
  EXPECT_EQ(PresetFileText("LAZARUS", "11_DoNot.md"), DefaultDoNotRules("LAZARUS"));
}

TEST_F(BuiltInPresetsTest, LoadingTheSettingsSeedsThePresets) {
  ScopedExecutableFolder exeFolder(root_.path());
  const ScopedDefinitionServices services;
  ASSERT_TRUE(LoadAppConfig());  // first start: no settings file yet
  EXPECT_EQ(SplitLines(ListSubfolders(LanguagePresetsRoot())).size(), 13u);
  // Takes one preset away so that the second load has something to restore. Otherwise the folders
  // left by the first load would satisfy the last check even if only a first start seeded.
  RemoveFolderTree(root_.File("Presets/Languages/GENERIC"));
  ASSERT_TRUE(LoadAppConfig());  // the settings file exists now
  EXPECT_FALSE(PresetFileText("GENERIC", "preset.cfg").empty());
}

TEST_F(BuiltInPresetsTest, PresetConfigHoldsTheFourteenKeysInOrder) {
  EnsureBuiltInLanguagePresets();
  // Compared as one string, so a changed order, a lost CRLF or an extra key fails. Adjacent
  // literals join without a break: CompileCommand, RebuildCommand and TestCommand each run over
  // two literals but are one line of the file.
  EXPECT_EQ(PresetFileText("MINGW64", "preset.cfg"),
            "[Preset]\r\n"
            "PresetKey=MINGW64\r\n"
            "DisplayName=MinGW64\r\n"
            "Aliases=MinGW64|MinGW 64|GCC64|MINGW C64\r\n"
            "CompilerExeToken=%MINGW64_GCC%\r\n"
            "CompilerExeFallback=/usr/bin/x86_64-w64-mingw32-gcc\r\n"
            "WorkingDirToken=%PROJECT_DIR%\r\n"
            "WorkingDirFallback=/usr/x86_64-w64-mingw32\r\n"
            "CompileCommand=mkdir -p %PROJECT_BUILD_DIR% && %MINGW64_GCC% %PROJECT_C_SOURCES% -o "
            "%PROJECT_BUILD_DIR%/main64.exe\r\n"
            "RebuildCommand=mkdir -p %PROJECT_BUILD_DIR% && %MINGW64_GCC% %PROJECT_C_SOURCES% -o "
            "%PROJECT_BUILD_DIR%/main64.exe\r\n"
            "CleanCommand=rm -f *.o *.exe\r\n"
            "TestCommand=if [ -f %PROJECT_BUILD_DIR%/main64.exe ]; then %EXE_RUNNER% %PROJECT_BUILD_DIR%/main64.exe "
            "--help; else echo Executable is missing: %PROJECT_BUILD_DIR%/main64.exe >&2; exit 1; fi\r\n"
            "OutputPattern=%PROJECT_BUILD_DIR%/*.exe;%PROJECT_BUILD_DIR%/*.o\r\n"
            "NormalizeSourceCRLFBeforeCompile=No\r\n"
            "LastAssistStamp=\r\n");
  // The "?" default would show up if a key were absent, so the second check proves that an empty
  // CompileCommand is returned as empty and not replaced by the default.
  EXPECT_EQ(PresetValue("GENERIC", "WorkingDirFallback", "?"), AppRoot());
  EXPECT_EQ(PresetValue("GENERIC", "CompileCommand", "?"), "");
}

TEST_F(BuiltInPresetsTest, IdentityAndFlagsOfEveryBuiltInPreset) {
  struct Case {
    const char* key;
    const char* displayName;
    const char* normalize;
    const char* codeContextTitle;
  };
  // Display name and title are separate texts: MINGW32 shows "MinGW32" but is titled "MinGW 32",
  // and QRZB64 carries the PowerBASIC title. The flag is Yes for the two POWERBASIC keys and
  // QRZB64, and No for the other ten.
  const Case cases[] = {
      {"POWERBASIC", "PowerBASIC", "Yes", "# PowerBASIC Code Context"},
      {"POWERBASIC_INLINE_ASM", "PowerBASIC Inline ASM", "Yes", "# PowerBASIC Inline ASM Code Context"},
      {"MINGW32", "MinGW32", "No", "# MinGW 32 Code Context"},
      {"MINGW32_INLINE_ASM", "MinGW32 Inline ASM", "No", "# MinGW 32 Inline ASM Code Context"},
      {"MINGW64", "MinGW64", "No", "# MinGW 64 Code Context"},
      {"QRZB64", "QRZB64", "Yes", "# PowerBASIC Code Context"},
      {"PUREBASICX32", "PureBasic x32", "No", "# PureBasic x32 Code Context"},
      {"PUREBASICX64", "PureBasic x64", "No", "# PureBasic x64 Code Context"},
      {"FREEBASICX32", "FreeBASIC x32", "No", "# FreeBASIC x32 Code Context"},
      {"FREEBASICX64", "FreeBASIC x64", "No", "# FreeBASIC x64 Code Context"},
      {"LAZARUS", "Lazarus", "No", "# Lazarus / Free Pascal Code Context"},
      {"O2BASIC", "O2 Basic", "No", "# O2 Basic / Oxygen Basic Code Context"},
      {"GENERIC", "Generic", "No", "# Generic Code Context"},
  };
  EnsureBuiltInLanguagePresets();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(GetPresetDisplayName(c.key), c.displayName);
    EXPECT_EQ(PresetNormalizesCrlf(c.key), c.normalize);
    EXPECT_EQ(PresetValue(c.key, "WorkingDirToken", ""), "%PROJECT_DIR%");
    // The two defaults differ, so two absent keys give "?" against "!" and fail, where a shared
    // default would compare equal.
    EXPECT_EQ(PresetValue(c.key, "RebuildCommand", "?"), PresetValue(c.key, "CompileCommand", "!"));
    EXPECT_EQ(LineAt(PresetFileText(c.key, "20_Code_Context_Base.md"), 1), c.codeContextTitle);
  }
}

TEST_F(BuiltInPresetsTest, WritePresetConfigNormalisesFlagAliasesAndLineBreaks) {
  struct Case {
    const char* key;
    const char* flag;
    const char* stored;
  };
  // "maybe" and "" are no known flag and give the key's own default: Yes for POWERBASIC and
  // QRZB64, No for LAZARUS. " y " is trimmed and stored as Yes, "0" as No. POWERBASIC and LAZARUS
  // come twice with opposite results, so a write that kept the earlier flag would fail.
  const Case cases[] = {{"POWERBASIC", "maybe", "Yes"}, {"LAZARUS", "maybe", "No"}, {"LAZARUS", " y ", "Yes"},
                        {"POWERBASIC", "0", "No"},      {"QRZB64", "", "Yes"},      {"MY_LANG", "TRUE", "Yes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + c.flag);
    // The arguments are all strings, so the compiler does not catch a shift: aliases are third,
    // the compile command eighth, the flag last. A line break becomes "|" between aliases but a
    // space in the command. Left in, it would start a line "Injected=1" that reads as a key of its
    // own.
    WritePresetConfig(c.key, "Name", "A\r\nB", "", "", "", "", "line one\r\nInjected=1", "", "", "", "", "", c.flag);
    EXPECT_EQ(PresetNormalizesCrlf(c.key), c.stored);
    EXPECT_EQ(PresetAliases(c.key), "A|B");
    EXPECT_EQ(PresetValue(c.key, "CompileCommand", ""), "line one Injected=1");
    EXPECT_EQ(PresetValue(c.key, "Injected", "absent"), "absent");
  }
  // A flag changed by hand to a word the reader does not know reads as the key's default.
  root_.Write("Presets/Languages/POWERBASIC/preset.cfg", "[Preset]\r\nNormalizeSourceCRLFBeforeCompile=maybe\r\n");
  EXPECT_EQ(PresetNormalizesCrlf("POWERBASIC"), "Yes");
}

TEST_F(BuiltInPresetsTest, DefaultNormalizeCrlfComparesTheTextItself) {
  EXPECT_EQ(DefaultNormalizeCrlf(" powerbasic_inline_asm "), "Yes");
  // Case and outer blanks are ignored, but nothing else is resolved: with blanks where the key has
  // underscores the display name misses, although the preset of that name stores Yes.
  EXPECT_EQ(DefaultNormalizeCrlf("PowerBASIC Inline ASM"), "No");
  EXPECT_EQ(DefaultNormalizeCrlf("qrzb64"), "Yes");
  EXPECT_EQ(DefaultNormalizeCrlf("MINGW64"), "No");
}

TEST(PresetDocumentsTest, DocumentsFollowTheKeyGroups) {
  EXPECT_EQ(DefaultDoRules("mingw64"),
            "# Default Do\r\n\r\n- Keep compile commands reproducible.\r\n"
            "- Keep headers and source responsibilities explicit.\r\n");
  EXPECT_EQ(DefaultDoNotRules("QRZB64"),
            "# Default Do Not\r\n\r\n- Do not use forward declares.\r\n"
            "- Do not use DECLARE for SLL calls or forward declarations.\r\n"
            "- Do not add implementation bodies before structural approval.\r\n");
  EXPECT_EQ(DefaultCompilerNotes("MINGW32"),
            "# Compiler And Runtime Notes\r\n\r\n- Use the 32-bit MinGW GCC toolchain for this preset.\r\n");
  EXPECT_EQ(DefaultPromptNotes("PUREBASICX64"),
            "# AI Compile/Fix/Test Notes\r\n\r\n"
            "- Compile with pbcompiler.exe and inspect the compiler output after each fix.\r\n"
            "- Keep procedures and modules small while resolving errors.\r\n");
  // A key outside every group gets the "other" texts, also where its name resembles a built-in key.
  EXPECT_EQ(DefaultDoRules("MINGW64_INLINE_ASM"), "# Default Do\r\n\r\n- Keep interfaces explicit.\r\n");
  // The groups differ from one document to the next: POWERBASIC_INLINE_ASM is a built-in key, yet
  // here it gets the text for other keys and not the rules that QRZB64 gets.
  EXPECT_EQ(DefaultDoNotRules("POWERBASIC_INLINE_ASM"),
            "# Default Do Not\r\n\r\n- Do not hide rules only in prompts.\r\n");
  EXPECT_EQ(DefaultStubSyntaxContext("MINGW64_INLINE_ASM"), DefaultStubSyntaxContext("COBOL"));
  EXPECT_EQ(DefaultCompletionSyntaxContext("MINGW64_INLINE_ASM"), DefaultCompletionSyntaxContext("COBOL"));
  // The syntax lookup is looser than DefaultNormalizeCrlf: free text such as "PowerBASIC 11 Kyv"
  // still finds the POWERBASIC document.
  EXPECT_EQ(DefaultStubSyntaxContext("PowerBASIC 11 Kyv"), DefaultStubSyntaxContext("POWERBASIC"));
  EXPECT_EQ(DefaultCompletionSyntaxContext("MINGW32_INLINE_ASM"), DefaultCompletionSyntaxContext("MINGW64"));
  EXPECT_EQ(DefaultCompletionSyntaxContext("LAZARUS"),
            "# Part II - Completion Syntax Context\r\n\r\nUse Pascal syntax. Preserve unit interface/implementation "
            "sections. Declare local variables in `var` blocks and keep procedure bodies focused.\r\n");
}

TEST(PresetDocumentsTest, SyntaxContextsHoldTheirShapes) {
  const std::string pb = DefaultCompletionSyntaxContext("POWERBASIC");
  int bullets = 0;
  for (const std::string& line : SplitLines(pb)) bullets += line.rfind("- ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(bullets, 20);
  EXPECT_NE(pb.find("```powerbasic\r\nLOCAL V_SUM AS LONG\r\nV_SUM = 5 + 9 + 11 + 17\r\n```"), std::string::npos);

  for (const char* key : {"POWERBASIC", "MINGW64", "LAZARUS", "PUREBASICX32", "GENERIC"}) {
    SCOPED_TRACE(key);
    const std::string stub = DefaultStubSyntaxContext(key);
    EXPECT_EQ(LineAt(stub, 1), "# Part I - Stub Syntax Context");
    // Every sample is a contract line of four fields: name, size class, purpose, contract sentence.
    const size_t start = stub.find("`ValidateInput");
    ASSERT_NE(start, std::string::npos);
    // Cuts out the text between the backticks. With the opening one at 10 and the closing one at
    // 50, it takes 39 characters from 11 on, up to 49. The assertion above has to come first: npos
    // + 1 wraps to 0 and would cut from the start of the document.
    const std::string sample = stub.substr(start + 1, stub.find('`', start + 1) - start - 1);
    EXPECT_EQ(SplitFields(sample, '|').size(), 4u) << sample;
  }
}

TEST(PresetDocumentsTest, EveryCodeContextVariantHasSixSectionsInOrder) {
  const CodeContextVariant variants[] = {
      CodeContextVariant::PowerBasic, CodeContextVariant::PowerBasicInlineAsm, CodeContextVariant::MinGW,
      CodeContextVariant::MinGWInlineAsm, CodeContextVariant::PureBasic, CodeContextVariant::FreeBasic,
      CodeContextVariant::Lazarus, CodeContextVariant::O2Basic, CodeContextVariant::Generic};
  const std::vector<std::string> headings = {"## Allowed Constructs",    "## Forbidden Constructs",
                                             "## Interface Rules",       "## File Structure Rules",
                                             "## Naming Hints",          "## Compiler And Runtime Notes"};
  for (CodeContextVariant variant : variants) {
    const std::string text = DefaultCodeContextBase(variant, "x64");
    SCOPED_TRACE(LineAt(text, 1));
    std::vector<std::string> lines = SplitLines(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "");
    std::vector<std::string> seen;
    for (size_t i = 2; i < lines.size(); ++i) {
      if (lines[i].rfind("## ", 0) != 0) continue;
      seen.push_back(lines[i]);
      EXPECT_EQ(lines[i + 1].rfind("- ", 0), 0u) << lines[i];  // at least one bullet
    }
    EXPECT_EQ(seen, headings);
    // Four characters are two CRLFs: the last bullet is followed by a blank line, so a text
    // appended after it starts a new paragraph.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  }
  EXPECT_NE(DefaultCodeContextBase(CodeContextVariant::PureBasic, "x32").find("- This preset targets PureBasic x32."),
            std::string::npos);
  EXPECT_EQ(LineAt(DefaultCodeContextBase(CodeContextVariant::Generic, "My Lang"), 1), "# My Lang Code Context");
}

}  // namespace
}  // namespace velmaris
