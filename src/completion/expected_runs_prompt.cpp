#include "completion/expected_runs_prompt.h"

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {

std::string ExpectedRunsPromptSection() {
  const std::string path = ExpectedRunsPath();
  const std::string runs = path.empty() || !FileExists(path) ? std::string() : ReadTextFile(path);
  if (Trim(runs).empty()) return {};
  return "## Expected runs\r\n"
         "The built program is judged by these runs, written from the approved definition before any code. Each "
         "run is made with exactly its ARGS (after the program name) and its INPUT on standard input (INPUT: none "
         "is an empty input), and must end with its EXIT code. STDOUT and STDERR blocks say what each stream "
         "prints: EXACTLY: these lines and no other line (no header, no extra blank line); IN ORDER: these whole "
         "lines in this order; CONTAINS: a line that contains each text. A stream with no block is not compared. "
         "REFUSED ARGUMENT marks an argument the program must refuse. FILES: none means the program writes no "
         "file in any run.\r\n"
         "----- expected runs -----\r\n" +
         StripTrailingNewlines(runs) +
         "\r\n----- end of expected runs -----\r\n";
}

}  // namespace velmaris
