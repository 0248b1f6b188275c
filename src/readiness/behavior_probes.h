#pragma once
// The behaviour probes of the readiness run, chosen by the kind of project: a generated PE32 linker must link a
// fresh object into an image that returns 7, a generated compiler must evaluate "2+3*4" to 14 and show its
// stages, a PowerBASIC program must write a result.txt that meets the approved contract (and only its output
// leaf may write files). Also the project-shape checks: entry point, help/usage output, the program graph
// completion gate, and the stub id named in a failure message. Programs run in the project's Build folder
// through the exe runner with a 120000 ms time-out; captures land in the readiness evidence folder.

#include <string>
#include <string_view>

namespace velmaris {

bool RunBehaviorProbes(std::string& message);
bool ValidateLinkerOutputImage(std::string_view path, std::string& message);
bool CheckPowerBasicOutputOwnership(std::string& message);
bool CheckEntrypoint(std::string& message);
bool CheckHelpUsageOutput(std::string_view testOutput);
bool CheckProgramGraphCompletion(std::string& message);
/// The first "S" and six digits of the upper-cased text; empty when none.
std::string ExtractStubId(std::string_view text);

}  // namespace velmaris
