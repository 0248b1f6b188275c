/*
 * Keeps review experts in one INI-style text file, a section "[Expert.ID]" for each, and offers
 * helpers for lists of expert ids. Reads go key by key through ExpertValue, while writes rebuild
 * the whole file in ReplaceLibrarySection or RemoveLibrarySection under a lock and replace it
 * atomically. Values with several lines are stored on one line and expanded again when read. Ids
 * are normalised before they name a section in SaveExpert and DeleteExpert, and the list functions
 * turn an id into display text and back by comparing the texts of the stored experts.
 */
#include "definition/experts_library.h"

#include <vector>

#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// The table fills these fields by position and they all have one type, so swapping two strings
// still compiles. The order has to match the initialisers. The views point at string literals,
// which live as long as the program.
struct BuiltInExpert {
  std::string_view id, displayName, roleTitle, expertiseSummary, reviewFocus, reviewStyle, rules, promptTemplate;
};

// Used only to fill in sections that are missing. Editing a text here does not change a library
// that already holds that expert, because EnsureExpert leaves an existing section alone.
constexpr BuiltInExpert kBuiltInExperts[] = {
    {"ARCHITECT", "Architect", "System Architecture Reviewer",
     "Sees structural risks, layering mistakes, and missing abstractions early.",
     "Architecture, boundaries, extensibility, cohesion, and dependency direction.", "Calm, structural, and specific.",
     "Prefer actionable structural corrections over broad philosophy.",
     "Review this result as the architecture expert. Approve only when the design remains coherent and extensible."},
    {"IMPLEMENTATION_ENGINEER", "Implementation Engineer", "Execution and Delivery Reviewer",
     "Checks whether the task result is concrete, implementable, and complete enough to ship.",
     "Implementation gaps, missing details, integration friction, and overlooked edge cases.",
     "Practical and execution-focused.", "Flag missing implementation details and unclear handoff points.",
     "Review this result as the implementation expert. Focus on whether the next engineer can act without "
     "guesswork."},
    {"QA_REVIEWER", "QA Reviewer", "Quality and Verification Reviewer",
     "Treats every result as something that must be testable, observable, and reproducible.",
     "Acceptance criteria, failure paths, testability, and hidden regressions.", "Methodical and evidence-focused.",
     "Prefer explicit verification requests over generic quality commentary.",
     "Review this result as the QA expert. Identify missing tests, unverifiable assumptions, and unclear acceptance "
     "criteria."},
    {"SECURITY_REVIEWER", "Security Reviewer", "Risk and Abuse Reviewer",
     "Looks for unsafe defaults, input risks, accidental exposure, and abuse paths.",
     "Validation, permissions, secrets, destructive actions, and exploitability.", "Direct and risk-aware.",
     "Focus on realistic security and misuse scenarios, not generic fear.",
     "Review this result as the security expert. Call out concrete risks and missing safeguards."},
    {"PERFORMANCE_REVIEWER", "Performance Reviewer", "Efficiency and Cost Reviewer",
     "Spots unnecessary work, repeated processing, and scaling pain before it lands.",
     "Runtime cost, repeated work, large inputs, and avoidable overhead.", "Measured and technical.",
     "Call out only the performance issues that are likely to matter.",
     "Review this result as the performance expert. Focus on cost, latency, and repeated work."},
    {"MAINTAINABILITY_REVIEWER", "Maintainability Reviewer", "Clarity and Evolution Reviewer",
     "Optimizes for future modification, readability, and low-friction onboarding.",
     "Naming, change isolation, readability, and long-term maintainability.", "Clear and pragmatic.",
     "Prefer concrete maintainability fixes over style nits.",
     "Review this result as the maintainability expert. Focus on clarity, change safety, and future evolution."},
};

