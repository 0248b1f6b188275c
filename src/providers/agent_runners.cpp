/*
 * Runs the Codex, Kimi and OpenCode command-line agents and turns what they leave behind into an
 * answer, an error text and an exit code. Each runner resolves its executable, lets BeginAgentRun
 * reset the outputs, opens a private run folder, builds the argument list, and hands both to
 * RunAgentProcess. The results are then read back from files in that folder, so the folder object
 * has to stay alive until the last read. The runners differ in how the prompt travels, in what
 * environment the agent sees and in how a failure is recognised. A text in the error output does
 * not by itself mean failure, since standard error is returned for successful runs too; the
 * returned code decides.
 */
#include "providers/agent_runners.h"

#include <array>

#include "foundation/text_helpers.h"
#include "lib/http/htp_state.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "providers/agent_process.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

// The copy is made within the same expression, while the text that TrimView points into still
// exists.
std::string TrimmedEnvironment(std::string_view name) { return std::string(TrimView(EnvironmentValue(name))); }

/// Where an agent's executable is looked for, in order.
struct AgentLookup {
  // Each variable holds the path of the executable itself; it is not searched for on PATH.
  std::array<std::string_view, 2> variables;
  std::array<std::string_view, 3> homeCandidates;  // under $HOME; empty entries unused
  // Bare file names for FindOnPath; an empty entry only fills the array.
  std::array<std::string_view, 2> pathNames;
};

constexpr AgentLookup kCodexLookup{{"CODEX_CLI", "CODEX_PATH"}, {".npm-global/bin/codex", ".local/bin/codex", ""}, {"codex", ""}};
constexpr AgentLookup kKimiLookup{{"KIMI_CLI", "KIMI_PATH"}, {".local/bin/kimi", ".local/bin/kimi-cli", ""}, {"kimi", "kimi-cli"}};
constexpr AgentLookup kOpenCodeLookup{
    {"OPENCODE_CLI", "OPENCODE_PATH"}, {".opencode/bin/opencode", ".npm-global/bin/opencode", ".local/bin/opencode"}, {"opencode", ""}};

// The first existing file wins. A variable that is unset or names no existing file is passed over
// without an error, and the search goes on with the home folder and then PATH.
std::string Resolve(const AgentLookup& lookup) {
  for (const std::string_view variable : lookup.variables) {
    const std::string value = TrimmedEnvironment(variable);
    if (AgentFileExists(value)) return value;
  }
  const std::string home = TrimmedEnvironment("HOME");
  if (!home.empty()) {
    for (const std::string_view candidate : lookup.homeCandidates) {
      if (candidate.empty()) continue;
      const std::string path = AgentJoinPath(home, candidate);
      if (AgentFileExists(path)) return path;
    }
  }
  // Names are the outer loop, so an earlier name wins over folder order: "kimi" in the last PATH
  // folder is taken before "kimi-cli" in the first.
  for (const std::string_view name : lookup.pathNames) {
    if (name.empty()) continue;
    const std::string found = FindOnPath(name);
    if (!found.empty()) return found;
  }
  return "";
}

/// Scripts of the Windows shells cannot be started here; every other file is started directly.
bool IsStartable(std::string_view executable) {
  // The extension comes back in lower case, so "X.CMD" is refused as well.
  const std::string extension = AgentFileExtension(executable);
  return extension != ".cmd" && extension != ".bat" && extension != ".ps1";
}

/// Values of a Codex last message's STATUS= marker that mean the work succeeded.
constexpr std::string_view kCodexSuccessStatuses[] = {"OK", "PASS", "PASSED", "SUCCESS", "SUCCEEDED", "COMPLETE",
                                                     "COMPLETED", "DONE"};

