// A generated program that writes file after file: the acceptance A-to-Z run against the scripted model endpoint,
// whose root answer writes 1 MB files in its working folder until something stops it, with WriteLimitMB=8 in the
// settings. The run ends without a result, the terminal's last line and the step reports name the bound, and
// nothing the program wrote is left in the application root for the next run.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "live/live_root.h"
#include "support/endpoint_replies.h"
#include "support/scripted_model.h"

namespace velmaris {
namespace {

using live::CompletedResults;
using live::Contains;
using live::LiveRoot;
using live::kPass;
using live::Slurp;
using live::Workspace;
using testing_support::ScriptedResponse;

// 64 files of 1 MB each in the working folder, then the good program's PASS.
constexpr std::string_view kFill =
    "    {\n"
    "        static char block[1024 * 1024];\n"
    "        char name[32];\n"
    "        int i;\n"
    "        for (i = 0; i < 64; ++i) {\n"
    "            FILE *out;\n"
    "            sprintf(name, \"fill_%02d.bin\", i);\n"
    "            out = fopen(name, \"wb\");\n"
    "            if (!out) break;\n"
    "            fwrite(block, 1, sizeof block, out);\n"
    "            fclose(out);\n"
    "        }\n"
    "    }\n";

/// The files below the application root `root` whose names begin with "fill_", and the bytes its files hold but
/// for the Wine prefixes made from the system's (whose sessions, where programs write, count).
struct Leftovers {
  std::vector<std::string> fills;
  uintmax_t bytes = 0;
};
Leftovers LeftoversIn(const std::filesystem::path& root) {
  Leftovers found;
  const std::string prefixes = (root / "Build" / "WinePrefix").string() + "/";
  const std::string sessions = prefixes + "s/";
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    const std::string path = it->path().string();
    if (it->path().filename().string().rfind("fill_", 0) == 0) found.fills.push_back(path);
    if (path.rfind(prefixes, 0) == 0 && path.rfind(sessions, 0) != 0) continue;
    found.bytes += it->file_size(error);
  }
  return found;
}

TEST(WriteLimitRun, AProgramThatWritesFileAfterFileMeetsItsBoundAndLeavesNothing) {
  LiveRoot live({}, [](std::string_view kind, const std::string& prompt,
                       const std::string& good) -> std::optional<ScriptedResponse> {
    if (kind != "coding" || !Contains(prompt, "MODE must be exactly: ReplaceFile")) return std::nullopt;
    std::string answer = good;
    const size_t pass = answer.find(kPass);
    EXPECT_NE(pass, std::string::npos) << answer;
    if (pass != std::string::npos) answer.insert(pass, kFill);
    return ScriptedResponse::Json(200, testing_support::ChatCompletionBody(answer));
  });
  const std::string settings = live.sandbox.Read("approot/Config/Velmaris-App.cfg");
  live.sandbox.Write("approot/Config/Velmaris-App.cfg", settings + "[Sandbox]\r\nWriteLimitMB=8\r\n");
  const std::string runId = "write_limit";
  const VelmarisRun run = live.Acceptance("MinGW64", runId, 0);
  const std::string reports = live.StepReports(runId);
  const std::string said = run.out + run.err;
  const std::string err = run.err.substr(0, run.err.find_last_not_of("\r\n") + 1);
  const std::string lastLine = err.substr(err.find_last_of('\n') == std::string::npos ? 0 : err.find_last_of('\n') + 1);
  std::cout << "[ last line ] " << lastLine << "\n";

  const std::string bound = "exceeded its limit of 8 MB written in total (WriteLimitMB in section [Sandbox]";
  EXPECT_NE(run.exit_code, 0) << said;
  EXPECT_TRUE(CompletedResults(Workspace(live)).empty()) << "the program was published";
  EXPECT_TRUE(Contains(lastLine, bound)) << lastLine << "\n" << said;
  EXPECT_EQ(lastLine.find(bound), lastLine.rfind(bound)) << "the reason is said more than once: " << lastLine;
  EXPECT_TRUE(Contains(reports, bound)) << reports.substr(reports.size() > 8000 ? reports.size() - 8000 : 0);
  // Nothing the program wrote stays: no file of it anywhere in the application root, which stays small.
  const Leftovers left = LeftoversIn(live.root());
  EXPECT_TRUE(left.fills.empty()) << left.fills.front();
  // A run's own files take about 9 MB; the program tried to write 64 MB.
  EXPECT_LT(left.bytes, uintmax_t{24} * 1024 * 1024) << "the application root holds " << left.bytes << " bytes";
}

}  // namespace
}  // namespace velmaris