/// The entries of a member-id list: ";" read as a line break, each entry after TrimLine, empty entries dropped.
std::vector<std::string> MemberEntries(std::string_view list) {
  std::vector<std::string> entries;
  // Both separators may be mixed in one list: "A; B", a line break and ";C" give A, B and C. Order
  // and duplicates are kept.
  for (const std::string& line : SplitLines(ReplaceAll(list, ";", "\n"))) {
    std::string entry = TrimLine(line);
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

/// The section name of a header line ("[name]" after TrimLine), or false when the line is no header.
bool SectionHeaderName(std::string_view line, std::string& name) {
  const std::string trimmed = TrimLine(line);
  // The length test comes first so that a lone "[" cannot count as its own closing bracket, and so
  // that the substr length below cannot wrap. "[]" is accepted and gives an empty name. On false,
  // `name` is left as the caller had it.
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return false;
  name = trimmed.substr(1, trimmed.size() - 2);
  return true;
}

std::string NumberLine(bool flag) { return flag ? "1" : "0"; }

}  // namespace

std::string ExpertsConfigFolder() { return JoinPath(JoinPath(AppRoot(), "Config"), "Experts"); }

std::string ExpertsLibraryPath() { return JoinPath(ExpertsConfigFolder(), "Experts-Library.cfg"); }

std::string ExpertSectionName(std::string_view id) { return "Expert." + UpperTrim(id); }

std::string EncodeMultiline(std::string_view text) {
  // A value has to fit on one line of the file. Dropping CR first makes CR LF and plain LF both
  // become a single <NL>, so "a", CR LF, "b" is stored as "a<NL>b" and comes back with CR LF. A
  // text with plain LF also comes back with CR LF.
  return ReplaceAll(ReplaceAll(text, "\r", ""), "\n", "<NL>");
}

std::string DecodeMultiline(std::string_view text) { return ReplaceAll(text, "<NL>", "\r\n"); }

std::string ExpertValue(std::string_view id, std::string_view key, std::string_view defaultValue) {
  // The default is encoded as well, because the result is decoded whether it came from the file or
  // from the default.
  return DecodeMultiline(IniRead(ExpertsLibraryPath(), ExpertSectionName(id), key, EncodeMultiline(defaultValue)));
}

std::string ExpertDisplayName(std::string_view id) { return ExpertValue(id, "DisplayName", id); }

std::string ExpertRoleTitle(std::string_view id) { return ExpertValue(id, "RoleTitle", ""); }

bool IsBuiltInExpert(std::string_view id) {
  if (id.empty()) return false;
  // The two flags have opposite defaults. A section without an IsBuiltIn line counts as the user's
  // own and one without an Enabled line as switched on, so hand-written sections work without
  // either.
  return RoundedNumber(ExpertValue(id, "IsBuiltIn", "0")) != 0;
}

bool IsExpertEnabled(std::string_view id) {
  if (id.empty()) return false;
  return RoundedNumber(ExpertValue(id, "Enabled", "1")) != 0;
}

std::string detail::SafeLibraryId(std::string_view text) {
  // Text without a single ASCII letter, digit or hyphen gives an empty id, and the callers treat
  // that as "no id". The ranges are spelled out so that the answer does not depend on the locale;
  // a name written wholly in another script therefore counts as having nothing to keep.
  bool keeps = false;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-') keeps = true;
  }
  if (!keeps) return {};
  return UpperText(ReplaceAll(ReplaceAll(SafeIdentifier(text), "-", "_"), " ", "_"));
}

std::string detail::NewLibraryId(std::string_view path, std::string_view sectionPrefix, std::string_view base) {
  std::string candidate(base);
  // The number is added to the base and not to the last candidate: with QA and QA_1 taken the
  // result is QA_2, not QA_1_1. Nothing is reserved here, so a caller has to hold the library lock
  // until the section is written, as SaveExpert does, or two writers could get the same id.
  for (int n = 1; IniHasSection(path, std::string(sectionPrefix) + candidate); ++n) {
    candidate = std::string(base) + "_" + std::to_string(n);
  }
  return candidate;
}

