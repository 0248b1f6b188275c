/*
 * Turns the many spellings of a language or preset into one preset key, display name and source
 * family, and reads and writes the profile that stores the choice. The readers start from the
 * profile, fall back to the languages list and end at PowerBASIC, so the active language and
 * preset are never empty. The preset key decides the source family, and the family decides the
 * source file names. No result is kept here between calls: each question about the open project
 * goes back to its profile through the current project state.
 */
#include "foundation/project_profile.h"

#include <array>
#include <initializer_list>

#include "foundation/config_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// One row per preset. The words are compared with upper-cased input, so they must be written in
// upper case, and familyC selects the C file names instead of the PB ones.
struct PresetWords {
  std::string_view key;
  std::string_view words;  // accepted words separated by "|"
  std::string_view displayName;
  bool familyC;
};

// Each key also stands among its own words, so a key that was normalized and stored in the profile
// is found again when it is read. GENERIC has an empty display name, which the language readers
// take as no language found.
constexpr std::array<PresetWords, 14> kPresets{{
    {"POWERBASIC", "POWERBASIC|PB|PBWIN|PBWIN32|POWERBASIC11|POWERBASIC11KYV", "PowerBASIC", false},
    {"POWERBASIC_INLINE_ASM", "POWERBASICINLINEASM|POWERBASIC_INLINE_ASM|PBINLINEASM|PBASM", "PowerBASIC Inline ASM",
     false},
    {"MINGW32", "MINGW32|MINGW32BIT|MINGWC32|GCC32", "MinGW32", true},
    {"MINGW32_INLINE_ASM", "MINGW32INLINEASM|MINGW32_INLINE_ASM|GCC32INLINEASM|MINGW32ASM", "MinGW32 Inline ASM",
     true},
    {"MINGW64", "MINGW64|MINGW64BIT|MINGWC64|GCC64", "MinGW64", true},
    {"MINGW64_INLINE_ASM", "MINGW64INLINEASM|MINGW64_INLINE_ASM|GCC64INLINEASM|MINGW64ASM", "MinGW64 Inline ASM",
     true},
    {"PUREBASICX32", "PUREBASICX32|PUREBASIC32|PUREBASICX86", "PureBasicX32", false},
    {"PUREBASICX64", "PUREBASICX64|PUREBASIC64", "PureBasicX64", false},
    {"QRZB64", "QRZB64|QRZ64|QRZBASIC64|QRZX64", "QRZB64", false},
    {"FREEBASICX32", "FREEBASICX32|FREEBASIC32", "FreeBASICX32", false},
    {"FREEBASICX64", "FREEBASICX64|FREEBASIC64", "FreeBASICX64", false},
    {"LAZARUS", "LAZARUS|FREEPASCAL|FPC", "Lazarus", false},
    {"O2BASIC", "O2BASIC|OXYGEN|OXYGENBASIC", "O2Basic", false},
    {"GENERIC", "GENERIC", "", false},
}};

/// Exact spellings of inline-assembly names that no preset word covers.
struct ExactName {
  std::string_view word;
  std::string_view name;
};
// These must be tested before the containment table: "POWERBASICINLINEASSEMBLY" does not contain
// "POWERBASICINLINEASM" but does contain "POWERBASIC", and would come out as plain PowerBASIC.
constexpr std::array<ExactName, 3> kExactNames{{
    {"POWERBASICINLINEASSEMBLY", "PowerBASIC Inline ASM"},
    {"MINGW32INLINEASSEMBLY", "MinGW32 Inline ASM"},
    {"MINGW64INLINEASSEMBLY", "MinGW64 Inline ASM"},
}};

/// Containment tests, in order: the first whose texts occur in the word gives the name.
struct ContainedName {
  std::string_view texts;  // separated by "|"
  std::string_view name;
};
// The inline-assembly rows have to stay above the plain ones, because a word such as
// "XMINGW32INLINEASM" contains "MINGW32" as well and the first hit wins. Short words such as "PB"
// and "FPC" are left to the exact match, as they could occur inside unrelated text.
constexpr std::array<ContainedName, 13> kContainedNames{{
    {"POWERBASICINLINEASM|PBINLINEASM", "PowerBASIC Inline ASM"},
    {"MINGW32INLINEASM|GCC32INLINEASM", "MinGW32 Inline ASM"},
    {"MINGW64INLINEASM|GCC64INLINEASM", "MinGW64 Inline ASM"},
    {"POWERBASIC|PBWIN", "PowerBASIC"},
    {"MINGW32|GCC32", "MinGW32"},
    {"MINGW64|GCC64", "MinGW64"},
    {"PUREBASICX32|PUREBASIC32", "PureBasicX32"},
    {"PUREBASICX64|PUREBASIC64", "PureBasicX64"},
    {"QRZB64|QRZ64|QRZBASIC64|QRZX64", "QRZB64"},
    {"FREEBASICX32|FREEBASIC32", "FreeBASICX32"},
    {"FREEBASICX64|FREEBASIC64", "FreeBASICX64"},
    {"LAZARUS|FREEPASCAL", "Lazarus"},
    {"O2BASIC|OXYGENBASIC", "O2Basic"},
}};

