#pragma once
// The approvals of the definition, structure and code-context stages and the paths of the language notes and
// samples the user edits; the command-line actions and the stage dialogs both call these.

#include <string>
#include <string_view>

namespace velmaris {

/// Makes `text` the raw description and withdraws everything built on the old one: the refined and approved
/// descriptions are deleted and the five approvals cleared. False with the reason when the text or the project
/// state cannot be written.
bool ReplaceRawDescription(std::string_view text, std::string& message);
/// Copies the refined description to the approved one, sets DescriptionApproved and takes a milestone checkpoint
/// noted `note`. Refuses a missing or blank refined description and changes nothing then. A text other than the one
/// approved before is a new brief: the approvals after the definition are withdrawn, and the structure and runs of
/// the old brief stay recorded as written for it.
bool ApproveDefinition(std::string& message, std::string_view note = "Definition approved.");
/// Checks the five structure lists and their standing (`CheckStructureStanding`), sets StructureApproved, clears the
/// runs' change mark, refreshes the code context and takes a checkpoint noted `note`. Refuses missing or incomplete
/// lists, lists or runs of another brief and missing or unparseable runs, and changes nothing then.
bool ApproveStructure(std::string& message, std::string_view note = "Structure approved.");
/// False with the reason and the way on when the structure lists or the expected runs do not belong to the approved
/// brief, or the runs of a MinGW C program are missing or do not parse; `ApproveStructure` refuses then, and a board
/// is not asked about such a structure.
bool CheckStructureStanding(std::string& message);
/// True when all five structure lists exist (their contents are not read).
bool StructureFilesExist();
/// Sets CodeContextReady and takes a milestone checkpoint; false only when the project state cannot be saved.
bool MarkCodeContextReady(std::string& message);
/// The project's primary language, "PowerBASIC" when none is set.
std::string PrimaryLanguageOrDefault();
/// The local language notes of the primary language's snapshot.
std::string LocalLanguageNotesPath();
/// The snapshot's 70_Samples.md of the primary language, else the global preset's.
std::string ReferenceSamplesPath();

}  // namespace velmaris
