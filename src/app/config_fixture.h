#pragma once
// config:fixture-roundtrip: the producer of an external check of the settings and secret-handling code. Run from
// an executable copied into an isolated Build/Tests/ReliabilityConfig_* tree, it saves the loaded settings again
// and writes one marker through each redacting writer into that executable's folder. Such a copy is its own
// application root (AppRoot), so the settings it loads and saves are those of its own Config folder.

#include <string>
#include <string_view>

namespace velmaris {

/// True when the executable folder is a producer root of the reliability tree and the input config lies in its
/// immutable Input folder; else the reason.
bool CheckFixtureExecutableRoot(std::string_view executableFolder, std::string_view inputConfig, std::string& message);
/// The round trip in mode Clean or NegativeLeak (exit code 0, 2 or 3).
int CliConfigFixtureRoundTrip(const std::string& inputConfig, const std::string& mode, std::string& details,
                              std::string& message);

}  // namespace velmaris
