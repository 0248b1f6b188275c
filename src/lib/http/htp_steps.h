#pragma once

// The steps that every request, download and upload runs, each recording its failure.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/http/htp_headers.h"
#include "lib/http/htp_url.h"
#include "platform/http_transport.h"

namespace velmaris {

bool INT_InitializeSession(int32_t userAgentIndex, HttpTransfer& session);
bool INT_ConfigureSession(HttpTransfer& session);
bool INT_ConnectToServer(HttpTransfer& session, const HtpParsedUrl& parsed);
bool INT_CreateRequest(HttpTransfer& connection, std::string_view verb, const HtpParsedUrl& parsed, int32_t flags);
bool INT_SetRequestTimeouts(HttpTransfer& request);
bool INT_SetRequestOptions(HttpTransfer& request, const HtpParsedUrl& parsed, int32_t flags);
bool INT_AddRequestHeaders(HttpTransfer& request, const HtpHeaderList& headers);
bool INT_SendRequest(HttpTransfer& request, std::string_view body);
bool INT_FinalizeSentRequest(HttpTransfer& request);
int32_t INT_QueryStatusCode(HttpTransfer& request);
std::u16string INT_QueryHeaderText(HttpTransfer& request, std::string_view name);
/// Reads the whole body. On a reading failure `body` keeps what was read; past the body limit it
/// is emptied and error 8 recorded.
bool INT_ReadResponseBody(HttpTransfer& request, std::string& body);

}  // namespace velmaris
