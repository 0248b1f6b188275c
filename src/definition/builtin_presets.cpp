/*
 * Holds the built-in compiler presets as a constant table and seeds them to disk, one folder per
 * preset with a preset.cfg and seven text documents. EnsureBuiltInLanguagePresets walks the table
 * and passes each row to EnsureLanguagePresetFiles, which writes only files that are missing or
 * empty, so later edits by the user stay. WritePresetConfig is the one place here that lays out
 * preset.cfg, and it overwrites whatever is there. The commands are shell templates whose tokens
 * are filled in elsewhere. The remaining functions give the command and folder for running built
 * programs and decide whether a preset's sources get CRLF line ends before compiling.
 */
#include "definition/builtin_presets.h"

#include "definition/preset_store.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/confinement/exe_runner.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

// The rows below fill these fields by position, so a new field or a changed order means changing
// each row. Aliases are parted by "|", output patterns by ";". An empty compilerExeFallback means
// that no default path is known. Since existing preset.cfg files are not rewritten by seeding, a
// changed row reaches only presets whose file is absent or empty.
struct BuiltInPreset {
  std::string_view key;
  std::string_view displayName;
  std::string_view aliases;
  std::string_view compilerExeToken;
  std::string_view compilerExeFallback;
  std::string_view workingDirFallback;  // empty for GENERIC: the application root at seeding time
  std::string_view compileCommand;      // also the rebuild command
  std::string_view cleanCommand;
  std::string_view testCommand;
  std::string_view outputPattern;
  CodeContextVariant variant;
  std::string_view variantParameter;
};

// Shared by all built-in presets as their working directory token; only the fallback folder
// differs from row to row.
constexpr std::string_view kWorkingDirToken = "%PROJECT_DIR%";

// Command templates for /bin/sh. Each token is replaced by its value quoted for the shell, so a token is never
// written inside quotes here; a token directly followed by more path text stays one shell word.
constexpr std::string_view kPowerBasicCompile =
    "mkdir -p %PROJECT_BUILD_DIR% && %PBWIN_EXE% /L /Q /I%PROJECT_SOURCE_DIR% %PROJECT_MAIN%";
// The wildcards stand outside the quoted token value, so the shell still expands them. With -f, a
// pattern that matches nothing is no error, and cleaning an already clean folder succeeds.
constexpr std::string_view kPowerBasicClean =
    "rm -f %PROJECT_SOURCE_DIR%/*.exe %PROJECT_SOURCE_DIR%/*.dll %PROJECT_SOURCE_DIR%/*.log";
// An if without an else ends with status 0 when its condition is false, so a missing log counts as
// a passed test with no output. The tests that start a program exit with 1 when their file is
// missing.
constexpr std::string_view kPowerBasicTest =
    "if [ -f %PROJECT_SOURCE_DIR%/00_PBMAIN.log ]; then cat %PROJECT_SOURCE_DIR%/00_PBMAIN.log; fi";
constexpr std::string_view kPowerBasicOutput =
    "%PROJECT_SOURCE_DIR%/*.exe;%PROJECT_SOURCE_DIR%/*.dll;%PROJECT_SOURCE_DIR%/*.log";

// The && keeps the compiler from starting when the build folder could not be made; mkdir -p also
// succeeds when the folder is already there. The output name main32.exe must agree with
// kMinGW32Test.
constexpr std::string_view kMinGW32Compile =
    "mkdir -p %PROJECT_BUILD_DIR% && %MINGW32_GCC% %PROJECT_C_SOURCES% -o %PROJECT_BUILD_DIR%/main32.exe";
// The test's status is that of the program run with --help. A missing program is reported on the
// error stream with exit status 1, so a build that produced nothing cannot pass as a good test.
constexpr std::string_view kMinGW32Test =
    "if [ -f %PROJECT_BUILD_DIR%/main32.exe ]; then %EXE_RUNNER% %PROJECT_BUILD_DIR%/main32.exe --help; else echo Executable is missing: %PROJECT_BUILD_DIR%/main32.exe >&2; exit 1; fi";
