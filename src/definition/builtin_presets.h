#pragma once

#include <string>
#include <string_view>

#include "definition/preset_documents.h"

// The thirteen built-in language presets, the default documents of every preset and the writer of `preset.cfg`.
// Seeding writes only missing or empty files (atomically), so a user's edits survive and a deleted file, or one
// left empty by a killed start, comes back with its default.
//
// On Linux the command templates are `/bin/sh` text. Tokens stay unexpanded in the store; whoever runs a command
// replaces each token by its value quoted for the shell. `%EXE_RUNNER%` stands for the command that runs a program
// through the exe runner (see platform/confinement/exe_runner.h), through which every `.exe` is started.

namespace velmaris {

/// The token that stands for the exe runner's command prefix in the built-in command templates.
inline constexpr std::string_view kExeRunnerToken = "%EXE_RUNNER%";

/// The exe runner's own Wine prefix: `<AppRoot>/Build/WinePrefix`.
std::string ExeRunnerPrefixFolder();
/// The value of `%EXE_RUNNER%`: the command that runs a program through the exe runner (`velmaris-probe run-exe`,
/// beside this executable), already quoted for /bin/sh.
std::string ExeRunnerCommand();

bool EnsureBuiltInLanguagePresets();

bool EnsureLanguagePresetFiles(std::string_view key, std::string_view displayName, std::string_view aliases,
                               std::string_view compilerExeToken, std::string_view compilerExeFallback,
                               std::string_view workingDirToken, std::string_view workingDirFallback,
                               std::string_view compileCommand, std::string_view rebuildCommand,
                               std::string_view cleanCommand, std::string_view testCommand,
                               std::string_view outputPattern, std::string_view codeContextBase);

/// Rewrites the preset's preset.cfg atomically; false when it could not be written.
bool WritePresetConfig(std::string_view key, std::string_view displayName, std::string_view aliases,
                       std::string_view compilerExeToken, std::string_view compilerExeFallback,
                       std::string_view workingDirToken, std::string_view workingDirFallback,
                       std::string_view compileCommand, std::string_view rebuildCommand, std::string_view cleanCommand,
                       std::string_view testCommand, std::string_view outputPattern, std::string_view lastAssistStamp,
                       std::string_view normalizeCrlf);

std::string DefaultNormalizeCrlf(std::string_view key);
std::string PresetNormalizesCrlf(std::string_view key);

}  // namespace velmaris
