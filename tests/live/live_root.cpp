/*
 * Sets up and runs the real executable against a scripted model endpoint, then reads back what it
 * left on disk. Constructing a LiveRoot writes the settings file under the sandbox; Acceptance
 * builds the command line and hands it to Velmaris, which blocks until the child ends or the
 * timeout passes. The readers then go from the application root to the project's workspace, and
 * from there to the oracle evidence and the published results beside it. They mostly answer
 * missing folders with empty values, so a test can call them after a run that failed early.
 */
#include "live_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/process.h"
#include "support/key_value_text.h"

namespace velmaris::live {

std::string Slurp(const fs::path& path) { return FileText(path); }

std::string ConfigValue(const std::string& text, const std::string& key) { return KeyValueIn(text, key); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Matches the prompt's literal wording, so a rewording in the program makes this false for every
// prompt.
bool IsRootAnswer(const std::string& prompt) { return Contains(prompt, "MODE must be exactly: ReplaceFile"); }

bool IsLeafAnswer(const std::string& prompt) {
  return Contains(prompt, "MODE must be exactly: ReplaceProcedureBody") &&
         !Contains(prompt, "Actual generated C call: ");
}

std::string Replaced(std::string answer, std::string_view from, std::string_view to, Occurrences which) {
  const size_t first = answer.find(from);
  // EXPECT does not stop the function: when `from` is absent the test is marked failed and the
  // answer comes back unchanged.
  EXPECT_NE(first, std::string::npos) << "the good answer has no \"" << from << "\"";
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again: "a" to "aa" turns "aba" into "aabaa" and ends.
  for (size_t at = first; at != std::string::npos; at = answer.find(from, at + to.size())) {
    answer.replace(at, from.size(), to);
    if (which == Occurrences::kFirst) break;
  }
  return answer;
}

LiveRoot::LiveRoot(ScriptedModelMistakes mistakes, ScriptedAnswerChange change)
    : endpoint(mistakes, std::move(change)) {
  std::string routes = "[StageRouting]\r\n";
  for (const char* stage : {"Definition", "Structure", "StubRefinement", "Coding", "Inspector", "PresetAssist"}) {
    routes += std::string(stage) + "=LMSTUDIO\r\n";
  }
  // The stage lines must come before the provider header, or they would fall into the provider's
  // section.
  sandbox.Write("approot/Config/Velmaris-App.cfg", routes + "[Provider.LMSTUDIO]\r\nEnabled=1\r\nPathOrUrl=" +
                                                       endpoint.BaseUrl() + "\r\nModelName=" +
                                                       ScriptedModelEndpoint::ModelId() + "\r\n");
}

VelmarisRun LiveRoot::Acceptance(const std::string& language, const std::string& runId, int maxIterations) const {
  std::vector<std::string> arguments{"--run", "acceptance:a2z", "--primary-language", language, "--run-id", runId};
  if (maxIterations > 0) arguments.insert(arguments.end(), {"--max-iterations", std::to_string(maxIterations)});
  return Velmaris(arguments);
}

VelmarisRun LiveRoot::Velmaris(const std::vector<std::string>& arguments, int timeoutMs,
                               const std::function<void(int pid)>& started) const {
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root().string());
  ScopedEnvironment timing("VELMARIS_TIMING_FILE", sandbox.File("timing.txt"));
  ScopedEnvironment logging("VL_INTERNAL_LOGGING", "yes");
  ScopedEnvironment configHome("XDG_CONFIG_HOME", sandbox.File("xdg-config"));
  // Keeps the guards alive until the function returns; as loop locals they would end before the
  // child starts.
  std::vector<ScopedEnvironment> noDisplay;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "AGNES_API_KEY"}) {
    noDisplay.push_back(ScopedEnvironment::Unset(name));
  }
  VelmarisRun run;
  ChildProcess child;
  std::string error;
  std::vector<std::string> command = {sandbox.executable()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  if (!child.Start(command, sandbox.folder(), error)) {
    ADD_FAILURE() << "could not start velmaris: " << error;
    return run;
  }
  child.CloseStdin();
  // Runs before the blocking Drain, so the callback can act on the child while it is still
  // working.
  if (started) started(child.Pid());
  DrainResult drained = child.Drain(timeoutMs, 50, nullptr);
  // A timeout fails the test, yet the output collected is still returned for the caller to show.
  EXPECT_EQ(drained.end, DrainEnd::Exited) << "velmaris did not end in time";
  run.exit_code = drained.exitCode;
  run.out = std::move(drained.out);
  run.err = std::move(drained.err);
  return run;
}

