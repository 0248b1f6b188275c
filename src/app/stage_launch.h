#pragma once
// `--stage <word>`: the prerequisites of one workflow stage prepared in the open project (a test project created
// when none is open, placeholder definition and structure files seeded where they are missing or empty, the
// earlier stages marked approved, the first stub batch, the completion stage), then the stage's window opened.

#include <string>

namespace velmaris {

/// True when the stage may be opened; false with the reason. The key is normalised once more here.
bool CliPrepareStage(const std::string& stage_key, const std::string& test_project, std::string& message);
/// Opens what the stage shows and returns the exit code: 0 when it was shown or there is nothing to show, 3 when
/// the stage needs a desktop dialog that cannot be shown (no display, or the dialog is not part of this build).
int CliLaunchStage(const std::string& stage_key);

bool EnsureCliTestProject(const std::string& test_project, std::string& message);
bool PrepareCliDefinition(const std::string& test_project, std::string& message);
bool PrepareCliStructure(const std::string& test_project, std::string& message);
bool PrepareCliCodeContext(const std::string& test_project, std::string& message);
bool PrepareCliStubs(const std::string& test_project, std::string& message);
/// Writes the text and CR LF when the file is missing or holds only blanks; a file that holds anything stays.
void SeedFileIfEmpty(const std::string& path, const std::string& text);

}  // namespace velmaris
