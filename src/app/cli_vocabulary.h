#pragma once
// The words the command line accepts for stages, actions, milestones, smoke tests and providers,
// each turned into the one canonical word the dispatcher compares against. Unknown words give "".

#include <string>
#include <string_view>

namespace velmaris {

std::string NormalizeCliStage(std::string_view word);
std::string NormalizeCliAction(std::string_view word);
std::string NormalizeRunSpec(std::string_view value);
std::string NormalizeMilestone(std::string_view word);
std::string NormalizeSmokeTestName(std::string_view word);
std::string NormalizeCliProviderName(std::string_view word);

}  // namespace velmaris