std::string LiveRoot::StepReports(const std::string& runId) const {
  std::vector<fs::path> files;
  if (fs::exists(RunFolder(runId))) {
    for (const auto& entry : fs::directory_iterator(RunFolder(runId))) {
      if (entry.path().filename().string().rfind("step_", 0) == 0) files.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order. Names compare as text, so "step_10" sorts before
  // "step_2" unless the numbers are padded.
  std::sort(files.begin(), files.end());
  std::string all;
  for (const fs::path& file : files) all += "### " + file.filename().string() + "\n" + Slurp(file) + "\n";
  return all;
}

fs::path Workspace(const LiveRoot& live) {
  const fs::path projects = live.root() / "TargetProjects" / "Testing";
  if (fs::exists(projects)) {
    for (const auto& entry : fs::directory_iterator(projects)) {
      if (fs::exists(entry.path() / ".Velmaris")) return entry.path() / ".Velmaris";
    }
  }
  return {};
}

std::string OracleEvidence(const LiveRoot& live) {
  const fs::path workspace = Workspace(live);
  const fs::path folder = workspace / "70_Readiness" / "IndependentBehavior";
  std::error_code error;
  // With an empty workspace `folder` would be a relative path, looked up in the test's current
  // directory, hence the check first.
  if (workspace.empty() || !fs::is_directory(folder, error)) return "(no oracle evidence)\n";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const fs::path& file : files) {
    text += "### " + file.filename().string() + "\n" + Slurp(file).substr(0, 2000) + "\n";
  }
  return text;
}

std::vector<fs::path> CompletedResults(const fs::path& workspace) {
  std::vector<fs::path> found;
  // The results lie in the workspace's parent, the project folder itself.
  if (workspace.empty() || !fs::exists(workspace.parent_path())) return found;
  for (const auto& entry : fs::directory_iterator(workspace.parent_path())) {
    if (entry.path().filename().string().rfind("Completed_Result_", 0) == 0) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

fs::path CompletedResult(const fs::path& workspace) {
  const std::vector<fs::path> found = CompletedResults(workspace);
  return found.empty() ? fs::path() : found.front();
}

unsigned PeMachine(const std::string& bytes) {
  // 0x40 bytes are enough to hold the four offset bytes at 0x3C to 0x3F read below.
  if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return 0;
  // The cast to unsigned char keeps bytes of 0x80 and above from turning negative and spoiling the
  // combined value.
  const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u; };
  const size_t pe = byte(0x3C) | (byte(0x3D) << 8) | (byte(0x3E) << 16) | (byte(0x3F) << 24);
  // The signature takes 4 bytes and the machine field 2, so an offset of 0x80 needs at least 0x86
  // bytes. The explicit length 4 keeps the two NULs in the compared string.
  if (pe + 6 > bytes.size() || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0;
  // Little-endian: the bytes 64 86 give 0x8664.
  return byte(pe + 4) | (byte(pe + 5) << 8);
}

VelmarisRun RunPublished(const LiveRoot& live, const fs::path& exe, const std::string& argument) {
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", live.root().string());
  VelmarisRun run;
  ChildProcess child;
  std::string error;
  // The probe is looked for in the same folder as the velmaris executable.
  const std::string probe = (fs::path(live.sandbox.executable()).parent_path() / "velmaris-probe").string();
  if (!child.Start({probe, "run-exe", exe.string(), argument}, live.sandbox.folder(), error)) {
    ADD_FAILURE() << "could not start the probe: " << error;
    return run;
  }
  child.CloseStdin();
  DrainResult drained = child.Drain(180000, 50, nullptr);
  run.exit_code = drained.exitCode;
  run.out = std::move(drained.out);
  run.err = std::move(drained.err);
  return run;
}

}  // namespace velmaris::live
