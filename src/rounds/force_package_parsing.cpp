/*
 * Turns provider replies about splitting one stub into text that the force split can compare,
 * store and route. A reply is first reduced to one line per child, and the two name readers then
 * decide whether those lines really name children. Contracts are kept as single lines with "|"
 * between columns, so text is flattened before it goes into a column, and lookup and replacement
 * share one matching rule. Gap text is cleaned into short distinct lines and then divided into
 * those for the parent and those for one child. No state is kept here between calls, but owner
 * files and the retry test depend on the open project's preset, source family and split threshold.
 */
#include "rounds/force_package_parsing.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "foundation/number_text.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_helpers.h"
#include "providers/answer_cleaning.h"
#include "providers/tagged_sections.h"
#include "rounds/force_text.h"
#include "stubs/source_tree.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

using detail::Contains;
using detail::ContainsAny;

// The "- " prefix counts towards this limit, because NormalizeOpenGaps adds it before cutting.
constexpr size_t kMaxGapLength = 240;
constexpr size_t kMaxGapLines = 12;

// ASCII only: a byte of a multi-byte UTF-8 character ends a name.
bool IsIdentifierByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// `prefix` must be given in upper case, since only `text` is converted.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && UpperText(text.substr(0, prefix.size())) == prefix;
}

/// The text after the first occurrence of `marker` (searched in the upper-cased text), or npos-free empty.
std::string AfterUpperMarker(std::string_view text, std::string_view marker) {
  // The position comes from the upper-cased copy but cuts the original, so UpperText has to keep
  // byte positions unchanged.
  const size_t at = UpperText(text).find(marker);
  return at == std::string::npos ? std::string() : std::string(text.substr(at + marker.size()));
}

/// Numbering such as "1." or "2)" removed: the text after the first `mark` when it stands at position 1 to 4.
std::string WithoutNumbering(std::string text, char mark) {
  // "12. Lexer" has its mark at offset 2 and becomes "Lexer"; in "Lexer. Reads" the dot is at
  // offset 5 and the text stays whole.
  const size_t at = text.find(mark);
  if (at != std::string::npos && at < 4) text = Trim(std::string_view(text).substr(at + 1));
  return text;
}

bool IsIdentifierName(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!IsIdentifierByte(c)) return false;
  }
  return true;
}

/// A child-list line that is a sentence rather than a child: no "|" column, and three or more words before the
/// first separator (" - ", " (", ": ", dashes), after numbering, a bullet and a leading stub id are removed.
bool IsSentenceLine(std::string_view line) {
  if (line.find('|') != std::string_view::npos) return false;
  std::string t = WithoutNumbering(WithoutNumbering(Trim(line), '.'), ')');
  while (!t.empty() && (t[0] == '-' || t[0] == '*' || t[0] == ' ')) t.erase(0, 1);
  size_t cut = t.size();
  for (std::string_view separator : {" - ", " (", ": ", " \xE2\x80\x94 ", " \xE2\x80\x93 "}) {
    // A separator that is absent gives npos, which is larger than any cut, so the minimum ignores
    // it.
    cut = std::min(cut, t.find(separator));
  }
  const std::vector<std::string> words = SplitFields(Trim(std::string_view(t).substr(0, cut)), ' ');
  size_t count = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Only the first word can be a stub id: "S000021 Symbol Table" counts two words and remains a
    // child.
    const bool stubId = i == 0 && w.size() > 1 && (w[0] == 'S' || w[0] == 'C' || w[0] == 's' || w[0] == 'c') &&
                        w[1] >= '0' && w[1] <= '9';
    if (!w.empty() && !stubId) ++count;
  }
  // "Here are the children:" counts four words and is a sentence; "TokenStream: splits the text"
  // is cut at ": " and counts one.
  return count >= 3;
}

bool IsFenceLine(std::string_view line) {
  const std::string t = Trim(ReplaceAll(line, "\t", " "));
  return t.rfind("```", 0) == 0 || t.rfind("~~~", 0) == 0;
}

std::string NameColumn(std::string_view line) { return UpperTrim(ParseField(line, 1, '|')); }

/// Which lines a child name selects: those whose name column equals the key, else those that contain it. Lines
/// with a blank name column and blank keys select nothing.
std::vector<bool> MatchingLines(const std::vector<std::string>& lines, std::string_view childName) {
  std::vector<bool> exact(lines.size(), false);
  std::vector<bool> partial(lines.size(), false);
  const std::string key = UpperTrim(childName);
  // Without this return an empty key would be contained in every name column and select all the
  // lines.
  if (key.empty()) return exact;
  bool anyExact = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string column = NameColumn(lines[i]);
    if (column.empty()) continue;
    exact[i] = column == key;
    partial[i] = Contains(column, key);
    anyExact = anyExact || exact[i];
  }
  // One exact hit anywhere switches off the partial matches. With children Lexer and LexerState,
  // the name "lexer" selects just the first, while "LexerS" has no exact hit and selects the
  // second.
  return anyExact ? exact : partial;
}