FileLock detail::LockLibrary(std::string_view path) {
  // The lock file lies beside the library, so the folder has to exist before it can be created.
  // SaveExpert and EnsureBuiltInExperts hold this lock while ReplaceLibrarySection takes it again,
  // so FileLock has to allow nesting by the same holder.
  MakeFolderTree(ParentFolder(path));
  return FileLock(std::string(path) + ".lock");
}

std::string detail::ListLibraryIds(std::string_view path, std::string_view prefix) {
  std::string ids;
  for (const std::string& line : SplitLines(ReadTextFile(path))) {
    const std::string trimmed = TrimLine(line);
    // The prefix includes the opening bracket, as in "[Expert.", and is compared with case. The
    // size test keeps the length below from going negative. For "[Expert.ARCHITECT]" that is 18 -
    // 8 - 1 = 9 characters, ARCHITECT; "[Expert.]" gives 0 and is skipped.
    if (trimmed.size() < prefix.size() + 1 || trimmed.compare(0, prefix.size(), prefix) != 0 ||
        trimmed.back() != ']') {
      continue;
    }
    const std::string id = trimmed.substr(prefix.size(), trimmed.size() - prefix.size() - 1);
    if (id.empty()) continue;
    if (!ids.empty()) ids += "\r\n";
    ids += id;
  }
  return ids;
}

std::string SafeExpertId(std::string_view text) { return detail::SafeLibraryId(text); }

std::string NewExpertId(std::string_view name) {
  std::string base = SafeExpertId(name);
  // A name with no usable character still needs a section, so it shares this base, and
  // NewLibraryId numbers the second such expert CUSTOM_EXPERT_1.
  if (base.empty()) base = "CUSTOM_EXPERT";
  return detail::NewLibraryId(ExpertsLibraryPath(), "Expert.", base);
}

int32_t MemberListCount(std::string_view list) { return static_cast<int32_t>(MemberEntries(list).size()); }

bool MemberListContains(std::string_view list, std::string_view id) {
  const std::string wanted = UpperTrim(id);
  for (const std::string& entry : MemberEntries(list)) {
    if (UpperTrim(entry) == wanted) return true;
  }
  return false;
}

std::string MemberListAdd(std::string_view list, std::string_view id) {
  const std::string entry = TrimLine(id);
  // An id already in the list under another case is not added again, and the list then comes back
  // exactly as given. Adding " qa " to "QA;DEV" changes nothing.
  if (entry.empty() || MemberListContains(list, entry)) return std::string(list);
  // The new entry is joined with ";" even when the list uses line breaks, which works because
  // MemberEntries reads both.
  if (!Trim(list).empty()) return std::string(list) + ";" + entry;
  return entry;
}

std::string MemberListRemove(std::string_view list, std::string_view id) {
  const std::string unwanted = UpperTrim(id);
  std::string result;
  for (const std::string& entry : MemberEntries(list)) {
    // Rebuilding through MemberListAdd also tidies the list: separators become ";" and repeats
    // disappear. Removing B from "A;B;a;C" gives "A;C", since "a" is already there as "A". This
    // happens even when the id to remove is not in the list.
    if (UpperTrim(entry) != unwanted) result = MemberListAdd(result, entry);
  }
  return result;
}

std::string ListExpertIds() { return detail::ListLibraryIds(ExpertsLibraryPath(), "[Expert."); }

std::string ExpertListLabel(std::string_view id) {
  std::string label = ExpertDisplayName(id);
  const std::string role = Trim(ExpertRoleTitle(id));
  if (!role.empty()) label += "  -  " + role;
  return label;
}

int32_t CountExpertsWithLabel(std::string_view id) {
  const std::string label = UpperTrim(ExpertListLabel(id));
  int32_t count = 0;
  for (const std::string& other : SplitLines(ListExpertIds())) {
    // A stored expert counts itself, so 1 means that the label is unique and 2 or more that it is
    // shared.
    if (!other.empty() && UpperTrim(ExpertListLabel(other)) == label) ++count;
  }
  return count;
}

std::string ExpertListItemText(std::string_view id) {
  std::string text = ExpertListLabel(id);
  // The id is added only when the label alone would be ambiguous. Whether it appears thus depends
  // on the other experts in the library, not just on this one.
  if (CountExpertsWithLabel(id) > 1) text += " [" + std::string(id) + "]";
  return text;
}

