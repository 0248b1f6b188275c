#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai_clients/agnes_state.h"
#include "ai_clients/lms_core.h"
#include "lib/http/htp.h"
#include "support/fixed_clock.h"
#include "support/lm_studio_answers.h"
#include "support/loopback_http_server.h"
#include "support/temp_folder.h"

namespace velmaris::testing_support {

/// Every local model-server client test: a scripted LM Studio on the loopback server as the client's base, the
/// client's settings back at their defaults, no provider keys in the environment, and pauses recorded instead of
/// slept.
class LmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::HtpState() = HtpThreadState{};
    script_.Install(server_);
    LMS_Initialize(LmStudioScript::BaseUrl(server_));
    LMS_SetRetryOptions(3, 1, 350);
    LMS_SetAutoLoadOptions(1, 20000, 500);
    LMS_SetModelTtl(0);
    LMS_ResetModelSlots();
    AGN_Initialize();
    LMS_SetPauseFunction([this](int32_t ms) {
      const std::lock_guard<std::mutex> lock(pause_mutex_);
      pauses_.push_back(ms);
    });
    HTP_SetTimeouts(2000, 2000, 5000, 5000);
  }

  void TearDown() override { LMS_SetPauseFunction({}); }

  std::vector<int32_t> Pauses() {
    const std::lock_guard<std::mutex> lock(pause_mutex_);
    return pauses_;
  }

  /// The chat-completions requests the server received, in order.
  std::vector<RecordedRequest> ChatRequests() const {
    std::vector<RecordedRequest> chats;
    for (const RecordedRequest& request : server_.Requests()) {
      if (request.Path().find("/chat/completions") != std::string::npos) chats.push_back(request);
    }
    return chats;
  }

  LmStudioScript script_;  // outlives the server, whose threads call it
  LoopbackHttpServer server_;
  ScopedEnvironment agnes_key_ = ScopedEnvironment::Unset("AGNES_API_KEY");
  ScopedEnvironment agnes_base_{"VELMARIS_AGNES_BASE_URL", server_.Url("/agnes/v1")};
  std::mutex pause_mutex_;
  std::vector<int32_t> pauses_;
};

}  // namespace velmaris::testing_support