// The name must be longer than the extension, so ".c" alone does not pass; `extension` is given in
// upper case.
bool HasExtension(std::string_view name, std::string_view extension) {
  return name.size() > extension.size() && UpperText(name.substr(name.size() - extension.size())) == extension;
}

/// A provider's owner file is taken only as a bare file name of the project's source family.
bool IsAcceptableOwnerProposal(std::string_view proposal) {
  // The caller has ruled out an empty name before front() is read here.
  if (!IsBareSourceFileName(proposal) || proposal.front() == '.') return false;
  if (ActiveSourceFamily() == "C") return HasExtension(proposal, ".C");
  return HasExtension(proposal, ".INC") || HasExtension(proposal, ".BAS");
}

}  // namespace

// The answer chooses both the default owner-file extension and the rule block in the contract
// prompts, so a key added here changes both.
bool IsPowerBasicPresetKey(std::string_view presetKey) {
  const std::string key = UpperTrim(presetKey);
  return key == "POWERBASIC" || key == "QRZB64" || key == "POWERBASIC11" || key == "POWERBASIC_11_KYV" ||
         key == "POWERBASICINLINEASM" || key == "POWERBASIC_INLINE_ASM";
}

bool IsMinGwPresetKey(std::string_view presetKey) {
  const std::string key = UpperTrim(presetKey);
  return key == "MINGW32" || key == "MINGW64" || key == "MINGW32_INLINE_ASM" || key == "MINGW64_INLINE_ASM";
}

// Works from the most explicit label to the least: a NAME: label, then the column after an ID:
// label, then the first column. "3. TokenStream: splits the text" has no label, loses "3." at the
// dot, and the first run of identifier bytes is TokenStream.
std::string ChildCandidateName(std::string_view line) {
  std::string out = Trim(ParseField(line, 1, '|'));
  if (Contains(UpperText(line), "NAME:")) {
    const std::string named = Trim(ParseField(AfterUpperMarker(line, "NAME:"), 1, '|'));
    if (!named.empty()) out = named;
  }
  // An id is not a name, so "ID: S000021 | Lexer" takes the second column. If that is empty the
  // first column stays and its label is cut further down.
  if (Contains(UpperText(out), "ID:")) {
    std::string second = Trim(ParseField(line, 2, '|'));
    if (Contains(UpperText(second), "NAME:")) second = Trim(AfterUpperMarker(second, "NAME:"));
    if (!second.empty()) out = second;
  }
  const size_t dot = out.find('.');
  // The dot counts as numbering only when the text reads as a positive number; other dots are left
  // for the final identifier scan.
  if (dot != std::string::npos && NumberValue(out) > 0) out = Trim(std::string_view(out).substr(dot + 1));
  if (StartsWithIgnoringCase(out, "NAME:")) {
    out = Trim(std::string_view(out).substr(5));
  } else if (StartsWithIgnoringCase(out, "ID:")) {
    out = Trim(std::string_view(out).substr(3));
  }
  size_t start = 0;
  while (start < out.size() && !IsIdentifierByte(out[start])) ++start;
  size_t end = start;
  while (end < out.size() && IsIdentifierByte(out[end])) ++end;
  // Decoration around the name falls away here, so "**Lexer**" gives Lexer. Text with no
  // identifier byte is returned unchanged, which FirstLineWithoutChildName then rejects.
  return end > start ? out.substr(start, end - start) : out;
}

std::string ChildListOf(std::string_view reply) {
  const std::string answer = NormalizeProviderAnswer(reply);
  std::string list = ReplySection(answer, "CHILDREN");
  if (Trim(list).empty() && answer.find('|') != std::string::npos) list = answer;
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(list)) {
    const std::string cleaned = TrimLine(line);
    // Fence and marker lines have to go before the sentence trimming: a fence is not a sentence,
    // so one standing above the introduction would stop the trimming at once.
    if (!cleaned.empty() && !IsFenceLine(cleaned) && NormalizeMarkerLine(cleaned).empty()) lines.push_back(cleaned);
  }
  // The sentences around the list go; one between two children stays a line of the list.
  size_t first = 0;
  size_t last = lines.size();
  while (first < last && IsSentenceLine(lines[first])) ++first;
  while (last > first && IsSentenceLine(lines[last - 1])) --last;
  if (first == last) return JoinCrLf(lines);  // nothing but sentences: the list as it is, to be judged by its names
  return JoinCrLf(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                           lines.begin() + static_cast<std::ptrdiff_t>(last)));
}