// The source file that holds a kind of structure entry, by family. A kind without a row gets the
// infrastructure file in StructureKindSourceFile.
struct FamilyFiles {
  std::string_view kind;
  std::string_view pb;
  std::string_view c;
};
constexpr std::array<FamilyFiles, 4> kKindFiles{{
    {"FEATURE", "10_Features.inc", "features.c"},
    {"COMMAND", "20_Commands.inc", "commands.c"},
    {"FLOW", "30_Flow.inc", "flow.c"},
    {"SUBSYSTEM", "40_Subsystems.inc", "subsystems.c"},
}};

/// True when `word` equals one of the "|"-separated entries of `list` (exact) or, with `contained`, when it
/// contains one of them.
bool MatchesListEntry(std::string_view word, std::string_view list, bool contained) {
  // Entries are compared as they stand between the bars, without trimming. A list must have no
  // empty entry, for instance from a trailing "|": with `contained`, an empty text is found in
  // every word and the row would match anything.
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find('|', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view entry = list.substr(start, end - start);
    if (contained ? word.find(entry) != std::string_view::npos : word == entry) return true;
    start = end + 1;
  }
  return false;
}

// Gives a pointer into the constant table, valid for the whole run, or nullptr for an unknown
// word. The word has to equal an entry in full: "gcc64" finds MINGW64, "gcc64 v2" finds nothing.
const PresetWords* FindPreset(std::string_view word) {
  const std::string upper = UpperTrim(word);
  for (const PresetWords& p : kPresets) {
    if (MatchesListEntry(upper, p.words, false)) return &p;
  }
  return nullptr;
}

