/*
 * Judges what is on disk for the open project: the structure lists against the approved
 * description, the stub registry and the root source files against the project's source family. No
 * state is kept between calls, so a check sees the files as they are when it runs. The checks that
 * take a message stop at the first failure, put one sentence there and return false; on success
 * they leave the message as it was. The counting functions share the same line and row filters
 * with them, so blank lines weigh nothing in either.
 */
#include "definition/structure_checks.h"

#include <array>
#include <vector>

#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

constexpr size_t kMaxItemLength = 140;
constexpr std::string_view kRootStubId = "S000001";

// The path is held as a function so that it is resolved at each check, for the project open at
// that moment.
struct ListRule {
  std::string (*path)();
  std::string_view fileName;
  // Searched as substrings of the upper-cased description, so an entry in mixed case would never
  // match.
  std::array<std::string_view, 2> onePhrases;  // the approved description asks for exactly one item
  std::string_view oneMessage;
};

// The order decides which list is named when several break the same rule.
const std::array<ListRule, 4> kListRules = {{
    {FeatureListFile, "20_Feature_List.txt", {"EXACTLY ONE FEATURE", "ONE FEATURE"},
     "20_Feature_List.txt violates the approved definition: expected exactly one feature."},
    {ProcessFlowFile, "21_Process_Flow.txt", {"EXACTLY ONE FLOW", "ONE FLOW"},
     "21_Process_Flow.txt violates the approved definition: expected exactly one flow."},
    {SubsystemsListFile, "22_Subsystems.txt", {"EXACTLY ONE SUBSYSTEM", "ONE SUBSYSTEM"},
     "22_Subsystems.txt violates the approved definition: expected exactly one subsystem."},
    {CommandsListFile, "23_Commands.txt", {"EXACTLY ONE COMMAND", "ONE COMMAND"},
     "23_Commands.txt violates the approved definition: expected exactly one command."},
}};

// The fallback items of the structure stage: lists that still hold them were not written for the project.
constexpr std::array<std::string_view, 6> kGenericFallbackItems = {
    "PARSE ARGUMENTS", "CORE COMMAND-LINE BEHAVIOR", "VALIDATE INPUTS", "RUN REQUESTED OPERATION", "CORE ENGINE",
    "--VERSION"};
// Word stems in upper case: "LEX" is found in "Lexer" and "PARS" in both "Parser" and "Parsing"
// once the lists are upper-cased.
constexpr std::array<std::string_view, 5> kSingleFileContractWords = {"COMPIL", "LEX", "PARS", "RESULT",
                                                                      "VALUE=14"};

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Arrays passed here must be filled to their size: an unfilled slot is an empty view, which is
// found in every text and would make the answer true.
template <size_t N>
bool ContainsAny(std::string_view text, const std::array<std::string_view, N>& parts) {
  for (std::string_view part : parts) {
    if (Contains(text, part)) return true;
  }
  return false;
}

bool IsContentLine(std::string_view line) {
  const std::string trimmed = TrimLine(line);
  return !trimmed.empty() && trimmed.front() != '#' && trimmed.front() != ';';
}

