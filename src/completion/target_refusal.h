#pragma once
// The last refusal of a completion target, 35_Completion/35_12_Target_Refusal.cfg: which target was refused, the
// reason (the failing case or gate message, without the parts that change between attempts) and the file that
// holds the refused program's output. The attempt writes it when its build or test fails, mark-complete when a
// gate refuses the target; the supervisor reads it to stop a run that is refused twice for the same reason and to
// name the failure in its last word. Each record carries a sequence number, so a reader tells a new refusal from
// the one it saw before.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

struct TargetRefusal {
  int sequence = 0;  // 0: no refusal recorded
  std::string target;
  std::string reason;
  std::string outputFile;
  bool timedOut = false;  // the refused program did not end within its time limit
  std::vector<std::string> drawn;  // the names the refusing check drew (folders, wrong arguments)
};

std::string TargetRefusalPath();
/// Records a refusal of `target` (atomic; the sequence number follows the previous record's), with the names the
/// refusing check drew for it (`drawn`: the folders of its runs elsewhere, its wrong arguments).
bool RecordTargetRefusal(std::string_view target, std::string_view reason, std::string_view outputFile,
                         bool timedOut, const std::vector<std::string>& drawn = {});
/// The last recorded refusal of the open project (sequence 0 when none).
TargetRefusal ReadTargetRefusal();
/// What tells one failed run of a program from another with the same exit code, for a refusal's reason: " First
/// failing line: \"<line>\"." for the first line of `output` that reports a failed check, else " Last line:
/// \"<line>\"." for its last line that is not blank, else " It printed nothing.". Each stream of a run is passed
/// as its own lines (standard output, a line break, standard error), so no two lines run together.
std::string FailingLineText(std::string_view output);
/// `reason` without what changes between runs of one fault: hexadecimal addresses and other runs of eight or more
/// hexadecimal digits with a letter or a leading zero, the numbers after "thread", "process", "pid" or "tid", times of day and dates, temporary
/// paths (under /tmp, /var/tmp or a Windows Temp folder) and the wrong argument an oracle drew for its check; each
/// becomes "?". Each whole occurrence of a name of `drawn` (the names the check drew: its folders, its wrong
/// arguments; any letter case) becomes the stand-in "<drawn>" first, so a refusal quoting a program's own path
/// in a drawn folder, or a drawn argument the program echoed, reads the same whatever was drawn.
std::string RefusalReasonKey(std::string_view reason, const std::vector<std::string>& drawn = {});
/// True when two refusals' reasons name the same fault (their RefusalReasonKey texts are equal).
bool SameRefusalReason(std::string_view first, std::string_view second);
/// True when two recorded refusals name the same fault, each reason read without the names its check drew.
bool SameRefusalReason(const TargetRefusal& first, const TargetRefusal& second);
/// "<target> was refused: <reason> Output: <file>" for a last word (a hang says so before the output).
std::string TargetRefusalText(const TargetRefusal& refusal);

}  // namespace velmaris
