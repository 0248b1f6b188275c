#pragma once
// The Codex, Kimi and OpenCode runners: find the agent's executable, run it once in a private run folder
// and turn what it wrote into an answer, an error text and an exit code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// Executable look-up: the two variables of the agent, its standard locations under $HOME, then PATH.
/// Each returns the full path of an existing file or an empty text.
std::string ResolveCodexCli();
std::string ResolveKimiCli();
std::string ResolveOpenCodeCli();
std::string CodexCliPath();
std::string KimiCliPath();
std::string OpenCodeCliPath();

int RunCodexCli(std::string_view workingFolder, std::string_view prompt, std::string& answer, std::string& error,
                int64_t timeoutMs);
int RunKimiCli(std::string_view workingFolder, std::string_view prompt, std::string& answer, std::string& error,
               int64_t timeoutMs);
/// The working folder is accepted but not used: OpenCode works in its run folder.
int RunOpenCodeCli(std::string_view workingFolder, std::string_view prompt, std::string& answer, std::string& error,
                   int64_t timeoutMs, std::string_view model);
int RunCodexCliDefault(std::string_view workingFolder, std::string_view prompt, std::string& answer,
                       std::string& error);
int RunKimiCliDefault(std::string_view workingFolder, std::string_view prompt, std::string& answer,
                      std::string& error);
int RunOpenCodeCliDefault(std::string_view workingFolder, std::string_view prompt, std::string& answer,
                          std::string& error);

/// Builds the private Kimi profile under `stateFolder` from the user's ~/.kimi and returns the environment
/// entries ("NAME=value") the agent runs with; `removed` gets the variables it must run without and `copied`
/// the files copied into the profile.
std::vector<std::string> PrepareKimiProfile(std::string_view stateFolder, std::vector<std::string>& removed,
                                            std::vector<std::string>& copied);
void ReadKimiConfigDefaults(std::string_view configText, std::string& defaultModel, std::string& baseUrl);
/// A value of a configuration text of "[section]" and "key = value" lines; empty header: any section.
std::string ConfigFileValue(std::string_view text, std::string_view sectionHeader, std::string_view key);
int CountTextLines(std::string_view text);
std::string TextLineAt(std::string_view text, int n);
bool CopyFileIfExists(std::string_view source, std::string_view target);
/// Kimi's standard output without blank lines and resume hints, each line trimmed and ended by CR LF.
std::string CleanKimiOutput(std::string_view text);

}  // namespace velmaris
