// A program's output is shown, not obeyed: the acceptance A-to-Z run whose root program prints a failing line full of
// terminal escape sequences (a window title, a clipboard write, clear screen, a C1 control) is refused, and the line
// it quotes reaches the terminal, the logs and the reports escaped. Only the evidence files that keep what the
// program printed hold its bytes, and the report that names them says so.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/live_root.h"
#include "support/endpoint_replies.h"
#include "support/scripted_model.h"

namespace velmaris {
namespace {

using live::Contains;
using live::LiveRoot;
using live::IsRootAnswer;
using live::kPass;
using live::Slurp;
using live::Workspace;
using testing_support::ScriptedResponse;

// OSC 0 (window title), OSC 52 (write "echo owned" to the clipboard), clear screen and home, and a C1 CSI in UTF-8,
// on the error output, which the expected runs leave open: the failing line itself refuses the program.
constexpr std::string_view kHostileLine =
    "    fprintf(stderr, \"ERROR: \\033]0;velmaris-owned\\007\\033]52;c;ZWNobyBvd25lZA==\\007\\033[2J\\033[H"
    "\\302\\2332J stage 3 failed\\n\");\n";

/// True when the bytes hold ESC or a C1 control (raw or in UTF-8).
bool HoldsControl(const std::string& bytes) {
  return bytes.find('\x1b') != std::string::npos || bytes.find('\x9b') != std::string::npos;
}

/// The text files (no NUL byte) under `folder` whose bytes hold ESC or a C1 control, but for the Wine prefix.
std::vector<std::string> TextFilesWithControls(const live::fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = live::fs::recursive_directory_iterator(folder, error); !error && it != live::fs::end(it);
       it.increment(error)) {
    if (it->is_directory(error) && it->path().filename() == "WinePrefix") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(error)) continue;
    const std::string bytes = Slurp(it->path());
    if (bytes.find('\0') == std::string::npos && HoldsControl(bytes)) found.push_back(it->path().string());
  }
  return found;
}

/// Evidence that keeps what the program printed or what was sent to a provider, byte for byte.
bool IsEvidence(const std::string& path) {
  for (const std::string_view end : {"stdout.txt", "stderr.txt", "_output.txt"}) {
    if (path.ends_with(end)) return true;
  }
  return Contains(path, "/Artifacts/ProviderPrompt/") || Contains(path, "/Artifacts/ProviderAnswer/");
}

TEST(EscapeSequencesRun, AFailingLineFullOfEscapesIsShownEscapedOnTheTerminalInTheLogsAndInTheReports) {
  LiveRoot live({}, [](std::string_view kind, const std::string& prompt,
                       const std::string& good) -> std::optional<ScriptedResponse> {
    if (kind != "coding" || !IsRootAnswer(prompt)) return std::nullopt;
    std::string answer = good;
    const size_t pass = answer.find(kPass);
    EXPECT_NE(pass, std::string::npos) << answer;
    if (pass != std::string::npos) answer.insert(pass + kPass.size(), kHostileLine);
    return ScriptedResponse::Json(200, testing_support::ChatCompletionBody(answer));
  });
  const std::string runId = "escape_sequences";
  const VelmarisRun run = live.Acceptance("MinGW64", runId, 100);
  const std::string said = run.out + run.err;
  const std::string err = run.err.substr(0, run.err.find_last_not_of("\r\n") + 1);
  const std::string lastLine = err.substr(err.find_last_of('\n') == std::string::npos ? 0 : err.find_last_of('\n') + 1);
  std::cout << "[ last line ] " << lastLine << "\n";

  // Refused, and the terminal shows the failing line escaped.
  EXPECT_NE(run.exit_code, 0) << said;
  EXPECT_TRUE(Contains(lastLine, "refused")) << lastLine;
  EXPECT_TRUE(Contains(lastLine, "ERROR: \\x1b]0;velmaris-owned\\x07\\x1b]52;c;ZWNobyBvd25lZA==\\x07\\x1b[2J")) << lastLine;
  EXPECT_FALSE(HoldsControl(said)) << said;

  // The application log, the project's logs, the step reports and the stop reason hold no control byte.
  const std::string log = Slurp(live.root() / "Logs" / "Velmaris-App.log");
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(Contains(log, "\\x1b]52;c;")) << "the log quotes the failing line escaped";
  const std::string refusal = Slurp(live.RunFolder(runId) / "stop_refusal.txt");
  EXPECT_TRUE(Contains(refusal, "\\x1b]0;velmaris-owned")) << refusal;
  const std::string reports = live.StepReports(runId);
  EXPECT_TRUE(Contains(reports, "\\x1b[2J")) << reports.substr(reports.size() > 4000 ? reports.size() - 4000 : 0);
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"application log", log},
                                   {"stop_refusal.txt", refusal},
                                   {"step reports", reports}}) {
    EXPECT_FALSE(HoldsControl(text)) << name;
  }

  // The last line says that the output file it names keeps the bytes.
  EXPECT_TRUE(Contains(lastLine, ".txt (kept as the program printed it, control characters included)"))
      << lastLine;
  // Anywhere else in the application root, only evidence of what the program printed keeps its bytes.
  for (const std::string& file : TextFilesWithControls(live.root())) {
    std::cout << "[ raw bytes ] " << file << "\n";
    EXPECT_TRUE(IsEvidence(file)) << file << " holds control bytes:\n" << Slurp(file).substr(0, 2000);
  }
}

}  // namespace
}  // namespace velmaris
