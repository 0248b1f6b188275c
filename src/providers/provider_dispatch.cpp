/*
 * Sends a prompt to whoever has to answer it and hands back an exit code, an answer and an error
 * text. RunProviderRequest tries three sources in a fixed order: the scripted provider, the test
 * fixtures, then the real route, where RouteRequest separates command-line agents from endpoints.
 * During a command-line run it also keeps a heartbeat going around the request. The two public
 * file writers share WriteRedactedFile, so prompts and answers get the same redaction.
 */
#include "providers/provider_dispatch.h"

#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/agent_runners.h"
#include "providers/answer_cleaning.h"
#include "providers/endpoint_request.h"
#include "providers/test_provider.h"

namespace velmaris {
namespace {

constexpr std::string_view kHeartbeatOperation = "provider";

// Holds the one scripted provider of the process. Being a local static, it is built on first use,
// so SetScriptedProvider can be called at any time, even during static initialisation.
detail::ScriptedProvider& ScriptedProviderSlot() {
  static detail::ScriptedProvider provider;
  return provider;
}

bool InTestProviderMode() { return CurrentCliRun().UseTestProviders != 0; }

int RunAgentProvider(int index, std::string_view workingFolder, std::string_view prompt, std::string& result,
                     std::string& error) {
  const int64_t timeoutMs = ProviderTimeoutMs(index);
  switch (index) {
    case kProviderCodex:
      return RunCodexCli(workingFolder, prompt, result, error, timeoutMs);
    case kProviderKimi:
      return RunKimiCli(workingFolder, prompt, result, error, timeoutMs);
    default:
      // Reached for OpenCode only, since RouteRequest passes on no index outside the agents'
      // range. It is the one agent that is given the record's model name.
      return RunOpenCodeCli(workingFolder, prompt, result, error, timeoutMs, Provider(index).ModelName);
  }
}

int RouteRequest(int index, std::string_view workingFolder, std::string_view prompt, std::string_view tag,
                 std::string& result, std::string& error) {
  result.clear();
  error.clear();
  // Both range checks rely on the index constants being consecutive, agents first and endpoints
  // after them. The working folder matters to agents only, the tag to endpoints only.
  if (index >= kProviderCodex && index <= kProviderOpenCode) {
    // Endpoint answers are normalised by their cleaning; an agent's answer is brought into the same form here.
    const int code = RunAgentProvider(index, workingFolder, prompt, result, error);
    result = NormalizeProviderAnswer(result);
    return code;
  }
  if (index >= kProviderLmStudio && index <= kProviderAgnes) return RunEndpointRequest(index, prompt, tag, result, error);
  error = "This provider is not yet wired for workflow generation.";
  return kProviderNotWired;
}

// The atomic writer creates the folder part of the path itself; other processes poll some of these files (queue
// status files, review answers), so a reader never sees half of one.
bool WriteRedactedFile(std::string_view path, std::string_view text) {
  return WriteTextFileAtomic(path, RedactSecrets(text)) && FileExists(path);
}

}  // namespace

int RunProviderRequest(int index, std::string_view workingFolder, std::string_view prompt, std::string_view tag,
                       std::string& result, std::string& error) {
  // Read once, so that the start and the stop of the heartbeat depend on the same answer even if
  // the run's state changes during the request.
  const bool cliRun = IsCliRunActive();
  if (cliRun) StartHeartbeat(kHeartbeatOperation, "Provider request started.");

  int code = 0;
  // The scripted provider comes first, so it also replaces the fixtures when test-provider mode is
  // on. The fixture branch leaves the code at 0, so a fixture answer counts as a success.
  if (ScriptedProviderSlot()) {
    result.clear();
    error.clear();
    code = ScriptedProviderSlot()(index, prompt, tag, result, error);
  } else if (InTestProviderMode()) {
    result = FixtureProviderAnswer(prompt);
    error.clear();
  } else {
    code = RouteRequest(index, workingFolder, prompt, tag, result, error);
  }

  // The heartbeat is stopped only while it still carries this operation's name; one that other
  // code started in the meantime under another name is left running.
  if (cliRun && CurrentCliRun().HeartbeatOperation == kHeartbeatOperation) {
    StopHeartbeat("Provider request completed with exit code " + std::to_string(code) + ".");
  }
  return code;
}

std::string AnsweringProviderName(int index) {
  return InTestProviderMode() ? std::string(kTestProviderName) : ProviderDisplayName(index);
}

int RunProviderPrompt(int index, std::string_view workingFolder, std::string_view prompt, std::string& result,
                      std::string& error) {
  return RunProviderRequest(index, workingFolder, prompt, "", result, error);
}

// The repaired minutes are written back to the record but not saved here. A stored 0 becomes 30
// minutes, or 1800000 ms. A stored 10 stays 10 for Codex, giving 600000 ms, but is raised to 30
// for Kimi and LM Studio. An invalid index gets 30 minutes and touches no record.
int64_t ProviderTimeoutMs(int index) {
  constexpr int64_t kMinute = 60000;
  if (!IsProviderIndex(index)) return 30 * kMinute;
  ProviderSettings& provider = Provider(index);
  int32_t minutes = provider.TimeoutMinutes;
  if (minutes <= 0) minutes = 30;
  if ((index == kProviderKimi || index == kProviderLmStudio) && minutes < 30) minutes = 30;
  provider.TimeoutMinutes = minutes;
  return static_cast<int64_t>(minutes) * kMinute;
}

bool IsOfflineTargetFixture() { return CurrentCliRun().UseTestProviders != 0 && IsTargetScopedProject(); }

bool WriteRedactedPromptFile(std::string_view path, std::string_view text) { return WriteRedactedFile(path, text); }

bool WriteRedactedResultFile(std::string_view path, std::string_view text) { return WriteRedactedFile(path, text); }

void detail::SetScriptedProvider(ScriptedProvider provider) { ScriptedProviderSlot() = std::move(provider); }

}  // namespace velmaris
