/*
 * Sends a multipart form with the current API key as bearer token and repeats it once if no HTTP
 * status came back. An answer such as 401 or 500 counts as final and is left to the caller.
 */
#include "ai_clients/openai_upload.h"

#include <chrono>
#include <thread>

#include "ai_clients/openai_settings.h"
#include "lib/http/htp_multipart.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_text.h"

namespace velmaris::detail {

HtpHeaderList AiuUploadHeaders() {
  return {MakeHtpHeader(u"Authorization", HTP_Utf8ToWide("Bearer " + AIU_GetAPI_Key())),
          MakeHtpHeader(u"Expect", u""), MakeHtpHeader(u"Connection", u"close")};
}

int32_t AiuUploadWithRetry(std::string_view url, std::string_view filePath, std::string_view fileField,
                           const HtpFormFieldList& fields, std::string& reply, std::string& lastError) {
  constexpr int kAttempts = 2;
  constexpr auto kPause = std::chrono::milliseconds(250);
  const HtpHeaderList headers = AiuUploadHeaders();
  int32_t status = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    status = HTP_UploadMultipartForm("POST", url, filePath, fileField, fields, reply, headers, 0, 0);
    if (status != 0) break;
    // Saved at once, before the next attempt can replace it. It may stay filled although the
    // second attempt succeeds, so the status decides.
    lastError = HTP_GetLastError();
    if (attempt < kAttempts) std::this_thread::sleep_for(kPause);
  }
  return status;
}

}  // namespace velmaris::detail
