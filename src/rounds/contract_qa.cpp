/*
 * Judges a split package by fixed text rules and gathers the broken ones as "- " rows. The
 * parent's four texts are joined and tested as one, then the child lines are walked one by one,
 * with parent wording consulted where a rule spans both sides. Toolchain words count as gaps only
 * when the approved project texts, read from disk on demand, do not use them. Branch depth is a
 * separate service: StubBranches maps ids to parent ids in one pass over the registry and then
 * climbs that map.
 */
#include "rounds/contract_qa.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "definition/target_scope.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "rounds/force_text.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

using detail::Contains;
using detail::ContainsAny;

constexpr std::string_view kCrLf = "\r\n";
// Bounds the climb when rows form a loop: with A under B and B under A the walk stops at 64
// instead of running on.
constexpr int kMaxBranchDepth = 64;

// Short terms need the whole-word test because they hide in ordinary words: RVA sits inside
// INTERVAL. Terms with a slash have to be plain substrings, since WordText turns the slash of the
// text into a blank.
struct OffTargetTerm {
  std::string_view term;
  bool wholeWord;
};

constexpr OffTargetTerm kOffTargetTerms[] = {
    {"PE32 LINKER", false},    {"COFF", true}, {"VLWRITECALLBACK", true},  {"VLWRITE", true},
    {"RVA", true},             {"IMPORT/EXPORT", false}, {"IMPORTS/EXPORTS", false},
};

void AddGap(std::string& gaps, std::string_view line) {
  gaps += line;
  gaps += kCrLf;
}

void AddChildGap(std::string& gaps, std::string_view name, std::string_view rest) {
  AddGap(gaps, "- Child " + std::string(name) + std::string(rest));
}

/// The per-child rows of the check over one cleaned, non-blank child line.
void CheckChildLine(std::string_view line, std::string_view parentUpper, std::string& gaps) {
  const std::string upper = UpperText(line);
  // Columns count from 1, in the order in which the force dialog's ContractLine writes them: 1 is
  // the name, 4 the interface, 7 the guidance.
  const std::string name = ParseField(line, 1, '|');
  const std::string interfaceUpper = UpperText(ParseField(line, 4, '|'));
  const std::string guidanceUpper = UpperText(ParseField(line, 7, '|'));
  // A line that forbids something has to name it, so "Do not use callbacks" must not count as a
  // callback. One negation anywhere in the line switches off the five tests of this block for the
  // whole line.
  if (!HasNegationWords(line)) {
    // The leading blank or underscore keeps ALREADY from matching. An interface that opens with
    // "Ready" right after its "|" is left to the next test, which takes the bare word.
    if (ContainsAny(upper, {" READY", "_READY", " COMPLETED", "_COMPLETED"})) {
      AddChildGap(gaps, name, " describes generic ready/completed behavior instead of target-domain work.");
    }
    if (ContainsAny(interfaceUpper, {"READY", "COMPLETED"})) {
      AddChildGap(gaps, name, " interface is generic readiness/completion text.");
    }
    if (ContainsAny(upper, {"TYPEDEF", " ENUM"})) {
      AddChildGap(gaps, name, " must not invent C-style public typedefs or enums outside the active language preset.");
    }
    if (Contains(upper, "CALLBACK")) AddChildGap(gaps, name, " must not invent callback protocols.");
    if (Contains(upper, "SIBLING")) AddChildGap(gaps, name, " must not expose sibling callers or sibling call order.");
  }
  // Stands outside the negation block, so it holds for prohibitions too. The prefix may appear in
  // any of the parent's four texts.
  if ((Contains(interfaceUpper, "VL_ERR_") || Contains(guidanceUpper, "VL_ERR_")) &&
      !Contains(parentUpper, "VL_ERR_")) {
    AddChildGap(gaps, name, " references named status constants without parent-owned return-code declarations.");
  }
}

/// Rows 5a to 5c: lifecycle words in the lines of a stateless parent's children.
void CheckStatelessChildren(const std::vector<std::string>& lines, std::string& gaps) {
  for (const std::string& line : lines) {
    if (HasNegationWords(line)) continue;
    const std::string upper = UpperText(line);
    // The "INIT(" form catches names such as LexerInit(, where no blank comes before the word. A
    // row is added per offending line and names no child, so two such children give the same row
    // twice.
    if (ContainsAny(upper, {" INIT", "INIT("})) AddGap(gaps, "- Stateless children must not define Init procedures.");
    if (ContainsAny(upper, {" DONE", "DONE("})) AddGap(gaps, "- Stateless children must not define Done procedures.");
    if (Contains(upper, "STATIC ")) AddGap(gaps, "- Stateless children must not use static mutable state.");
  }
}

