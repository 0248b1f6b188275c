#include "providers/tagged_sections.h"

#include <array>
#include <vector>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// Only these names open a section in the colon form ("FEATURES: a, b").
constexpr std::array<std::string_view, 34> kKnownSectionNames = {
    "TARGETFILE",   "MODE",         "SYMBOL",        "CODE",
    "BUILD_NOTES",  "VERDICT",      "SUMMARY",       "IMPROVEMENTS",
    "ISSUES",       "FEATURES",     "FLOW",          "SUBSYSTEMS",
    "COMMANDS",     "LANGUAGES",    "CHILD_COUNT",   "RATIONALE",
    "CHILDREN",     "PARENT_PURPOSE", "PARENT_INTERFACE", "PARENT_SPLITNOTES",
    "PARENT_GUIDANCE", "NODE_ROLE", "NEEDS_SPLIT",   "PURPOSE",
    "INTERFACE",    "DEPENDENCIES", "CALLERS",       "SPLITNOTES",
    "GUIDANCE",     "UPSTREAM_TODOS", "OWNERFILE",   "ESTIMATEDSIZE",
    "NAME",         "PARENT_CHILDREN",
};

bool IsKnownSectionName(std::string_view name) {
  for (std::string_view known : kKnownSectionNames) {
    if (known == name) return true;
  }
  return false;
}

// A reply line with its CR and LF characters and its outer spaces removed (tabs stay).
std::string TrimmedReplyLine(std::string_view line) { return TrimLine(line); }



// A colon at 1-based position 2 or later.
bool HoldsInlineColon(std::string_view trimmed) {
  return trimmed.size() > 1 && trimmed.find(':', 1) != std::string_view::npos;
}

bool IsSectionNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The lines of a reply whose CR characters are already removed: split at LF, none for an empty text.
std::vector<std::string_view> SplitReplyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  while (true) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

std::string WithoutCarriageReturns(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\r') result.push_back(c);
  }
  return result;
}

// MarkerLineAt over lines already split; `index` is 0-based.
std::string MarkerAtIndex(const std::vector<std::string_view>& lines, size_t index,
                          int32_t& consumedNext) {
  consumedNext = 0;
  // Every marker form holds "=", ":" or a heading's "#"; most lines of an answer hold none of them.
  if (lines[index].find_first_of("=:#") == std::string_view::npos) return {};
  std::string name = NormalizeMarkerLine(lines[index]);
  if (name.empty() && index + 1 < lines.size() && TrimmedReplyLine(lines[index]) == "=") {
    std::string joined = "===";
    joined.append(lines[index + 1]);
    joined.append("===");
    name = NormalizeMarkerLine(joined);
    if (!name.empty()) consumedNext = 1;
  }
  return name;
}

/// The name a Markdown heading opens ("### VERDICT", "## **Child Count**", "#### TargetFile:", "## Verdict: Approve"):
/// one to six "#" and a blank, then a known section name in any case (another name in capitals), its words joined by
/// blanks or "_", with
/// emphasis and code marks, a closing colon and closing "#" allowed around it. A heading with a value after the
/// colon needs two "#" at least (a one-"#" line with a colon is a script comment more often than a heading). Empty
/// when the line is no such heading.
std::string HeadingMarkerName(std::string_view upperTrimmed, std::string_view trimmed) {
  const size_t hashes = upperTrimmed.find_first_not_of('#');
  if (hashes == 0 || hashes > 6 || hashes == std::string_view::npos || upperTrimmed[hashes] != ' ') return {};
  std::string body;
  for (char c : upperTrimmed.substr(hashes)) {
    if (c != '*' && c != '`') body.push_back(c);
  }
  std::string_view name = TrimView(body);
  const size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    if (!TrimView(name.substr(colon + 1)).empty() && hashes < 2) return {};
    name = TrimView(name.substr(0, colon));
  }
  while (!name.empty() && name.back() == '#') name.remove_suffix(1);
  name = TrimView(name);
  while (name.size() > 2 && name.front() == '_' && name.back() == '_') name = TrimView(name.substr(1, name.size() - 2));
  std::string joined;
  for (char c : name) joined.push_back(c == ' ' ? '_' : c);
  if (IsKnownSectionName(joined)) return joined;
  // Another name counts as it does between "===": one word written in capitals ("### MAXREFINED_REASON"), never
  // an ordinary heading ("## Overview").
  const bool capitals = trimmed.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
  const bool word = !joined.empty() && joined.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                                           std::string::npos && name.find(' ') == std::string_view::npos;
  return capitals && word && colon == std::string_view::npos ? joined : std::string();
}

}  // namespace