// Each call works the family out again through ProjectPresetKey, so a changed profile shows in the
// next file name that is asked for.
bool IsFamilyC() { return ActiveSourceFamily() == "C"; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string NormalizePresetKey(std::string_view word) {
  const PresetWords* p = FindPreset(word);
  return p ? std::string(p->key) : std::string();
}

std::string PresetKeyOfLanguage(std::string_view word) { return NormalizePresetKey(word); }

std::string PresetDisplayName(std::string_view word) {
  const PresetWords* p = FindPreset(word);
  return p ? std::string(p->displayName) : std::string();
}

std::string CanonicalLanguageName(std::string_view word) {
  // A preset hit ends the search even when its display name is empty, so "GENERIC" gives an empty
  // name and never reaches the looser tables.
  if (const PresetWords* p = FindPreset(word)) return std::string(p->displayName);
  const std::string upper = UpperTrim(word);
  for (const ExactName& e : kExactNames) {
    if (upper == e.word) return std::string(e.name);
  }
  for (const ContainedName& c : kContainedNames) {
    if (MatchesListEntry(upper, c.texts, true)) return std::string(c.name);
  }
  return {};
}

std::string SourceFamilyOfPreset(std::string_view word) {
  const PresetWords* p = FindPreset(word);
  // An unknown word and the presets not marked as C share the family "PB", so there is always a
  // family to choose file names by.
  return p && p->familyC ? "C" : "PB";
}

std::string ProjectProfileValue(std::string_view workspaceFolder, std::string_view key, std::string_view defaultValue) {
  const std::string path = ProjectProfilePathOf(workspaceFolder);
  // A blank workspace and a missing profile both give the default, so callers need no test of
  // their own for a project without a profile.
  if (path.empty() || !FileExists(path)) return std::string(defaultValue);
  return IniRead(path, "ProjectProfile", key, defaultValue);
}

// The profile's entry comes first, then the first line of the languages list that names a known
// language, then PowerBASIC. Unknown entries are passed over rather than reported.
std::string ProjectPrimaryLanguage() {
  const std::string workspace = CurrentProject().ProjectFolder.str();
  std::string name = CanonicalLanguageName(ProjectProfileValue(workspace, "PrimaryLanguage", ""));
  if (!TrimView(name).empty()) return name;
  const std::string list = LanguagesListPath();
  if (!list.empty()) {
    for (const std::string& raw : SplitLines(ReadTextFile(list))) {
      std::string line = TrimLine(raw);
      if (line.empty()) continue;
      // A list line may be a bullet: "- MinGW32" is cut to "MinGW32" before the lookup.
      if (line.rfind("- ", 0) == 0) line = line.substr(2);
      name = CanonicalLanguageName(line);
      if (!TrimView(name).empty()) return name;
    }
  }
  return "PowerBASIC";
}

// A profile without a usable PrimaryPresetKey gets its key from the language: PrimaryLanguage
// "GCC64" becomes the name "MinGW64", which is looked up again and gives "MINGW64". POWERBASIC is
// the last resort when the language's name has no preset.
std::string ProjectPresetKey() {
  const std::string workspace = CurrentProject().ProjectFolder.str();
  std::string key = NormalizePresetKey(ProjectProfileValue(workspace, "PrimaryPresetKey", ""));
  if (key.empty()) key = PresetKeyOfLanguage(ProjectPrimaryLanguage());
  return key.empty() ? std::string("POWERBASIC") : key;
}

std::string ProjectTemplateKey() {
  return UpperTrim(ProjectProfileValue(CurrentProject().ProjectFolder.str(), "TemplateKey", ""));
}

std::string ActiveSourceFamily() { return SourceFamilyOfPreset(ProjectPresetKey()); }

// The path is written with "\" and ProjectPath reads it as "/"; code that uses it without
// ProjectPath has to convert it first.
std::string RootSourceRelPath() { return IsFamilyC() ? "40_Source\\main.c" : "40_Source\\00_PBMAIN.bas"; }

// For C this is main.c, whereas StructureKindSourceFile answers infrastructure.c for a kind it has
// no row for. In the PB family both give the same file.
std::string InfrastructureFileName() { return IsFamilyC() ? "main.c" : "50_Infrastructure.inc"; }

std::string StructureKindSourceFile(std::string_view kind) {
  const bool c = IsFamilyC();
  const std::string upper = UpperTrim(kind);
  for (const FamilyFiles& f : kKindFiles) {
    if (upper == f.kind) return std::string(c ? f.c : f.pb);
  }
  return c ? "infrastructure.c" : "50_Infrastructure.inc";
}

// Stores normalized values, not the words passed in. An unknown language or preset is written as
// an empty value, which the readers above treat like a missing one and replace through their
// fallbacks. The family is written too, but the functions here derive it from the preset key again
// instead of reading it back.
bool WriteProjectProfile(std::string_view workspaceFolder, std::string_view language, std::string_view preset,
                         std::string_view templateKey) {
  if (TrimView(workspaceFolder).empty()) return false;
  std::string text;
  AddTextLine(text, "[ProjectProfile]");
  AddConfigLine(text, "PrimaryLanguage", CanonicalLanguageName(language));
  AddConfigLine(text, "PrimaryPresetKey", NormalizePresetKey(preset));
  AddConfigLine(text, "TemplateKey", UpperTrim(templateKey));
  AddConfigLine(text, "RootSourceFamily", SourceFamilyOfPreset(preset));
  return WriteTextFile(ProjectProfilePathOf(workspaceFolder), text);
}

bool IsGeneratedStubCFile(std::string_view path) {
  const std::string name = LowerText(FileNameOf(Trim(path)));
  // "s" 6 digits "_s" 6 digits "_" name ".c": positions 1 and 9 are "s", 8 and 16 are "_".
  if (name.size() < 19 || name.compare(name.size() - 2, 2, ".c") != 0) return false;
  // The indexes are zero-based. The shortest match has 19 characters, as in "s000012_s000345_x.c":
  // "s" at 0 and 8, "_" at 7 and 15, digits in between, one name character and ".c". The name was
  // lower-cased above, so "S000012_S000345_X.C" matches too.
  if (name[0] != 's' || name[8] != 's' || name[7] != '_' || name[15] != '_') return false;
  for (size_t i : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14}) {
    if (!IsDigit(name[i])) return false;
  }
  return true;
}

// Settles which source file owns a stub. In the C family a generated per-stub file is replaced by
// infrastructure.c and any other name, even an empty one, is returned trimmed. In the PB family an
// empty name is made from the stub's name, and an overlong .bas or .inc name is replaced by a
// shorter one.
std::string NormalizeOwnerFile(std::string_view stubId, std::string_view stubName, std::string_view ownerFile) {
  std::string owner = Trim(ownerFile);
  if (IsFamilyC()) return IsGeneratedStubCFile(owner) ? std::string("infrastructure.c") : owner;
  // The made name has at most 3 + 32 + 4 = 39 characters, so the shortening below does not touch
  // it.
  if (owner.empty()) owner = "20_" + SafeIdentifier(stubName).substr(0, 32) + ".inc";
  const std::string upper = UpperText(owner);
  if (upper != "00_PBMAIN.BAS" && owner.size() > 64 &&
      (upper.find(".BAS") != std::string::npos || upper.find(".INC") != std::string::npos)) {
    // The name part is cut to 24 characters but the id is kept whole, so stubs whose long names
    // begin alike still get different files when their ids differ. With both blank the result is
    // "stub_node.inc".
    const std::string id = TrimView(stubId).empty() ? std::string("stub") : LowerText(SafeIdentifier(stubId));
    const std::string name =
        TrimView(stubName).empty() ? std::string("node") : LowerText(SafeIdentifier(stubName)).substr(0, 24);
    owner = id + "_" + name + ".inc";
  }
  return owner;
}

}  // namespace velmaris