/// The text upper-cased with line breaks, tabs and the punctuation . , : ; ( ) [ ] { } / \ - _ read as blanks and
/// blank runs collapsed, in one pass: the word form the whole-term test searches.
std::string WordText(std::string_view text) {
  // Example: "COFF/RVA (x)" becomes "COFF RVA X ", because the blank and the "(" after RVA fold
  // into one blank.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // CR LF gives a single blank; a CR without LF is copied as it is.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      c = ' ';
    } else if (c != '\r' && std::string_view("\n\t.,:;()[]{}/\\-_").find(c) != std::string_view::npos) {
      c = ' ';
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

/// The position of the n-th "," of the row (npos when it has fewer): the columns before it are all a reader needs.
size_t NthComma(std::string_view row, int n) {
  // For "a,b,c" and n = 2 the result is 3. With npos the caller's substr(0, npos) simply keeps the
  // whole row.
  size_t at = std::string_view::npos;
  for (int i = 0; i < n; ++i) {
    at = row.find(',', at == std::string_view::npos ? 0 : at + 1);
    if (at == std::string_view::npos) break;
  }
  return at;
}


}  // namespace

// Runs the package-wide rules first and the per-child rules last, so the rows come out in a fixed
// order. The parent texts are joined with line breaks so that words at their borders do not fuse.
std::string DeterministicContractQa(int expectedChildCount, std::string_view childContractLines,
                                    std::string_view purpose, std::string_view interfaceText,
                                    std::string_view splitNotes, std::string_view guidance) {
  const std::string parent = std::string(purpose) + "\r\n" + std::string(interfaceText) + "\r\n" +
                             std::string(splitNotes) + "\r\n" + std::string(guidance);
  const std::string parentUpper = UpperText(parent);
  const std::string interfaceUpper = UpperText(interfaceText);
  const std::vector<std::string> lines = detail::CleanNonBlankLines(childContractLines);
  std::string gaps;

  if (Contains(parent, "...") || Contains(childContractLines, "...")) {
    AddGap(gaps, "- Contract text must not contain ellipses or variadic API shapes.");
  }
  // Parent and children are tested apart, so a named constant declared in the parent does not
  // excuse a raw number in the child lines.
  if (UsesRawStatusNumbers(parent) || UsesRawStatusNumbers(childContractLines)) {
    AddGap(gaps, "- Return codes must use named status constants, not raw -1 or -2 magic numbers.");
  }
  // One call over the joined text keeps the approved project files from being read twice.
  if (ContainsOffTargetTerms(parent + "\r\n" + std::string(childContractLines))) {
    AddGap(gaps, "- Off-target contract: rewrite stale previous-project concepts toward the active approved project.");
  }
  // The stem TRANSLAT covers both "translate" and "translation". Only PARENT_INTERFACE can settle
  // this conflict; wording in the other three texts does not.
  if (Contains(parentUpper, "RETURN RAW CHILD STATUS CODES") && Contains(parentUpper, "TRANSLAT") &&
      !Contains(interfaceUpper, "TRANSLAT") && !Contains(interfaceUpper, "MAPPING")) {
    AddGap(gaps,
           "- Parent mixes raw child status returns with translation wording without declaring the policy in "
           "PARENT_INTERFACE.");
  }
  if (Contains(parentUpper, "STATELESS")) CheckStatelessChildren(lines, gaps);
  if (CountNonEmptyLines(childContractLines) != expectedChildCount) {
    AddGap(gaps, "- Child contract line count does not match expected child count.");
  }
  for (const std::string& line : lines) CheckChildLine(line, parentUpper, gaps);
  return StripTrailingNewlines(gaps);
}

bool HasNegationWords(std::string_view text) {
  // Column separators of a contract line count as blanks, so a column that opens with "Do not" is a prohibition.
  const std::string padded = detail::Padded(ReplaceAll(UpperText(text), "|", " "));
  // PROHIBIT and FORBID have no closing blank, so "prohibits" and "forbidden" count. The others
  // must be full words: "nothing" is not NO.
  return ContainsAny(padded, {" DO NOT ", " MUST NOT ", " NEVER ", " WITHOUT ", " NO ", " ZERO ", " AVOID ",
                              " PROHIBIT", " FORBID"});
}

int CountNonEmptyLines(std::string_view text) { return static_cast<int>(detail::CleanNonBlankLines(text).size()); }