constexpr std::string_view kMinGW64Compile =
    "mkdir -p %PROJECT_BUILD_DIR% && %MINGW64_GCC% %PROJECT_C_SOURCES% -o %PROJECT_BUILD_DIR%/main64.exe";
constexpr std::string_view kMinGW64Test =
    "if [ -f %PROJECT_BUILD_DIR%/main64.exe ]; then %EXE_RUNNER% %PROJECT_BUILD_DIR%/main64.exe --help; else echo Executable is missing: %PROJECT_BUILD_DIR%/main64.exe >&2; exit 1; fi";
constexpr std::string_view kMinGWClean = "rm -f *.o *.exe";
constexpr std::string_view kMinGWOutput = "%PROJECT_BUILD_DIR%/*.exe;%PROJECT_BUILD_DIR%/*.o";

// The two literals join into one command, so the blank before the first closing quote is what
// parts the output path from -I. Main64.exe is written with a capital M here and in kQrzTest; on a
// case-sensitive file system it is a different file from the main64.exe of the MinGW commands.
constexpr std::string_view kQrzCompile =
    "mkdir -p %PROJECT_BUILD_DIR% && %QRZB64_COMPILER% %PROJECT_MAIN% -o %PROJECT_BUILD_DIR%/Main64.exe "
    "-I %VELMARIS_ROOT%/TargetProjects/Testing/Include";
constexpr std::string_view kQrzClean =
    "rm -f %PROJECT_BUILD_DIR%/*.exe %PROJECT_BUILD_DIR%/*.obj %PROJECT_BUILD_DIR%/*.log";
constexpr std::string_view kQrzTest =
    "if [ -f %PROJECT_BUILD_DIR%/Main64.exe ]; then %EXE_RUNNER% %PROJECT_BUILD_DIR%/Main64.exe; else echo Executable is missing: %PROJECT_BUILD_DIR%/Main64.exe >&2; exit 1; fi";
constexpr std::string_view kQrzOutput = "%PROJECT_BUILD_DIR%/*.exe;%PROJECT_BUILD_DIR%/*.obj;%PROJECT_BUILD_DIR%/*.log";

// The source is the fixed name Main.pb in the source folder, not %PROJECT_MAIN%, so a project
// using this preset needs its entry file under that name. The other PureBasic and FreeBASIC
// commands follow the same pattern.
constexpr std::string_view kPureBasic32Compile =
    "mkdir -p %PROJECT_BUILD_DIR% && %PUREBASICX32_COMPILER% %PROJECT_SOURCE_DIR%/Main.pb "
    "/OUTPUT %PROJECT_BUILD_DIR%/Main32.exe";
constexpr std::string_view kPureBasic64Compile =
    "mkdir -p %PROJECT_BUILD_DIR% && %PUREBASICX64_COMPILER% %PROJECT_SOURCE_DIR%/Main.pb "
    "/OUTPUT %PROJECT_BUILD_DIR%/Main64.exe";
constexpr std::string_view kFreeBasic32Compile =
    "mkdir -p %PROJECT_BUILD_DIR% && %FREEBASICX32_COMPILER% %PROJECT_SOURCE_DIR%/Main.bas "
    "-x %PROJECT_BUILD_DIR%/Main32.exe";
constexpr std::string_view kFreeBasic64Compile =
    "mkdir -p %PROJECT_BUILD_DIR% && %FREEBASICX64_COMPILER% %PROJECT_SOURCE_DIR%/Main.bas "
    "-x %PROJECT_BUILD_DIR%/Main64.exe";
// Shared by the 32-bit PureBasic and FreeBASIC presets, which works because both compile commands
// write Main32.exe into the build folder. kMain64Test does the same for the 64-bit pair; renaming
// an output means changing the compile commands and the test together.
constexpr std::string_view kMain32Test =
    "if [ -f %PROJECT_BUILD_DIR%/Main32.exe ]; then %EXE_RUNNER% %PROJECT_BUILD_DIR%/Main32.exe; else echo Executable is missing: %PROJECT_BUILD_DIR%/Main32.exe >&2; exit 1; fi";