/// The value of the first marker line of an upper-cased text: a line that, blanks and tabs aside, starts with
/// "STATUS="; the value runs up to the next blank, line end or punctuation. `found` tells whether such a line
/// occurs. A "STATUS=" inside other text (code that prints one, a quoted log line) is no marker.
std::string StatusValue(std::string_view upper, bool& found) {
  found = false;
  for (size_t lineStart = 0; lineStart < upper.size();) {
    size_t lineEnd = upper.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = upper.size();
    std::string_view line = upper.substr(lineStart, lineEnd - lineStart);
    // Moved on before the test below, so that skipping a line still makes progress.
    lineStart = lineEnd + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line.compare(first, 7, "STATUS=") != 0) continue;
    line.remove_prefix(first);
    found = true;
    // The search starts after the seven characters of "STATUS=". For "  STATUS=FAILED; SEE LOG"
    // the two blanks go first, the semicolon is found at 13, and the six characters from 7 on give
    // "FAILED". A marker with nothing after it gives an empty value but still counts as found.
    const size_t end = line.find_first_of(" \r\t;,.", 7);
    return std::string(line.substr(7, end == std::string_view::npos ? std::string_view::npos : end - 7));
  }
  return "";
}

/// Applies the Codex markers of the last message to the exit code and the error.
void ApplyCodexMarkers(std::string_view lastMessage, int& code, std::string& error) {
  // Without a last message there is nothing to judge, and the process's own code and error stand.
  if (TrimView(lastMessage).empty()) return;
  const std::string upper = UpperText(lastMessage);
  bool hasStatus = false;
  const std::string status = StatusValue(upper, hasStatus);
  // A status line takes precedence over the OK marker tested further down: a status outside the
  // success list returns from here even if the message also holds that marker.
  if (hasStatus) {
    bool success = false;
    for (const std::string_view value : kCodexSuccessStatuses) success = success || status == value;
    if (!success) {
      // A code the process already set to something other than 0 is kept, and so is an error text
      // from standard error; the generated values only fill gaps.
      if (code == 0) code = 1;
      if (TrimView(error).empty()) error = "Codex reported STATUS=" + status + ".";
      return;
    }
  }
  // Success reported by the message outweighs the process: a nonzero code, that of a time-out
  // included, becomes 0 and the text from standard error is dropped.
  if (hasStatus || upper.find("VELMARIS_CODEX_OK") != std::string::npos) {
    error.clear();
    code = 0;
  }
}

/// Empties the outputs and turns a time-out of 0 into the default. Returns the agent's executable, or an empty
/// text with the not-found message in `error` and 97 in `code`.
std::string BeginAgentRun(std::string executable, std::string_view notFound, std::string& answer, std::string& error,
                          int64_t& timeoutMs, int& code) {
  answer.clear();
  error.clear();
  // Negative time-outs pass through here; RunAgentProcess gives them the same default.
  if (timeoutMs == 0) timeoutMs = kAgentDefaultTimeoutMs;
  // Set even when the executable was found, so a runner that gives up before calling
  // RunAgentProcess already has a failure code to return.
  code = kProviderAgentNotStarted;
  if (executable.empty()) error = notFound;
  return executable;
}

// Files taken from the top level of the user's .kimi folder; the credentials file lies one folder
// deeper and is copied separately.
constexpr std::string_view kKimiProfileFiles[] = {"config.toml", "auth.json", "device_id", "kimi.json"};

}  // namespace

std::string ResolveCodexCli() { return Resolve(kCodexLookup); }
std::string ResolveKimiCli() { return Resolve(kKimiLookup); }
std::string ResolveOpenCodeCli() { return Resolve(kOpenCodeLookup); }
std::string CodexCliPath() { return ResolveCodexCli(); }
std::string KimiCliPath() { return ResolveKimiCli(); }
std::string OpenCodeCliPath() { return ResolveOpenCodeCli(); }

// The test makes a blank text count as 0 lines, whatever CountLines would say about it.
int CountTextLines(std::string_view text) { return TrimView(text).empty() ? 0 : CountLines(text); }

std::string TextLineAt(std::string_view text, int n) { return LineAt(text, n); }

