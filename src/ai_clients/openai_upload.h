#pragma once
// The multipart upload shared by the transcription and the image edit: at most two attempts.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/http/htp_headers.h"

namespace velmaris::detail {

/// The three headers of an upload: the bearer key, an empty "Expect" (no 100-continue) and "Connection: close".
HtpHeaderList AiuUploadHeaders();

/// Posts the file and fields with HTP_UploadMultipartForm. A status other than 0 ends at once; after a
/// first status 0 the upload waits 250 ms and tries once more. `lastError` keeps the HTTP error text
/// of the last attempt that gave status 0. Returns the last status.
int32_t AiuUploadWithRetry(std::string_view url, std::string_view filePath, std::string_view fileField,
                           const HtpFormFieldList& fields, std::string& reply, std::string& lastError);

}  // namespace velmaris::detail