constexpr std::string_view kMain64Test =
    "if [ -f %PROJECT_BUILD_DIR%/Main64.exe ]; then %EXE_RUNNER% %PROJECT_BUILD_DIR%/Main64.exe; else echo Executable is missing: %PROJECT_BUILD_DIR%/Main64.exe >&2; exit 1; fi";
// The path is relative, so this acts on the Build folder below whatever directory the command is
// run in. The presets set %PROJECT_DIR% as their working directory token.
constexpr std::string_view kBuildExeDllClean = "rm -f Build/*.exe Build/*.dll";
constexpr std::string_view kExeDllOutput = "%PROJECT_BUILD_DIR%/*.exe;%PROJECT_BUILD_DIR%/*.dll";
constexpr std::string_view kFreeBasicClean = "rm -f Build/*.exe *.o";
constexpr std::string_view kFreeBasicOutput = "%PROJECT_BUILD_DIR%/*.exe;*.o";

// Lazarus builds native Linux programs through lazbuild; the program is named after the project file.
constexpr std::string_view kLazarusCompile = "%LAZARUS_BUILD% %PROJECT_SOURCE_DIR%/Main.lpi";
constexpr std::string_view kLazarusClean = "rm -f Build/Main Build/*.so";
// Main is a native program and is started directly, without the %EXE_RUNNER% that the .exe tests
// need.
constexpr std::string_view kLazarusTest = "if [ -f %PROJECT_BUILD_DIR%/Main ]; then %PROJECT_BUILD_DIR%/Main; else echo Executable is missing: %PROJECT_BUILD_DIR%/Main >&2; exit 1; fi";
constexpr std::string_view kLazarusOutput = "%PROJECT_BUILD_DIR%/Main;%PROJECT_BUILD_DIR%/*.so";

constexpr std::string_view kO2Compile =
    "mkdir -p %PROJECT_BUILD_DIR% && %O2BASIC_COMPILER% %PROJECT_SOURCE_DIR%/Main.o2b";
constexpr std::string_view kMainExeTest =
    "if [ -f %PROJECT_BUILD_DIR%/Main.exe ]; then %EXE_RUNNER% %PROJECT_BUILD_DIR%/Main.exe; else echo Executable is missing: %PROJECT_BUILD_DIR%/Main.exe >&2; exit 1; fi";

