#pragma once
// The expected runs as the coding prompt shows them: the whole file word for word, so the model that writes the
// program works to the same runs the program is judged by.

#include <string>

namespace velmaris {

/// "## Expected runs", what the runs mean, the open project's 20_Structure/26_Expected_Runs.txt word for word and
/// the checks that need no run of their own; empty when the project has no expected runs.
std::string ExpectedRunsPromptSection();

}  // namespace velmaris