// An empty list also gives an empty result, so a caller has to test for an empty list separately.
std::string FirstLineWithoutChildName(std::string_view childList) {
  for (const std::string& line : SplitLines(childList)) {
    const std::string cleaned = TrimLine(line);
    // "2) S000021 Optimizer: ..." gives the candidate "2" but names Optimizer: a line names a child when either
    // reading finds an identifier.
    if (!cleaned.empty() && !IsIdentifierName(ChildCandidateName(cleaned)) &&
        !IsIdentifierName(ChildLineName(cleaned))) {
      return cleaned;
    }
  }
  return {};
}

std::string ChildLineFirstWord(std::string_view line) {
  std::string t = Trim(line);
  if (t.empty()) return t;
  t = WithoutNumbering(WithoutNumbering(std::move(t), '.'), ')');
  return Trim(std::string_view(t).substr(0, t.find(' ')));
}

std::string ChildLineName(std::string_view line) {
  std::string t = Trim(line);
  if (t.empty()) return t;
  t = WithoutNumbering(WithoutNumbering(std::move(t), '.'), ')');
  const size_t blank = t.find(' ');
  if (blank != std::string::npos) {
    const std::string_view word = std::string_view(t).substr(0, blank);
    // Clearing bit 0x20 turns an ASCII lower-case letter into upper case, so "s000021" is
    // recognised like "S000021".
    const char first = static_cast<char>(word.empty() ? 0 : word[0] & ~0x20);
    // The digit test keeps real names whole: "Symbol Table" starts with S but has no digit after
    // it.
    if (word.size() > 1 && (first == 'S' || first == 'C') && word[1] >= '0' && word[1] <= '9') {
      t = Trim(std::string_view(t).substr(blank + 1));
    }
  }
  return Trim(std::string_view(t).substr(0, t.find(':')));
}

std::string FlattenContractText(std::string_view text) {
  // CR LF has to be replaced before the lone LF, otherwise the CR would stay in the text.
  // "a\r\nb|c" becomes "a ; b/c", so the result can stand in a "|" column without adding one.
  std::string out = ReplaceAll(text, "\r\n", " ; ");
  out = ReplaceAll(out, "\n", " ; ");
  out = ReplaceAll(out, "\t", " ");
  out = ReplaceAll(out, "|", "/");
  return Trim(detail::CollapseBlanks(out));
}

std::string FlattenContractExcerpt(std::string_view text, int maxLength) {
  std::string out = FlattenContractText(text);
  if (maxLength > 0 && out.size() > static_cast<size_t>(maxLength)) {
    // The dots come on top of the limit: a cut at 360 characters gives 363.
    out = std::string(detail::FirstCharacters(out, static_cast<size_t>(maxLength))) + "...";
  }
  return out;
}

std::string FindChildContractLine(std::string_view lines, std::string_view childName) {
  if (lines.empty() || childName.empty()) return {};
  const std::vector<std::string> cleaned = detail::CleanNonBlankLines(lines);
  const std::vector<bool> match = MatchingLines(cleaned, childName);
  for (size_t i = 0; i < cleaned.size(); ++i) {
    if (match[i]) return cleaned[i];
  }
  return {};
}

std::string ReplaceChildContractLine(std::string_view lines, std::string_view childName, std::string_view newLine) {
  if (lines.empty()) return {};
  std::vector<std::string> cleaned = detail::CleanNonBlankLines(lines);
  // A name that matches nothing leaves the cleaned lines as they are; the new line is not
  // appended.
  detail::ReplaceChildContractLineIn(cleaned, childName, newLine);
  return JoinCrLf(cleaned);
}

namespace detail {

void ReplaceChildContractLineIn(std::vector<std::string>& lines, std::string_view childName,
                                std::string_view newLine) {
  // The matches are settled before the first write, so the replacement text cannot influence which
  // lines are selected.
  const std::vector<bool> match = MatchingLines(lines, childName);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (match[i]) lines[i] = std::string(newLine);
  }
}

}  // namespace detail

std::string DefaultChildOwnerFile(std::string_view childName) {
  const std::string base = ReplaceAll(LowerText(SafeIdentifier(childName)), "-", "_");
  return base + (IsPowerBasicPresetKey(ProjectPresetKey()) ? ".inc" : ".c");
}