// Tool chains without a Linux package leave the compiler path empty: the user sets it on the Language Presets page.
constexpr BuiltInPreset kBuiltInPresets[] = {
    {"POWERBASIC", "PowerBASIC", "PowerBASIC|PowerBasic|PB|PBWIN|PBWin32", "%PBWIN_EXE%", "", "",
     kPowerBasicCompile, kPowerBasicClean, kPowerBasicTest, kPowerBasicOutput, CodeContextVariant::PowerBasic, ""},
    {"POWERBASIC_INLINE_ASM", "PowerBASIC Inline ASM",
     "PowerBASIC Inline ASM|PB Inline ASM|PowerBasic Inline ASM|PB ASM|PB Inline Assembly", "%PBWIN_EXE%", "", "",
     kPowerBasicCompile, kPowerBasicClean, kPowerBasicTest, kPowerBasicOutput,
     CodeContextVariant::PowerBasicInlineAsm, ""},
    {"MINGW32", "MinGW32", "MinGW32|MinGW 32|GCC32|MINGW C32", "%MINGW32_GCC%", "/usr/bin/i686-w64-mingw32-gcc",
     "/usr/i686-w64-mingw32", kMinGW32Compile, kMinGWClean, kMinGW32Test, kMinGWOutput, CodeContextVariant::MinGW,
     "32"},
    {"MINGW32_INLINE_ASM", "MinGW32 Inline ASM", "MinGW32 Inline ASM|MinGW 32 Inline ASM|GCC32 Inline ASM|MINGW32 ASM",
     "%MINGW32_GCC%", "/usr/bin/i686-w64-mingw32-gcc", "/usr/i686-w64-mingw32", kMinGW32Compile, kMinGWClean,
     kMinGW32Test, kMinGWOutput, CodeContextVariant::MinGWInlineAsm, "32"},
    {"MINGW64", "MinGW64", "MinGW64|MinGW 64|GCC64|MINGW C64", "%MINGW64_GCC%", "/usr/bin/x86_64-w64-mingw32-gcc",
     "/usr/x86_64-w64-mingw32", kMinGW64Compile, kMinGWClean, kMinGW64Test, kMinGWOutput, CodeContextVariant::MinGW,
     "64"},
    {"QRZB64", "QRZB64", "QRZB64|QRZ64|QRZ Basic 64|QRZ X64|PowerBASIC Compatible x64", "%QRZB64_COMPILER%",
     "%VELMARIS_ROOT%/TargetProjects/Testing/QRZB64.exe", "%VELMARIS_ROOT%/TargetProjects/Testing", kQrzCompile,
     kQrzClean, kQrzTest, kQrzOutput, CodeContextVariant::PowerBasic, ""},
    {"PUREBASICX32", "PureBasic x32", "PureBasic x32|PureBasicX32|PureBasic32|PB x86|PB32", "%PUREBASICX32_COMPILER%",
     "", "", kPureBasic32Compile, kBuildExeDllClean, kMain32Test, kExeDllOutput, CodeContextVariant::PureBasic,
     "x32"},
    {"PUREBASICX64", "PureBasic x64", "PureBasic x64|PureBasicX64|PureBasic64|PB x64|PB64", "%PUREBASICX64_COMPILER%",
     "", "", kPureBasic64Compile, kBuildExeDllClean, kMain64Test, kExeDllOutput, CodeContextVariant::PureBasic,
     "x64"},
    {"FREEBASICX32", "FreeBASIC x32", "FreeBASIC x32|FreeBasicX32|FB32|FreeBASIC32", "%FREEBASICX32_COMPILER%", "", "",
     kFreeBasic32Compile, kFreeBasicClean, kMain32Test, kFreeBasicOutput, CodeContextVariant::FreeBasic, "x32"},
    {"FREEBASICX64", "FreeBASIC x64", "FreeBASIC x64|FreeBasicX64|FB64|FreeBASIC64", "%FREEBASICX64_COMPILER%", "", "",
     kFreeBasic64Compile, kFreeBasicClean, kMain64Test, kFreeBasicOutput, CodeContextVariant::FreeBasic, "x64"},
    {"LAZARUS", "Lazarus", "Lazarus|Free Pascal|FPC Lazarus|LCL", "%LAZARUS_BUILD%", "/usr/bin/lazbuild",
     "/usr/lib/lazarus", kLazarusCompile, kLazarusClean, kLazarusTest, kLazarusOutput, CodeContextVariant::Lazarus,
     ""},
    {"O2BASIC", "O2 Basic", "O2 Basic|Oxygen Basic|O2Basic|OxygenBasic", "%O2BASIC_COMPILER%", "", "", kO2Compile,
     kBuildExeDllClean, kMainExeTest, kExeDllOutput, CodeContextVariant::O2Basic, ""},
    {"GENERIC", "Generic", "Generic", "%COMPILER_EXE%", "", "", "", "", "", "", CodeContextVariant::Generic,
     "Generic"},
};

/// "Yes", "No", or empty when the word is neither.
std::string YesNoWord(std::string_view text) {
  // Three outcomes let callers tell a clear "No" from a word that says nothing: " true " gives
  // "Yes", "0" gives "No", and "maybe" gives the empty text, upon which both callers use the
  // preset's default.
  const std::string word = UpperTrim(text);
  if (word == "YES" || word == "Y" || word == "TRUE" || word == "1") return "Yes";
  if (word == "NO" || word == "N" || word == "FALSE" || word == "0") return "No";
  return {};
}

/// preset.cfg holds one line per key: line breaks inside a value would start new keys, so they become blanks.
std::string SingleLine(std::string_view value) {
  std::string line;
  line.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // The CR of a CRLF pair is dropped and its LF then becomes the blank, so "a\r\nb" turns into
    // "a b" with one blank and not two. A lone CR or LF also becomes one blank.
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;
    line += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return line;
}

