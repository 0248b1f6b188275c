#pragma once
// A scripted provider that answers each request with the next answer of a list, for tests of stages that ask again.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "providers/provider_dispatch.h"

namespace velmaris::testing_support {

/// Answers every provider request with the next of `answers` (the last one again once they run out) and keeps each
/// prompt in `prompts`. Both are read at each request, so a test may fill `answers` after this call.
inline void AnswerInTurn(const std::vector<std::string>& answers, std::vector<std::string>& prompts) {
  detail::SetScriptedProvider(
      [&answers, &prompts](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
        prompts.emplace_back(prompt);
        result = answers[std::min(prompts.size(), answers.size()) - 1];
        return 0;
      });
}

}  // namespace velmaris::testing_support