// Goes through the lines once while remembering whether the wanted section is open, and returns
// the first match. Section and key are compared without regard to case. A missing key and an empty
// value both give an empty text.
std::string ConfigFileValue(std::string_view text, std::string_view sectionHeader, std::string_view key) {
  const std::string wantedHeader = UpperText(TrimView(sectionHeader));
  const std::string wantedKey = LowerText(TrimView(key));
  bool inside = false;
  for (const std::string& raw : SplitLines(text)) {
    const std::string_view line = TrimView(raw);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      inside = UpperText(line) == wantedHeader;
      continue;
    }
    if (!wantedHeader.empty() && !inside) continue;
    // Split at the first "=", so a value may hold more of them: for u = "x=1" the key is u and the
    // value, after its quotes go, is x=1.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (LowerText(TrimView(line.substr(0, equals))) != wantedKey) continue;
    std::string_view value = TrimView(line.substr(equals + 1));
    // The size test keeps a lone quotation mark from being taken as both the opening and the
    // closing one.
    if (value.size() > 1 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return "";
}

void ReadKimiConfigDefaults(std::string_view configText, std::string& defaultModel, std::string& baseUrl) {
  // The empty header accepts the key in any section, so the first default_model in the text
  // counts, while base_url is taken from the one named section.
  defaultModel = std::string(TrimView(ConfigFileValue(configText, "", "default_model")));
  baseUrl = std::string(TrimView(ConfigFileValue(configText, "[providers.\"managed:kimi-code\"]", "base_url")));
}

// False covers both a missing source and a failed copy.
bool CopyFileIfExists(std::string_view source, std::string_view target) {
  return AgentFileExists(source) && CopyFileBytes(source, target);
}

std::vector<std::string> PrepareKimiProfile(std::string_view stateFolder, std::vector<std::string>& removed,
                                            std::vector<std::string>& copied) {
  copied.clear();
  const std::string state(stateFolder);
  const std::string profile = AgentJoinPath(state, ".kimi");
  const std::string temp = AgentJoinPath(state, "tmp");
  // The state folder comes first because the other two lie inside it.
  AgentEnsureFolder(state);
  AgentEnsureFolder(profile);
  AgentEnsureFolder(temp);

  const std::string userKimi = AgentJoinPath(TrimmedEnvironment("HOME"), ".kimi");
  std::string model, baseUrl;
  // Read from the user's own file, so the defaults do not depend on the copy below succeeding.
  ReadKimiConfigDefaults(AgentReadText(AgentJoinPath(userKimi, "config.toml")), model, baseUrl);
  for (const std::string_view name : kKimiProfileFiles) {
    const std::string target = AgentJoinPath(profile, name);
    // Only copies that succeeded are listed; the caller deletes exactly these files after the run.
    if (CopyFileIfExists(AgentJoinPath(userKimi, name), target)) copied.push_back(target);
  }
  const std::string credentials = AgentJoinPath(profile, "credentials");
  AgentEnsureFolder(credentials);
  const std::string credentialTarget = AgentJoinPath(credentials, "kimi-code.json");
  if (CopyFileIfExists(AgentJoinPath(AgentJoinPath(userKimi, "credentials"), "kimi-code.json"), credentialTarget)) {
    copied.push_back(credentialTarget);
  }

  // The home and temporary folder variables all point into the state folder, so an agent that
  // finds its home through them reads the copied profile and not the user's own.
  std::vector<std::string> environment = {"USERPROFILE=" + state, "HOME=" + state,  "TEMP=" + temp,
                                          "TMP=" + temp,          "TMPDIR=" + temp, "HOMEPATH=" + state};
  if (!model.empty()) {
    // The same model goes out under each of these names. Without a default model none of them is
    // set here, and inherited values stay in force.
    for (const char* name : {"KIMI_MODEL_NAME", "VELMARIS_KIMI_MODEL", "DORNHELM_KIMI_MODEL"}) {
      environment.push_back(std::string(name) + "=" + model);
    }
  }
  if (!baseUrl.empty()) environment.push_back("KIMI_BASE_URL=" + baseUrl);
  for (const char* entry : {"PYTHONUTF8=1", "PYTHONIOENCODING=utf-8", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"}) {
    environment.emplace_back(entry);
  }
  // Overriding cannot unset a variable, so these are named for removal. HOMEDRIVE goes because
  // HOMEPATH above already holds a whole path, and Windows convention joins the two.
  removed = {"OPENAI_API_KEY", "OPENAI_BASE_URL", "OPENAI_API_BASE", "HOMEDRIVE"};
  return environment;
}

std::string CleanKimiOutput(std::string_view text) {
  if (text.empty()) return "";
  std::string result;
  // Carriage returns go before the split, so input with either kind of line end gives the same
  // lines.
  for (const std::string& raw : SplitLines(ReplaceAll(text, "\r", ""))) {
    const std::string_view line = TrimView(raw);
    // A match of rfind at position 0 is a starts-with test: a hint that begins its line is
    // dropped, while the same words later in a line stay.
    if (line.empty() || LowerText(line).rfind("to resume this session:", 0) == 0) continue;
    result += std::string(line) + "\r\n";
  }
  return std::string(TrimView(result));
}

int RunCodexCli(std::string_view workingFolder, std::string_view prompt, std::string& answer, std::string& error,
                int64_t timeoutMs) {
  // VELMARIS_CODEX_MODEL wins over CODEX_MODEL. With neither set no "-m" is passed, and the CLI
  // chooses its own model.
  std::string model = TrimmedEnvironment("VELMARIS_CODEX_MODEL");
  if (model.empty()) model = TrimmedEnvironment("CODEX_MODEL");
  int code = 0;
  const std::string executable = BeginAgentRun(ResolveCodexCli(), "Codex CLI not found.", answer, error, timeoutMs, code);
  if (executable.empty()) return code;
  AgentRunFolder run("codex");
  const std::string lastMessageFile = run.File("last_message.txt");
  bool started = false;
  if (run.Ok() && IsStartable(executable)) {
    AgentWriteText(run.File("prompt.txt"), prompt);
    std::vector<std::string> argv = {executable, "-a", "never", "exec", "--skip-git-repo-check", "-C",
                                     std::string(TrimView(workingFolder))};
    if (!model.empty()) argv.insert(argv.end(), {"-m", model});
    // The closing "-" makes Codex read the prompt from standard input, so the limit on a single
    // argument does not apply to the prompt.
    argv.insert(argv.end(), {"--sandbox", "workspace-write", "--output-last-message", lastMessageFile, "-"});
    started = RunAgentProcess(argv, workingFolder, AgentEnvironment({}), prompt, run.File("stdout.txt"),
                              run.File("stderr.txt"), code, timeoutMs, &run.Cleanup());
  }
  // The code still says why: the value from BeginAgentRun when no start was tried, otherwise the
  // one RunAgentProcess set.
  if (!started) {
    error = "Could not start Codex CLI.";
    return code;
  }
  const std::string lastMessage = AgentReadText(lastMessageFile);
  // Standard output stands in when Codex left no last message, for instance after a time-out.
  answer = lastMessage.empty() ? AgentReadText(run.File("stdout.txt")) : lastMessage;
  error = AgentReadText(run.File("stderr.txt"));
  // Given the last message and not the answer, so a marker in the standard output used as a
  // substitute has no effect.
  ApplyCodexMarkers(lastMessage, code, error);
  return code;
}

int RunKimiCli(std::string_view workingFolder, std::string_view prompt, std::string& answer, std::string& error,
               int64_t timeoutMs) {
  int code = 0;
  const std::string executable = BeginAgentRun(ResolveKimiCli(), "Kimi CLI not found.", answer, error, timeoutMs, code);
  if (executable.empty()) return code;
  AgentRunFolder run("kimi");
  bool started = false;
  if (run.Ok() && IsStartable(executable)) {
    AgentWriteText(run.File("prompt.txt"), prompt);
    std::vector<std::string> argv = {executable, "--print", "--input-format", "text", "--output-format", "text",
                                     "--final-message-only", "--work-dir", std::string(TrimView(workingFolder)),
                                     "--max-steps-per-turn", "200"};
    // These variables set the model on the command line. Without them, the default model from the
    // user's configuration can still reach the agent through the environment that
    // PrepareKimiProfile builds.
    std::string model = TrimmedEnvironment("VELMARIS_KIMI_MODEL");
    if (model.empty()) model = TrimmedEnvironment("DORNHELM_KIMI_MODEL");
    if (!model.empty()) argv.insert(argv.end(), {"--model", model});
    std::vector<std::string> removed, copied;
    // Has to run before AgentEnvironment, which uses the removed list filled here. The profile
    // lies in a subfolder, where the run folder's redaction does not reach, so the copied files
    // are deleted one by one after the run.
    const std::vector<std::string> overrides = PrepareKimiProfile(run.File("state"), removed, copied);
    started = RunAgentProcess(argv, workingFolder, AgentEnvironment(overrides, removed), prompt,
                              run.File("stdout.txt"), run.File("stderr.txt"), code, timeoutMs, &run.Cleanup());
    // The copied credentials never outlive the run, whatever its outcome.
    for (const std::string& file : copied) RemoveFile(file);
  }
  if (!started) {
    error = "Could not start Kimi CLI.";
    return code;
  }
  const std::string output = AgentReadText(run.File("stdout.txt"));
  answer = CleanKimiOutput(output);
  error = AgentReadText(run.File("stderr.txt"));
  // On failure the raw output may hold the reason, so it goes in front of standard error: "limit
  // reached" and "trace" become two lines in that order, parted by CR LF. The uncleaned output is
  // used, so nothing filtered from the answer is lost here.
  if (code != 0 && !TrimView(output).empty()) {
    error = TrimView(error).empty() ? output : output + "\r\n" + error;
  }
  return code;
}

int RunOpenCodeCli(std::string_view, std::string_view prompt, std::string& answer, std::string& error,
                   int64_t timeoutMs, std::string_view model) {
  int code = 0;
  const std::string executable = BeginAgentRun(ResolveOpenCodeCli(), "OpenCode CLI not found.", answer, error, timeoutMs, code);
  if (executable.empty()) return code;
  AgentRunFolder run("opencode");
  // From here on a run folder that could not be made, or a script that cannot be started, is
  // reported as a failed process creation; a missing executable has already returned with the
  // not-started code.
  code = kProviderProcessCreationFailed;
  bool started = false;
  if (run.Ok() && IsStartable(executable)) {
    AgentWriteText(run.File("prompt.txt"), prompt);
    // OpenCode takes the whole prompt as its last argument.
    std::vector<std::string> argv = {executable, "run", "--dir", run.Path(), "--dangerously-skip-permissions",
                                     "--format", "default"};
    const std::string trimmedModel(TrimView(model));
    if (!trimmedModel.empty()) argv.insert(argv.end(), {"--model", trimmedModel});
    // As an argument the prompt falls under kAgentArgumentLimit: one of 131072 bytes is refused
    // before the start, and the runner returns the too-long code with the message below. Standard
    // input stays empty.
    argv.emplace_back(prompt);
    started = RunAgentProcess(argv, run.Path(), AgentEnvironment({}), "", run.File("stdout.txt"),
                              run.File("stderr.txt"), code, timeoutMs, &run.Cleanup());
  }
  if (!started) {
    error = "Could not start OpenCode wrapper.";
    return code;
  }
  answer = AgentReadText(run.File("stdout.txt"));
  error = AgentReadText(run.File("stderr.txt"));
  // A blank answer counts as failure even when the process exited with 0, which then becomes 1;
  // any other code is kept. The quoted error text is cut to 1000 so that a long log does not fill
  // the message.
  if (TrimView(answer).empty()) {
    const std::string trimmedError(TrimView(error));
    error = trimmedError.empty() ? "OpenCode returned an empty provider response."
                                 : "OpenCode returned no provider response: " + detail::FirstChars(trimmedError, 1000);
    if (code == 0) code = 1;
  }
  return code;
}

int RunCodexCliDefault(std::string_view workingFolder, std::string_view prompt, std::string& answer,
                       std::string& error) {
  return RunCodexCli(workingFolder, prompt, answer, error, kAgentDefaultTimeoutMs);
}

int RunKimiCliDefault(std::string_view workingFolder, std::string_view prompt, std::string& answer,
                      std::string& error) {
  return RunKimiCli(workingFolder, prompt, answer, error, kAgentDefaultTimeoutMs);
}

// The empty model leaves out "--model", so OpenCode falls back on its own choice.
int RunOpenCodeCliDefault(std::string_view workingFolder, std::string_view prompt, std::string& answer,
                          std::string& error) {
  return RunOpenCodeCli(workingFolder, prompt, answer, error, kAgentDefaultTimeoutMs, "");
}

}  // namespace velmaris