std::string ResolveChildOwnerFile(std::string_view parentRow, std::string_view proposedOwnerFile,
                                  std::string_view childName) {
  std::string name = Trim(proposedOwnerFile);
  // The parent's own file is compared without regard to case, so a proposal differing from it only
  // in case is refused too.
  if (name.empty() || SameTextIgnoringCase(name, Trim(StubRegistryField(parentRow, kOwnerFileColumn))) ||
      !IsAcceptableOwnerProposal(name)) {
    name = DefaultChildOwnerFile(childName);
  }
  const std::string parentId = StubRegistryField(parentRow, kStubIdColumn);
  // The parent id keeps children of the same name under different parents apart, as in
  // "s000021_lexer.c" for parent S000021.
  if (ActiveSourceFamily() == "C") name = LowerText(SafeIdentifier(parentId)) + "_" + name;
  return NormalizeOwnerFile(parentId, StubRegistryField(parentRow, kStubNameColumn), name);
}

std::string GapKey(std::string_view text) {
  std::string out = ReplaceAll(text, "\r\n", " ");
  out = ReplaceAll(out, "\n", " ");
  out = ReplaceAll(out, "\t", " ");
  // Marks are deleted rather than turned into blanks, so "re-use" and "reuse" share a key. Blanks
  // are collapsed afterwards because "a - b" leaves two in a row.
  for (std::string_view mark : {".", ",", ":", ";", "-", "*"}) out = ReplaceAll(out, mark, "");
  return UpperTrim(detail::CollapseBlanks(out));
}

std::string NormalizeOpenGaps(std::string_view text) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> keys;
  for (const std::string& raw : SplitLines(text)) {
    std::string line = TrimLine(raw);
    const std::string upper = UpperTrim(line);
    if (line.empty() || line.rfind("===", 0) == 0 || upper == "PASS") continue;
    // This ends the reading, unlike the headings below, which are skipped: whatever follows an
    // echoed context block is not taken as a gap.
    if (ContainsAny(upper, {"CURRENTPACKAGECONTEXT", "COVERAGEANDTARGETCONTEXT", "PARENTROW", "CHILDLIST"})) break;
    if (ContainsAny(upper, {"OPENGAPSTOFIX", "THISISFOLLOWUPQUESTION"})) continue;
    if (line.rfind("- ", 0) != 0) line = "- " + line;
    line = std::string(detail::FirstCharacters(line, kMaxGapLength));
    // The key is built from the cut line, so two gaps that differ only after the limit count as
    // duplicates. A line of dashes has an empty key and is dropped.
    std::string key = GapKey(line);
    if (key.empty() || !keys.insert(std::move(key)).second) continue;
    kept.push_back(std::move(line));
    if (kept.size() == kMaxGapLines) break;
  }
  return JoinCrLf(kept);
}

std::string ParentLevelGaps(std::string_view gaps, std::string_view childNames) {
  const std::vector<std::string> names = detail::CleanNonBlankLines(childNames);
  const bool namesGiven = !childNames.empty();
  std::vector<std::string> kept;
  for (std::string& line : detail::CleanNonBlankLines(gaps)) {
    bool namesChild = false;
    for (const std::string& name : names) namesChild = namesChild || Contains(line, name);
    // Child names are compared with their case, the word "CHILD" in any case. With no names given,
    // a line such as "each child needs a status" stays with the parent.
    if (namesChild || (namesGiven && Contains(UpperText(line), "CHILD"))) continue;
    kept.push_back(std::move(line));
  }
  return JoinCrLf(kept);
}

std::string GapsForChild(std::string_view gaps, std::string_view nameWord, int number) {
  const std::string n = std::to_string(number);
  std::vector<std::string> kept;
  for (std::string& line : detail::CleanNonBlankLines(gaps)) {
    bool selected = Contains(line, nameWord);
    // A number of 0 or less turns the number test off, leaving the name word alone to select
    // lines.
    if (!selected && number > 0) {
      // A plain substring test: "CHILD 1" also selects the lines of children 10 to 19.
      const std::string upper = UpperText(line);
      selected = ContainsAny(upper, {"CHILD " + n, "CHILDREN " + n, "CHILD#" + n, "CHILD_" + n});
    }
    if (selected) kept.push_back(std::move(line));
  }
  return JoinCrLf(kept);
}

bool SplitCountNeedsRetry(std::string_view stubRow, int proposedCount) {
  const double size = NumberValue(StubRegistryField(stubRow, kEstimatedSizeColumn));
  // The size test is strict. With a threshold of 400, a stub of 401 and one child is asked again,
  // while a stub of 400 with one child is accepted.
  if (size > EffectiveSplitThreshold() && proposedCount < 2) return true;
  if (proposedCount <= 0) return UpperTrim(StubRegistryField(stubRow, kStubTypeColumn)) == "FEATURE";
  return false;
}

}  // namespace velmaris