/// True when a seeded file must be written: it is missing or empty (a write cut short by a kill leaves an empty
/// file, which would otherwise stay empty for good). Its size tells; every start checks all preset files, so none
/// is opened for this.
bool IsMissingOrEmpty(const std::string& path) {
  FileStamp stamp;
  // A stamp that cannot be had counts as a missing file. A document the user has emptied is filled
  // with its default text again by the next seeding.
  return !GetFileStamp(path, stamp) || stamp.size == 0;
}

/// Writes the default text, made only when it is needed; false when that write failed.
template <typename MakeText>
bool WriteIfMissing(const std::string& path, MakeText makeText) {
  // The left side settles the matter for a file that has content, so makeText is not called then
  // and the result is true.
  return !IsMissingOrEmpty(path) || WriteTextFileAtomic(path, makeText());
}

}  // namespace

// Only joins the path; the folder is not created here.
std::string ExeRunnerPrefixFolder() { return JoinPath(AppRoot(), "Build/WinePrefix"); }

// Generated programs run through the exe runner's helper program beside this one (`velmaris-probe run-exe`), which
// runs them in the sandbox under the root's Wine server, in the program's own folder.
std::string ExeRunnerCommand() { return ShellQuote(JoinPath(ExecutableFolder(), "velmaris-probe")) + " run-exe"; }

// The comparison is for the whole word after UpperTrim, so another key that merely begins with one
// of these gets "No".
std::string DefaultNormalizeCrlf(std::string_view key) {
  const std::string word = UpperTrim(key);
  return (word == "POWERBASIC" || word == "QRZB64" || word == "POWERBASIC_INLINE_ASM") ? "Yes" : "No";
}

// The preset's default is used twice: as the value for a missing key, and again when the stored
// word is neither a yes nor a no. The result is therefore always "Yes" or "No".
std::string PresetNormalizesCrlf(std::string_view key) {
  const std::string fallback = DefaultNormalizeCrlf(key);
  const std::string flag = YesNoWord(PresetValue(key, "NormalizeSourceCRLFBeforeCompile", fallback));
  return flag.empty() ? fallback : flag;
}

// Writes the whole file anew from the arguments, so a caller changing one value has to pass all
// the others as well. An empty or unreadable normalizeCrlf falls back to the key's default. The
// result is that of the file write.
bool WritePresetConfig(std::string_view key, std::string_view displayName, std::string_view aliases,
                       std::string_view compilerExeToken, std::string_view compilerExeFallback,
                       std::string_view workingDirToken, std::string_view workingDirFallback,
                       std::string_view compileCommand, std::string_view rebuildCommand, std::string_view cleanCommand,
                       std::string_view testCommand, std::string_view outputPattern, std::string_view lastAssistStamp,
                       std::string_view normalizeCrlf) {
  std::string flag = YesNoWord(normalizeCrlf);
  if (flag.empty()) flag = DefaultNormalizeCrlf(key);
  // The aliases may come one per line: CRLF is turned into "|" before SingleLine would make it a
  // blank, so "PB\r\nPBWIN" is stored as "PB|PBWIN". A bare LF is not treated as a separator and
  // ends up as a blank.
  const std::pair<std::string_view, std::string> lines[] = {
      {"PresetKey=", PresetFolderKey(key)},
      {"DisplayName=", SingleLine(displayName)},
      {"Aliases=", SingleLine(ReplaceAll(std::string(aliases), "\r\n", "|"))},
      {"CompilerExeToken=", SingleLine(compilerExeToken)},
      {"CompilerExeFallback=", SingleLine(compilerExeFallback)},
      {"WorkingDirToken=", SingleLine(workingDirToken)},
      {"WorkingDirFallback=", SingleLine(workingDirFallback)},
      {"CompileCommand=", SingleLine(compileCommand)},
      {"RebuildCommand=", SingleLine(rebuildCommand)},
      {"CleanCommand=", SingleLine(cleanCommand)},
      {"TestCommand=", SingleLine(testCommand)},
      {"OutputPattern=", SingleLine(outputPattern)},
      {"NormalizeSourceCRLFBeforeCompile=", flag},
      {"LastAssistStamp=", SingleLine(lastAssistStamp)},
  };
  std::string text = "[Preset]\r\n";
  for (const auto& [name, value] : lines) {
    text += name;
    text += value;
    text += "\r\n";
  }
  // Repeated here although the seeding makes the folder too, because this function can also be
  // called on its own.
  MakeFolderTree(PresetFolder(key));
  return WriteTextFileAtomic(PresetConfigPath(key), text);
}

