#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/http/htp_headers.h"

namespace velmaris {

class HttpTransfer;

/// "----WebKitFormBoundary" and 16 random letters and digits.
std::string INT_NewBoundary();
/// Field parts, the file part and the closing boundary in one body. An empty `mediaType` picks the
/// type by the file's extension.
bool HTP_BuildMultipartBody_Full(std::string_view boundary, std::string_view filePath, const HtpFormFieldList& fields,
                                 std::string& body, std::string_view fileFieldName, std::string_view mediaType);
/// The field parts (`preamble`) and the file part's head (`fileHead`) of the same body.
bool HTP_BuildMultipartBody_Streamed(std::string_view boundary, std::string_view filePath,
                                     const HtpFormFieldList& fields, std::string& preamble, std::string& fileHead,
                                     std::string_view fileFieldName, std::string_view mediaType);
bool INT_ReadWholeFile(std::string_view path, std::string& bytes);
bool INT_OpenUploadRequest(std::string_view url, std::string_view verb, int32_t flags, int32_t userAgentIndex,
                           const HtpHeaderList& headers, HttpTransfer& request);
bool INT_Upload_SendAndReceive(HttpTransfer& request, const std::string& body, std::string& responseBody);
bool INT_StreamMultipartUpload(HttpTransfer& request, std::string_view boundary, const std::string& preamble,
                               const std::string& fileHead, std::string_view filePath);

/// Posts a file and fields as multipart/form-data built in memory. Returns the status whenever the
/// server answered (also outside 200..299), 0 on other failures.
int32_t HTP_UploadMultipartForm(std::string_view verb, std::string_view url, std::string_view filePath,
                                std::string_view fileFieldName, const HtpFormFieldList& fields,
                                std::string& responseBody, const HtpHeaderList& extraHeaders, int32_t flags,
                                int32_t userAgentIndex);
/// The same body streamed from the file; the status for 200..299, else 0.
int32_t HTP_UploadFile(std::string_view verb, std::string_view url, std::string_view filePath,
                       const HtpFormFieldList& fields, const HtpHeaderList& extraHeaders, int32_t flags,
                       int32_t userAgentIndex, std::string& responseBody);

}  // namespace velmaris
