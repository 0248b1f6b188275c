/*
 * Declares two readiness checks for a single provider key and two operations on the stage
 * assignments, which report success or failure text in `message`.
 */
#pragma once
// --use-test-providers and the --coding/--inspector/--stub-provider overrides.

#include <string>

namespace velmaris {

bool IsProviderReadyForSmoke(const std::string& provider_key);
bool IsTestProviderUsable(const std::string& provider_key);
bool UseTestProviders(std::string& message);
bool ApplyProviderOverrides(const std::string& coding_key, const std::string& inspector_key,
                            const std::string& stub_key, std::string& message);

}  // namespace velmaris