bool UsesRawStatusNumbers(std::string_view text) {
  const std::string t = detail::Padded(UpperText(text));
  // A text that ties -1 or -2 to a constant passes as a whole: "VL_ERR_IO = -2, returns -2 on
  // failure" is accepted, while "Returns -2 on failure" alone is not.
  if (Contains(t, "VL_ERR_") && ContainsAny(t, {"(-1", "(-2", "= -1", "= -2"})) return false;
  return ContainsAny(t, {"RETURN -1", "RETURNS -1", "RETURN -2", "RETURNS -2", "-> -1", "-> -2", " -1 FOR ",
                         " -2 FOR ", " -1 ON ", " -2 ON "});
}

bool ContainsOffTargetTerms(std::string_view text) {
  const std::string upper = UpperText(text);
  const std::string words = detail::Padded(WordText(upper));
  std::string approved;
  bool approvedRead = false;
  for (const OffTargetTerm& entry : kOffTargetTerms) {
    const bool found = entry.wholeWord ? Contains(words, detail::Padded(entry.term)) : Contains(upper, entry.term);
    if (!found) continue;
    // The approved texts are read only once a term turns up, and then once per call.
    if (!approvedRead) {
      approved = ApprovedProjectText();
      approvedRead = true;
    }
    if (!Contains(approved, entry.term)) return true;
  }
  return false;
}

// The term is only trimmed and upper-cased, so it has to come without the punctuation that
// WordText removes from the text.
bool ContainsWholeTerm(std::string_view text, std::string_view term) {
  return Contains(detail::Padded(WordText(text)), detail::Padded(UpperTrim(term)));
}

bool ApprovedTextMentions(std::string_view term) {
  // An empty key would be found in any text, so a blank term is answered with false before the
  // files are read.
  const std::string key = UpperTrim(term);
  return !key.empty() && Contains(ApprovedProjectText(), key);
}

// The parts are separated by line breaks so that no term can match across the end of one and the
// start of the next. Upper-casing comes last and covers them all, which lets callers search with
// upper-case terms.
std::string ApprovedProjectText() {
  std::string text = ReadTextFile(ApprovedDescriptionPath());
  for (const std::string& path : {FeatureListPath(), ProcessFlowPath(), SubsystemsListPath(), CommandsListPath()}) {
    text += "\r\n" + ReadTextFile(path);
  }
  if (IsTargetScopedProject()) text += "\r\n" + TargetScopePromptBlock();
  const std::string manifest = ActiveTargetManifestPath();
  if (!Trim(manifest).empty()) text += "\r\n" + ReadTextFile(manifest);
  return UpperText(text);
}

StubBranches::StubBranches(std::string_view registryText) {
  // Line breaks plus one is an upper bound for the rows, so the map does not rehash while it
  // fills.
  parentOf_.reserve(static_cast<size_t>(std::count(registryText.begin(), registryText.end(), '\n')) + 1);
  ForEachStubRegistryRow(registryText, [this](std::string_view row) {
    // Cuts the row at the comma that closes the ParentID column, so the columns behind it are
    // never split. try_emplace then keeps the first row of an id and ignores later ones.
    const std::vector<std::string> fields = SplitFields(row.substr(0, NthComma(row, kParentIdColumn)), ',');
    if (fields.size() >= kParentIdColumn) {
      parentOf_.try_emplace(UpperTrim(fields[kStubIdColumn - 1]), Trim(fields[kParentIdColumn - 1]));
    } else {
      // A row too short to hold a ParentID is entered as a root.
      parentOf_.try_emplace(UpperTrim(fields[kStubIdColumn - 1]), std::string());
    }
  });
}

// Starts from the ParentID in the given row, so that row need not be in the map itself. With
// parent B, B under A and A a root, the depth is 2. A parent that the registry does not hold still
// counts as one step, and the climb ends there.
int StubBranches::Depth(std::string_view stubRow) const {
  std::string current = Trim(StubRegistryField(stubRow, kParentIdColumn));
  int depth = 0;
  while (!current.empty() && depth < kMaxBranchDepth) {
    ++depth;
    const auto found = parentOf_.find(UpperText(current));
    std::string next = found == parentOf_.end() ? std::string() : found->second;
    if (next == current) break;  // a row that is its own parent
    current = std::move(next);
  }
  return depth;
}

int StubBranchDepth(std::string_view stubRow) { return StubBranches(ReadTextFile(StubRegistryPath())).Depth(stubRow); }

}  // namespace velmaris
