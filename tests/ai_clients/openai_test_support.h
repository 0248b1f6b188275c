#pragma once

#include <gtest/gtest.h>

#include "ai_clients/openai_options.h"
#include "ai_clients/openai_settings.h"
#include "lib/http/htp.h"
#include "support/loopback_http_server.h"
#include "support/openai_answers.h"
#include "support/temp_folder.h"

namespace velmaris::testing_support {

/// Every OpenAI client test: a loopback server standing in for the API (its root "<server>/v1" replaces
/// the service's base URL), fresh client settings with a key, and a fresh HTTP thread state.
class OpenAiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::HtpState() = HtpThreadState{};
    AIU_SetServiceFlags(1, 1, 1, 1);
    AIU_Initialize();
    AIU_SetAPI_Key("sk-test-key");
    server_.SetHandler(OpenAiHandler(answers_));
  }

  /// Replaces the answers the server gives from now on.
  void Answer(const OpenAiAnswers& answers) {
    answers_ = answers;
    server_.SetHandler(OpenAiHandler(answers_));
  }

  /// The message of the thread's last error, without the "[date time] [AIU:name] Error (code): " head.
  static std::string LastMessageText() {
    const std::string line = HTP_WideToUtf8(AIU_GetLastError());
    const size_t at = line.find("): ");
    return at == std::string::npos ? line : line.substr(at + 3);
  }

  LoopbackHttpServer server_;
  ScopedEnvironment base_url_{"VELMARIS_OPENAI_BASE_URL", server_.Url("/v1")};
  OpenAiAnswers answers_;
  TempFolder folder_;
};

}  // namespace velmaris::testing_support