// The registry's data rows (lines after the header), each cleaned and non-empty.
std::vector<std::string> RegistryDataRows() {
  std::vector<std::string> rows;
  const std::vector<std::string> lines = SplitLines(ReadTextFile(StubRegistryFile()));
  // Starting at 1 drops the first line whatever it holds; a registry of one line or none gives no
  // rows.
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string row = TrimLine(lines[i]);
    if (!row.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

// Takes off one leading bullet, so "- C" is compared as "C".
std::string LanguageLine(std::string_view line) {
  std::string cleaned = TrimLine(line);
  if (cleaned.rfind("- ", 0) == 0) cleaned.erase(0, 2);
  return cleaned;
}

bool HasOverlongItem(std::string_view path) {
  for (const std::string& line : SplitLines(ReadTextFile(path))) {
    if (TrimLine(line).size() > kMaxItemLength) return true;
  }
  return false;
}

}  // namespace

int32_t CountContentLines(std::string_view path) {
  if (Trim(path).empty()) return 0;
  int32_t count = 0;
  for (const std::string& line : SplitLines(ReadTextFile(path))) {
    if (IsContentLine(line)) ++count;
  }
  return count;
}

// Compares canonical names first, then accepts a line that merely contains the wanted name, so a
// line with further words after the name still counts.
bool LanguagesListHas(std::string_view language) {
  const std::string wanted = UpperTrim(CanonicalLanguageName(language));
  for (const std::string& rawLine : SplitLines(ReadTextFile(LanguagesListFile()))) {
    const std::string line = LanguageLine(rawLine);
    if (line.empty()) continue;
    if (UpperTrim(CanonicalLanguageName(line)) == wanted) return true;
    if (Contains(UpperTrim(line), wanted)) return true;
  }
  return false;
}

int32_t CountStubRegistryDataLines() { return static_cast<int32_t>(RegistryDataRows().size()); }

int32_t CountNonRootStubs() {
  int32_t count = 0;
  for (const std::string& row : RegistryDataRows()) {
    if (UpperTrim(ParseField(row, 1, ',')) != kRootStubId) ++count;
  }
  return count;
}

bool CheckOwnerFileFamily(std::string& message) {
  const bool familyC = ActiveSourceFamily() == "C";
  for (const std::string& row : RegistryDataRows()) {
    const std::vector<std::string> fields = SplitFields(row, ',');
    // A row with fewer than five fields has no owner to judge and passes, as does an empty
    // registry.
    const std::string owner = fields.size() >= 5 ? UpperText(fields[4]) : std::string();
    if (familyC && (Contains(owner, ".BAS") || Contains(owner, ".INC"))) {
      message = fields[0] + " owner file does not match the C project family.";
      return false;
    }
    // Any family other than "C" is held to the PowerBASIC rule.
    if (!familyC && (Contains(owner, ".C") || Contains(owner, ".H"))) {
      message = fields[0] + " owner file does not match the PowerBASIC project family.";
      return false;
    }
  }
  return true;
}

// Looks for the files in array order and names the first one missing.
bool CheckRootSourceFiles(std::string& message) {
  const std::array<std::string_view, 2> cFiles = {"main.c", "project_stubs.h"};
  const std::array<std::string_view, 1> pbFiles = {"00_PBMAIN.bas"};
  const bool familyC = ActiveSourceFamily() == "C";
  const size_t count = familyC ? cFiles.size() : pbFiles.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string_view file = familyC ? cFiles[i] : pbFiles[i];
    if (!FileExists(SourceFilePath(file))) {
      message = "Missing 40_Source\\" + std::string(file) + ".";
      return false;
    }
  }
  return true;
}

// Item lengths come first, then item counts, then languages, then the search for generic items.
// The languages list has no length rule.
bool CheckStructureFiles(std::string& message) {
  for (const ListRule& rule : kListRules) {
    if (HasOverlongItem(rule.path())) {
      message = std::string(rule.fileName) +
                " contains an overlong structure item. Use concise component names under 140 characters.";
      return false;
    }
  }

  const std::string approved = UpperText(ReadTextFile(ApprovedDescriptionPath()));
  for (const ListRule& rule : kListRules) {
    const int32_t lines = CountContentLines(rule.path());
    // Only content lines count, so a list holding nothing but comments is reported as empty.
    if (lines == 0) {
      message = std::string(rule.fileName) + " is empty.";
      return false;
    }
    // Zero was handled above, so this catches two or more items where the description asks for
    // one.
    if (ContainsAny(approved, rule.onePhrases) && lines != 1) {
      message = std::string(rule.oneMessage);
      return false;
    }
  }

  const int32_t languageLines = CountContentLines(LanguagesListFile());
  if (languageLines == 0) {
    message = "24_Languages.txt is empty.";
    return false;
  }
  const std::string language = ProjectPrimaryLanguage();
  if (!LanguagesListHas(language)) {
    message = "24_Languages.txt does not contain the primary project language " + language + ".";
    return false;
  }
  // The containment test in LanguagesListHas can let the wrong language through: "C" occurs inside
  // "POWERBASIC". A C project whose only entry is PowerBASIC therefore gets past the check above
  // and is stopped here.
  if (UpperTrim(language) != "POWERBASIC" && LanguagesListHas("PowerBASIC") && languageLines == 1) {
    message = "Non-PowerBASIC project still resolves only to PowerBASIC in 24_Languages.txt.";
    return false;
  }

  if (Contains(approved, "MINIBASIC") || Contains(approved, "RESULT.TXT")) {
    std::string joined;
    for (const ListRule& rule : kListRules) {
      // The line break keeps the end of one list and the start of the next from forming a match
      // together.
      if (!joined.empty()) joined.append("\r\n");
      joined.append(ReadTextFile(rule.path()));
    }
    joined = UpperText(joined);
    // One generic item is enough to fail. "--help" alone is tolerated when a contract stem also
    // appears: "--help" beside "Lexer" passes, "--help" beside "Reports" does not.
    if (ContainsAny(joined, kGenericFallbackItems) ||
        (Contains(joined, "--HELP") && !ContainsAny(joined, kSingleFileContractWords))) {
      message = "Structure fell back to generic CLI defaults instead of the approved MiniBasic/result.txt contract.";
      return false;
    }
  }
  return true;
}

}  // namespace velmaris