// Seeds one preset. The config is written with an empty assist stamp and an empty CRLF word, and
// WritePresetConfig turns the latter into the key's default. True means that each file was already
// filled or has now been written.
bool EnsureLanguagePresetFiles(std::string_view key, std::string_view displayName, std::string_view aliases,
                               std::string_view compilerExeToken, std::string_view compilerExeFallback,
                               std::string_view workingDirToken, std::string_view workingDirFallback,
                               std::string_view compileCommand, std::string_view rebuildCommand,
                               std::string_view cleanCommand, std::string_view testCommand,
                               std::string_view outputPattern, std::string_view codeContextBase) {
  MakeFolderTree(PresetFolder(key));
  bool written = true;
  if (IsMissingOrEmpty(PresetConfigPath(key))) {
    written = WritePresetConfig(key, displayName, aliases, compilerExeToken, compilerExeFallback, workingDirToken,
                                workingDirFallback, compileCommand, rebuildCommand, cleanCommand, testCommand,
                                outputPattern, "", "");
  }
  // Every document is tried even after a failure: each one written is one less to seed on the next start.
  written = WriteIfMissing(PresetDoPath(key), [&] { return DefaultDoRules(key); }) && written;
  // The call stands left of && on purpose: with written first, an earlier failure would skip this
  // file and those after it.
  written = WriteIfMissing(PresetDoNotPath(key), [&] { return DefaultDoNotRules(key); }) && written;
  written = WriteIfMissing(PresetCodeContextBasePath(key), [&] { return std::string(codeContextBase); }) && written;
  written = WriteIfMissing(PresetCompilerNotesPath(key), [&] { return DefaultCompilerNotes(key); }) && written;
  written = WriteIfMissing(PresetPromptNotesPath(key), [&] { return DefaultPromptNotes(key); }) && written;
  written = WriteIfMissing(PresetStubSyntaxPath(key), [&] { return DefaultStubSyntaxContext(key); }) && written;
  written =
      WriteIfMissing(PresetCompletionSyntaxPath(key), [&] { return DefaultCompletionSyntaxContext(key); }) && written;
  return written;
}

// Can be run at each start, since filled files are left as they are. One failed preset makes the
// result false but does not stop the others.
bool EnsureBuiltInLanguagePresets() {
  MakeFolderTree(LanguagePresetsRoot());
  bool written = true;
  for (const BuiltInPreset& preset : kBuiltInPresets) {
    // The application root is known only at run time and cannot stand in the constant table, so
    // GENERIC gets it here; the other rows use their own text, which may be empty.
    const std::string workingDirFallback =
        preset.key == "GENERIC" ? AppRoot() : std::string(preset.workingDirFallback);
    // &= evaluates the call whatever written holds, so later presets are still seeded after a
    // failure. The compile command is passed twice, the second time as the rebuild command. The
    // code context text is built on each call, even if its file exists, unlike the documents made
    // by lambdas.
    written &= EnsureLanguagePresetFiles(preset.key, preset.displayName, preset.aliases, preset.compilerExeToken,
                              preset.compilerExeFallback, kWorkingDirToken, workingDirFallback, preset.compileCommand,
                              preset.compileCommand, preset.cleanCommand, preset.testCommand, preset.outputPattern,
                              DefaultCodeContextBase(preset.variant, preset.variantParameter));
  }
  return written;
}

}  // namespace velmaris
