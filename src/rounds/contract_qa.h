#pragma once
// The rule-based check of a force split package (parent contract and one contract line per child), the text
// tests it is made of, and the branch depth of a stub. Reads the open project's approved texts and registry;
// writes nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmaris {

/// The gap list of the package: "- " lines joined by CR LF, no trailing line break; empty when it passes.
std::string DeterministicContractQa(int expectedChildCount, std::string_view childContractLines,
                                    std::string_view purpose, std::string_view interfaceText,
                                    std::string_view splitNotes, std::string_view guidance);
/// The ParentID of every stub of a registry text (the first row of each id), taken in one pass so that a force
/// round can ask the depth of each of its stubs without rereading the registry.
class StubBranches {
 public:
  explicit StubBranches(std::string_view registryText);
  /// Ancestor steps of the stub through the ParentID column: 0 for a root, at most 64.
  int Depth(std::string_view stubRow) const;

 private:
  std::unordered_map<std::string, std::string> parentOf_;
};
/// StubBranches::Depth over the open project's registry file.
int StubBranchDepth(std::string_view stubRow);
/// True when the text uses a compiler or linker term (PE32 LINKER, COFF, RVA, ...) that the approved project
/// text does not mention.
bool ContainsOffTargetTerms(std::string_view text);
/// True when the text returns raw -1 or -2 status numbers that are not declared as named constants.
bool UsesRawStatusNumbers(std::string_view text);
/// True when the term occurs as a whole word of the text (punctuation and "_" read as blanks, any case).
bool ContainsWholeTerm(std::string_view text, std::string_view term);
/// True when the approved project text contains the term (trimmed, any case).
bool ApprovedTextMentions(std::string_view term);
int CountNonEmptyLines(std::string_view text);
/// True when the text states a prohibition (DO NOT, MUST NOT, NEVER, WITHOUT, NO, ZERO, AVOID, PROHIBIT, FORBID);
/// "|" counts as a blank.
bool HasNegationWords(std::string_view text);
/// The upper-cased approved description, structure files and target scope the off-target test reads.
std::string ApprovedProjectText();

}  // namespace velmaris