std::string NormalizeMarkerLine(std::string_view line) {
  const std::string trimmed = UpperText(TrimmedReplyLine(line));
  if (trimmed.empty()) return {};
  if (trimmed.front() == '#') return HeadingMarkerName(trimmed, TrimmedReplyLine(line));

  std::string_view candidate = trimmed;
  if (candidate.starts_with("===")) {
    candidate.remove_prefix(3);
    if (candidate.ends_with("===")) candidate.remove_suffix(3);
  } else if (candidate.starts_with("=")) {
    candidate.remove_prefix(1);
    if (candidate.ends_with("===")) candidate.remove_suffix(3);
  } else if (candidate.ends_with("===")) {
    candidate.remove_suffix(3);
  } else {
    const size_t colon = candidate.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    candidate = candidate.substr(0, colon);
  }

  candidate = TrimView(candidate);
  if (candidate.empty()) return {};
  if (HoldsInlineColon(trimmed) && !IsKnownSectionName(candidate)) return {};
  for (char c : candidate) {
    if (!IsSectionNameChar(c)) return {};
  }
  return std::string(candidate);
}

std::string MarkerLineAt(std::string_view reply, int32_t lineNumber, int32_t& consumedNext) {
  consumedNext = 0;
  const std::string text = WithoutCarriageReturns(reply);
  const std::vector<std::string_view> lines = SplitReplyLines(text);
  if (lineNumber < 1 || static_cast<size_t>(lineNumber) > lines.size()) return {};
  return MarkerAtIndex(lines, static_cast<size_t>(lineNumber) - 1, consumedNext);
}

std::string ExtractMarkerSection(std::string_view reply, std::string_view name) {
  const std::string wanted = UpperText(name);
  if (wanted.empty()) return {};  // no section has an empty name
  const std::string text = WithoutCarriageReturns(reply);
  const std::vector<std::string_view> lines = SplitReplyLines(text);

  std::string collected;
  bool inside = false;
  size_t index = 0;
  while (index < lines.size()) {
    int32_t consumedNext = 0;
    const std::string marker = MarkerAtIndex(lines, index, consumedNext);
    if (inside) {
      if (!marker.empty()) break;
      collected.append(lines[index]);
      collected.append("\r\n");
    } else if (marker == wanted) {
      inside = true;
      const std::string trimmed = TrimmedReplyLine(lines[index]);
      const std::string_view inlineValue =
          HoldsInlineColon(trimmed) ? TrimView(std::string_view(trimmed).substr(trimmed.find(':') + 1)) : "";
      // A heading ("### Verdict:") gives its value only when one stands after the colon.
      if (!trimmed.starts_with("=") && HoldsInlineColon(trimmed) && !(trimmed.starts_with("#") && inlineValue.empty())) {
        collected.append(inlineValue);
        collected.append("\r\n");
      }
    }
    index += consumedNext ? 2 : 1;
  }

  while (!collected.empty() && (collected.back() == '\r' || collected.back() == '\n')) {
    collected.pop_back();
  }
  return collected;
}

std::string ReplySection(std::string_view reply, std::string_view name) {
  return std::string(TrimView(ExtractMarkerSection(reply, name)));
}

}  // namespace velmaris
