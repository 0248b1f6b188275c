#pragma once
// The PowerBASIC smoke test behind `--smoke-test POWERBASIC`: a tiny MiniBasic project seeded from a fixed
// brief, its stub structure created and frozen without any provider round, then the POWERBASIC preset's rebuild
// and test commands run on the generated source. The report is Build/Tests/Smoke/powerbasic_<stamp>/smoke_report.md
// below the application root.

#include <string>
#include <string_view>

namespace velmaris {

std::string SmokeTestRoot();
/// 1 pass, 0 failure; `reuse` keeps the open project instead of creating one named `projectName`.
int CliPowerBasicSmokeTest(std::string_view projectName, bool reuse, std::string& message);
/// Writes the fixed MiniBasic brief and structure into the open project and applies its presets.
int SeedMiniBasicSmokeProject(std::string& message);
/// Rewrites the stub registry into a frozen, complete state for a deterministic build.
int NormalizeSmokeStubRegistry(std::string& message);
/// Replaces the project tokens of a preset command with shell-quoted paths.
std::string ExpandSmokeCommandTokens(std::string_view command);

}  // namespace velmaris