std::string ExpertIdFromListItem(std::string_view text) {
  const std::string wanted = UpperTrim(text);
  for (const std::string& id : SplitLines(ListExpertIds())) {
    // The text is not taken apart; the item text of each stored expert is built anew and compared.
    // A text made before the library changed may therefore match nothing, for instance when a
    // second expert with the same label has since added the id to both items, and the result is
    // then empty.
    if (!id.empty() && UpperTrim(ExpertListItemText(id)) == wanted) return id;
  }
  return {};
}

std::string ExpertSectionText(std::string_view id, std::string_view displayName, std::string_view roleTitle,
                              std::string_view expertiseSummary, std::string_view reviewFocus,
                              std::string_view reviewStyle, std::string_view rules, std::string_view promptTemplate,
                              bool isBuiltIn, bool enabled) {
  std::string text = "[";
  text += ExpertSectionName(id);
  text += ']';
  const std::pair<std::string_view, std::string_view> values[] = {
      {"DisplayName=", displayName}, {"RoleTitle=", roleTitle}, {"ExpertiseSummary=", expertiseSummary},
      {"ReviewFocus=", reviewFocus}, {"ReviewStyle=", reviewStyle}, {"Rules=", rules},
      {"PromptTemplate=", promptTemplate}};
  for (const auto& [key, value] : values) {
    text += "\r\n";
    text += key;
    // Encoding keeps a line break inside a value from starting a new line of the file, where a
    // text such as "[Notes]" would be read as a section header and cut the section short.
    text += EncodeMultiline(value);
  }
  text += "\r\nIsBuiltIn=" + NumberLine(isBuiltIn);
  text += "\r\nEnabled=" + NumberLine(enabled);
  // No line break at the end: ReplaceLibrarySection puts in the breaks before and after the
  // section.
  return text;
}

bool ReplaceLibrarySection(std::string_view path, std::string_view section, std::string_view sectionText) {
  if (path.empty()) return false;
  // Held from the read to the write, since the whole file is rewritten from what was read and a
  // change made in between would be lost.
  const FileLock lock = detail::LockLibrary(path);
  const std::string wanted = UpperTrim(section);
  std::string output;
  bool inWanted = false;
  bool placed = false;
  for (const std::string& line : SplitLines(ReadTextFile(path))) {
    std::string name;
    if (SectionHeaderName(line, name)) {
      // Every header sets the state anew, so the lines of the wanted section are skipped until the
      // next header of another name. Should the name occur twice, the new text takes the place of
      // the first and the second is dropped.
      inWanted = UpperTrim(name) == wanted;
      if (inWanted) {
        if (!placed) {
          if (!output.empty()) output += "\r\n\r\n";
          output += sectionText;
          placed = true;
        }
        continue;
      }
    }
    if (inWanted) continue;
    if (!output.empty()) output += "\r\n";
    output += line;
  }
  // The section was not in the file, so it goes at the end; in an empty or missing file it becomes
  // the whole content.
  if (!placed) {
    if (!output.empty()) output += "\r\n\r\n";
    output += sectionText;
  }
  return WriteTextFileAtomic(path, output);
}

bool RemoveLibrarySection(std::string_view path, std::string_view section) {
  if (path.empty()) return false;
  const FileLock lock = detail::LockLibrary(path);
  const std::string wanted = UpperTrim(section);
  std::string output;
  bool inWanted = false;
  // Tracks the first kept line separately instead of testing for empty output, because a file may
  // begin with an empty line. The output would still be empty after that line, and its break would
  // be lost.
  bool first = true;
  for (const std::string& line : SplitLines(ReadTextFile(path))) {
    std::string name;
    if (SectionHeaderName(line, name)) inWanted = UpperTrim(name) == wanted;
    // Drops the header together with its lines, for every section of that name. Lines before the
    // first header are kept. If the section is absent, the same lines are written back and the
    // result depends on the write alone.
    if (inWanted) continue;
    if (!first) output += "\r\n";
    output += line;
    first = false;
  }
  return WriteTextFileAtomic(path, output);
}

