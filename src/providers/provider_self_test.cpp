/*
 * Sends one small request to a provider and records the outcome in its settings record, choosing
 * between a command-line prompt and an HTTP endpoint check by index. Missing settings are caught
 * before anything is sent and, like runtime errors, leave through one shared failure path. The
 * verdict goes back in the message, while the provider's own words are preferred for the stored
 * status, from which the log line is then built.
 */
#include "providers/provider_self_test.h"


#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/provider_table.h"
#include "foundation/text_helpers.h"
#include "lib/containers/run_error.h"
#include "lib/http/htp_state.h"
#include "providers/endpoint_models.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

/// The marker word each agent is asked to reply with.
std::string AgentMarker(int index) {
  switch (index) {
    case kProviderCodex:
      return "VELMARIS_CODEX_OK";
    case kProviderKimi:
      return "VELMARIS_KIMI_OK";
    default:
      return "VELMARIS_OPENCODE_OK";
  }
}

bool Refuse(ProviderSettings& record, const std::string& message) {
  SetProviderStatus(record, "Test Failed", message);
  SaveAppConfig();
  return false;
}

}  // namespace

bool TestProvider(int index, std::string& message) {
  message.clear();
  // A bad index leaves the message empty and has to stop here, before it is used to fetch a
  // record.
  if (!IsProviderIndex(index)) return false;
  ProviderSettings& record = Provider(index);
  // The fixture passes ahead of the key and path checks, so a provider with neither passes too;
  // this branch does not call SaveAppConfig.
  if (CurrentCliRun().UseTestProviders != 0) {
    message = "Deterministic test-provider fixture selected.";
    SetProviderStatus(record, "Test Passed", message);
    return true;
  }
  try {
    if (index == kProviderDeepSeek && TrimView(record.ApiKey).empty()) {
      message = "DeepSeek API key is required.";
      return Refuse(record, message);
    }
    if (TrimView(record.PathOrUrl).empty()) {
      message = record.IsCliAgent != 0 ? "Executable path is empty." : "Endpoint URL is empty.";
      return Refuse(record, message);
    }
    std::string answer, error;
    int code = 0;
    bool passed = false;
    if (index <= kProviderOpenCode) {
      const std::string marker = AgentMarker(index);
      code = RunProviderPrompt(index, record.WorkingDir, "Reply with exactly: " + marker, answer, error);
      // The search runs on the upper-cased answer, so "Velmaris_Codex_ok." passes for Codex, while
      // text without the marker fails whatever the exit code.
      passed = UpperText(answer).find(marker) != std::string::npos;
    } else {
      // Kestrune is tested without its key.
      const std::string key = index == kProviderKestrune ? "" : std::string(record.ApiKey);
      passed = EndpointSelfTest(record.Key, record.PathOrUrl, key, answer);
      if (!passed && index != kProviderKestrune) code = 1;
      // Without an HTTP transport the endpoint was never asked: its record keeps its last real result.
      if (const std::string problem = HTP_TransportProblem(); !passed && !problem.empty()) {
        message = problem;
        AppendLogLine(AppLogPath(), std::string(record.DisplayName) + ": not tested | " + problem);
        return false;
      }
    }
    message = passed ? "Provider test passed." : "Provider test failed.";
    std::string detail = answer;
    // The answer comes first, then the error text; with both blank and code 1 the stored detail is
    // "Provider test failed. ExitCode=1".
    if (Trim(detail).empty()) detail = Trim(error).empty() ? message + " ExitCode=" + std::to_string(code) : error;
    SetProviderStatus(record, passed ? "Test Passed" : "Test Failed", detail);
    SaveAppConfig();
    AppendLogLine(AppLogPath(), UrlWithoutUserInfo(std::string(record.DisplayName) + ": " +
                                                   std::string(record.LastStatus) + " | " +
                                                   std::string(record.LastMessage)));
    return passed;
  } catch (...) {
    message = std::string(record.DisplayName) + " test failed with runtime error " +
              std::to_string(CurrentRunErrorNumber()) + ".";
    return Refuse(record, message);
  }
}

}  // namespace velmaris
