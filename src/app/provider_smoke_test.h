#pragma once

#include <string>
#include <string_view>

namespace velmaris {

/// Application root + Tests/ProviderSmoke.
std::string ProviderSmokeRoot();

/// Checks one provider end to end (its self-test, one exact-reply prompt, no new PowerShell scripts left in
/// the prompt artefact folder) and writes provider_smoke_report.md into a run folder of its own. 1 pass, 0 failure.
int CliProviderSmokeTest(std::string_view providerName, std::string& message);

/// Number of "*.ps1" files in a folder.
int CountPowerShellScripts(std::string_view folder);

}  // namespace velmaris
