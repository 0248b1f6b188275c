#pragma once
// Text helpers of the force split of one stub: child names out of the accepted child list, the one-line child
// contracts (eight "|"-separated columns: Name, EstimatedSize, Purpose, Interface, Dependencies, Callers,
// Guidance, OwnerFile), owner files of new children, the cleaning and routing of QA gap lines and the split-count
// retry test. Pure functions of their arguments and of the open project's settings and profile.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The child's name in a child-list line ("3. TokenStream: splits the text" gives TokenStream).
std::string ChildCandidateName(std::string_view line);
/// The child list of a child-list answer, one child per line (CR LF joined): the answer's CHILDREN section, else
/// the whole answer when it holds "|"; blank lines, Markdown fence lines, marker lines and the sentences before
/// and after the list ("Here are the children:", "Let me know if you need any changes.") are no children.
std::string ChildListOf(std::string_view answer);
/// The first line of a child list that names no child: neither `ChildCandidateName` nor `ChildLineName` of it is
/// a procedure name of letters, digits and "_" (not starting with a digit); empty when every line names one.
std::string FirstLineWithoutChildName(std::string_view childList);
/// The first word of a child-list line after its numbering ("2) S000021 Optimizer: ..." gives S000021).
std::string ChildLineFirstWord(std::string_view line);
/// The name before a colon, numbering and a leading stub id removed ("2) S000021 Optimizer: ..." gives Optimizer).
std::string ChildLineName(std::string_view line);
/// The text on one line: line breaks become " ; ", tabs blanks, "|" becomes "/", blanks collapsed, trimmed.
std::string FlattenContractText(std::string_view text);
/// FlattenContractText cut to `maxLength` characters with "..." appended; 0 or less never cuts.
std::string FlattenContractExcerpt(std::string_view text, int maxLength);
/// The contract line of the child: the line whose name column equals the name (trimmed, any case), else the first
/// whose name column contains it. Empty when none.
std::string FindChildContractLine(std::string_view lines, std::string_view childName);
/// The lines (cleaned, blank ones dropped, CR LF joined) with the child's line replaced: the lines whose name
/// column equals the name, else those that contain it. A blank name or a blank name column is never matched.
std::string ReplaceChildContractLine(std::string_view lines, std::string_view childName, std::string_view newLine);
/// The lower-case identifier of the name with ".inc" (PowerBASIC presets) or ".c".
std::string DefaultChildOwnerFile(std::string_view childName);
/// The owner file of a new child of the registry row: a proposal that is a bare file name with the source
/// family's extension and not the parent's own file, else the default; C projects prefix the parent's id.
std::string ResolveChildOwnerFile(std::string_view parentRow, std::string_view proposedOwnerFile,
                                  std::string_view childName);
/// The comparison key of a gap line (punctuation dropped, blanks collapsed, upper-cased).
std::string GapKey(std::string_view text);
/// At most 12 distinct "- " gap lines of at most 240 characters out of a QA or provider gap text.
std::string NormalizeOpenGaps(std::string_view text);
/// The gap lines that name no child (and, when names are given, do not mention a child at all).
std::string ParentLevelGaps(std::string_view gaps, std::string_view childNames);
/// The gap lines that name the child's word or its number ("CHILD 1" also selects "CHILD 12").
std::string GapsForChild(std::string_view gaps, std::string_view nameWord, int number);
/// True when the split-count answer must be asked again: an oversized stub with fewer than two children, or no
/// children for a FEATURE stub.
bool SplitCountNeedsRetry(std::string_view stubRow, int proposedCount);

namespace detail {
/// ReplaceChildContractLine on lines already cleaned.
void ReplaceChildContractLineIn(std::vector<std::string>& lines, std::string_view childName,
                                std::string_view newLine);
}  // namespace detail

/// True for the PowerBASIC preset keys (trimmed, any case; both spellings of the inline-assembler key).
bool IsPowerBasicPresetKey(std::string_view presetKey);
/// True for the four MinGW preset keys (trimmed, any case).
bool IsMinGwPresetKey(std::string_view presetKey);

}  // namespace velmaris