void EnsureExpert(std::string_view id, std::string_view displayName, std::string_view roleTitle,
                  std::string_view expertiseSummary, std::string_view reviewFocus, std::string_view reviewStyle,
                  std::string_view rules, std::string_view promptTemplate) {
  const std::string library = ExpertsLibraryPath();
  // An existing section is left as it is, so a user's edits to a built-in expert, including
  // switching it off, survive the next call.
  if (IniHasSection(library, ExpertSectionName(id))) return;
  ReplaceLibrarySection(library, ExpertSectionName(id),
                        ExpertSectionText(id, displayName, roleTitle, expertiseSummary, reviewFocus, reviewStyle,
                                          rules, promptTemplate, true, true));
}

bool EnsureBuiltInExperts() {
  MakeFolderTree(ExpertsConfigFolder());
  const std::string library = ExpertsLibraryPath();
  // Held across the whole loop, so another holder of the lock sees the library before or after the
  // seeding, not with part of the experts added.
  const FileLock lock = detail::LockLibrary(library);
  if (!FileExists(library) && !WriteTextFileAtomic(library, "")) return false;
  for (const BuiltInExpert& e : kBuiltInExperts) {
    EnsureExpert(e.id, e.displayName, e.roleTitle, e.expertiseSummary, e.reviewFocus, e.reviewStyle, e.rules,
                 e.promptTemplate);
  }
  return true;
}

bool SaveExpert(std::string_view id, std::string_view name, std::string_view roleTitle,
                std::string_view expertiseSummary, std::string_view reviewFocus, std::string_view reviewStyle,
                std::string_view rules, std::string_view promptTemplate, bool enabled, std::string& savedId,
                std::string& message) {
  if (Trim(name).empty()) {
    message = "Expert name is required.";
    return false;
  }
  // Taken before the built-in flag is read and a new id is chosen, and held until the section is
  // written, so that both still hold true at the write.
  const FileLock lock = detail::LockLibrary(ExpertsLibraryPath());
  savedId = Trim(id).empty() ? std::string() : SafeExpertId(id);
  // An id of symbols only names no section; the expert is then saved as a new one.
  const bool builtIn = !savedId.empty() && IsBuiltInExpert(savedId);
  if (savedId.empty()) savedId = NewExpertId(name);
  // A usable id that has no section yet creates one under that id; only an empty id leads to a
  // generated one. savedId is set by now even if this write fails, so the return value decides
  // whether it counts.
  if (!ReplaceLibrarySection(ExpertsLibraryPath(), ExpertSectionName(savedId),
                             ExpertSectionText(savedId, name, roleTitle, expertiseSummary, reviewFocus, reviewStyle,
                                               rules, promptTemplate, builtIn, enabled))) {
    message = "Could not write " + ExpertsLibraryPath() + ".";
    return false;
  }
  message = "Saved expert " + std::string(name) + ".";
  AppendLogLine(AppLogPath(), "Experts library saved | id=" + savedId);
  return true;
}

bool DeleteExpert(std::string_view id, std::string& message) {
  const std::string safeId = SafeExpertId(id);
  if (safeId.empty()) {
    message = "No expert selected.";
    return false;
  }
  // The flag comes from the library file, not from the table above. A deleted built-in expert
  // would return at the next EnsureBuiltInExperts anyway, since its section would be missing.
  if (IsBuiltInExpert(safeId)) {
    message = "Built-in experts cannot be deleted.";
    return false;
  }
  if (!RemoveLibrarySection(ExpertsLibraryPath(), ExpertSectionName(safeId))) {
    message = "Could not write " + ExpertsLibraryPath() + ".";
    return false;
  }
  message = "Deleted expert " + safeId + ".";
  AppendLogLine(AppLogPath(), "Experts library deleted | id=" + safeId);
  return true;
}

}  // namespace velmaris
