/*
 * Tests one configured provider from end to end and leaves a report of it. Configuration checks
 * come first and return before any folder is made. The provider then has to pass its self-test,
 * answer a fixed prompt with an expected token and leave no additional PowerShell scripts behind.
 * Each stage adds to the same report, and the first failed stage ends the test through the
 * report's Fail.
 */
#include "app/provider_smoke_test.h"

#include "app/cli_vocabulary.h"
#include "app/smoke_report.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/http/htp_state.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "providers/endpoint_models.h"
#include "providers/endpoint_request.h"
#include "providers/provider_dispatch.h"
#include "providers/provider_self_test.h"

namespace velmaris {

std::string ProviderSmokeRoot() { return JoinPath(AppRoot(), "Tests/ProviderSmoke"); }

// Counts by name pattern and kind, so a folder whose name ends in .ps1 is not taken for a script.
int CountPowerShellScripts(std::string_view folder) {
  int count = 0;
  for (const FolderEntry& entry : ListFolder(folder)) {
    if (entry.kind == PathKind::File && MatchesPattern(entry.name, "*.ps1")) ++count;
  }
  return count;
}

int CliProviderSmokeTest(std::string_view providerName, std::string& message) {
  message.clear();
  const std::string key = NormalizeCliProviderName(providerName);
  if (key.empty()) {
    message = "Unknown provider for provider smoke test.";
    return 0;
  }
  const int index = ProviderIndexByKey(key);
  if (index == 0) {
    message = "Provider is not configured.";
    return 0;
  }
  ProviderSettings& record = Provider(index);
  if (record.Enabled == 0) {
    message = key + " is disabled.";
    return 0;
  }
  if (TrimView(record.PathOrUrl).empty()) {
    message = key + " has no executable/endpoint configured.";
    return 0;
  }

  // One stamp names both the report folder and the endpoint request, so the two can be matched
  // later.
  const std::string stamp = SafeIdentifier(TimeStampText());
  const std::string folder = JoinPath(ProviderSmokeRoot(), SafeIdentifier(key + "_" + stamp));
  MakeFolderTree(folder);
  const std::string artifacts = ProviderPromptArtifactFolder();
  // Taken before the self-test and the prompt, so scripts made by either of them show up in the
  // second count.
  const int before = CountPowerShellScripts(artifacts);
  SmokeReport report(JoinPath(folder, "provider_smoke_report.md"));
  report.Line("# Velmaris Provider Smoke Test");
  report.Line("");
  report.Line("- Started: " + TimeStampText());
  report.Line("- Provider: " + key);
  // The address the test goes to: for Agnes AI a set VELMARIS_AGNES_BASE_URL, not the record's.
  report.Line("- Endpoint: " + (IsEndpointProvider(index) ? EndpointInUse(key, record.PathOrUrl.str())
                                                          : std::string(record.PathOrUrl)));
  report.Line("- Existing ps1 artifacts before run: " + std::to_string(before));

  std::string verdict;
  if (!TestProvider(index, verdict)) {
    // A test that could not be sent says why in its message; the record then still holds its last real result.
    const bool sent = !IsEndpointProvider(index) || HTP_TransportProblem().empty();
    return report.Fail("Provider self-test", sent ? std::string(record.LastMessage) : verdict, message);
  }
  report.Line("- Provider self-test: Passed - " + std::string(record.LastMessage));

  const bool endpoint = IsEndpointProvider(index);
  // Endpoint providers share one token, while any other provider gets its key in it: a key ABC
  // would expect VELMARIS_ABC_OK.
  const std::string token = endpoint ? "VELMARIS_ENDPOINT_OK" : "VELMARIS_" + key + "_OK";
  const std::string prompt = "Reply with exactly: " + token;
  std::string answer, error;
  const int code = endpoint ? RunEndpointRequest(index, prompt, "cli_provider_smoke_" + stamp, answer, error)
                            : RunProviderPrompt(index, record.WorkingDir, prompt, answer, error);
  // The error text is saved beside the report only when there is some; the failure is reported
  // either way.
  if (code != 0) {
    if (!Trim(error).empty()) WriteTextFile(JoinPath(folder, "prompt_error.txt"), error + "\r\n");
    return report.Fail("Prompt execution", error, message);
  }
  const std::string requestFile = JoinPath(folder, "prompt_request.txt");
  const std::string resultFile = JoinPath(folder, "prompt_result.txt");
  // Request and answer are saved before the answer is judged, so a wrong answer can still be read
  // after the failure.
  WriteTextFile(requestFile, prompt + "\r\n");
  WriteTextFile(resultFile, answer + "\r\n");
  report.Line("- Prompt execution: " + ReplaceAll(Trim(answer), "\r\n", " "));

  // The answer only has to contain the token, in any letter case: "Sure: velmaris_endpoint_ok."
  // passes. The token itself must be upper-case, since only the answer is converted.
  if (UpperText(answer).find(token) == std::string::npos) {
    return report.Fail("Result validation", "Endpoint prompt returned text, but not the expected token.", message);
  }
  const int after = CountPowerShellScripts(artifacts);
  report.Line("- Result validation: Passed");
  report.Line("- Existing ps1 artifacts after run: " + std::to_string(after));
  // Only growth fails. With 3 scripts before, 4 after is a failure, while 3 or fewer passes.
  if (after > before) return report.Fail("ps1 check", "Provider smoke test created new ps1 artifacts.", message);
  report.Line("- ps1 check: Passed");
  report.Line("");
  report.Line("## Artifacts");
  report.Line("- Report: " + report.Path());
  report.Line("- Request: " + requestFile);
  report.Line("- Result: " + resultFile);
  report.Line("");
  report.Line("RESULT: PASS");
  // The pass line and this write are reached only after every check above has succeeded.
  report.Write();
  message = "Provider smoke test passed. Report: " + report.Path();
  return 1;
}

}  // namespace velmaris
