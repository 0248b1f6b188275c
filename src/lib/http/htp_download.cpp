/*
 * Sends a request and writes the body of the answer to a file chunk by chunk. Arguments are
 * checked first, then the request is prepared, sent and answered, and only a 2xx status leads to
 * the output file being touched. Another status has its body read into the error message instead.
 * Results are a plain status or flag; the reason for a failure goes to the shared HTTP error
 * state.
 */
#include "lib/http/htp_download.h"

#include <cerrno>
#include <cstdio>

#include "lib/http/htp_charset.h"
#include "lib/http/htp_files.h"
#include "lib/http/htp_request.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_steps.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

constexpr size_t kReadChunk = 65536;
constexpr const char* kFileIo = "INT_ReceiveResponseToFile (File I/O)";

bool OpenDownloadRequest(HttpTransfer& request, std::string_view url, std::string_view verb, std::string_view body,
                         int32_t flags, int32_t userAgentIndex, const HtpHeaderList& headers) {
  HtpParsedUrl parsed;
  // The steps run strictly left to right and the first false skips the rest, so nothing is sent
  // unless all the preparation succeeded.
  return INT_ParseURL(url, parsed) && INT_InitializeSession(userAgentIndex, request) &&
         INT_ConfigureSession(request) && INT_ConnectToServer(request, parsed) &&
         INT_CreateRequest(request, verb, parsed, flags) && INT_SetRequestOptions(request, parsed, flags) &&
         INT_AddRequestHeaders(request, headers) && INT_SendRequest(request, body);
}

}  // namespace

bool INT_ReceiveResponseToFile(HttpTransfer& request, std::string_view path, int32_t append) {
  const std::string name(path);
  // When replacing, the old file goes before any of the body is read, so a transfer that breaks
  // off leaves a partial file and not the old one. Mode "ab" below then serves both cases.
  if (append != 1 && detail::FileExists(path) && std::remove(name.c_str()) != 0) {
    HTP_SetError(kFileIo, detail::FileErrorNumber(errno, path), path, "");
    return false;
  }
  int32_t error = 0;
  detail::FileHandle file = detail::OpenFile(path, "ab", error);
  if (error != 0) {
    HTP_SetError(kFileIo, error, path, "");
    return false;
  }
  bool ok = true;
  std::string chunk;
  while (ok) {
    chunk.clear();
    const int read_error = request.ReadBody(chunk, kReadChunk);
    if (read_error != 0) {
      HTP_SetError("WinHttpReadData", read_error, path, "");
      ok = false;
    } else if (chunk.empty()) {
      // A successful read that yields an empty chunk marks the end of the body.
      break;
    } else if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
      HTP_SetError(kFileIo, detail::FileErrorNumber(errno, path), path, "");
      ok = false;
    }
  }
  // Closing flushes buffered data, so a full disk may show up only here; an earlier error is kept.
  const int32_t close_error = detail::CloseFile(file, path);
  if (close_error != 0 && ok) {
    HTP_SetError(kFileIo, close_error, path, "");
    ok = false;
  }
  return ok;
}

int32_t HTP_RequestAndSaveToFile(std::string_view verb, std::string_view url, std::string_view outputPath,
                                 std::string_view body, const HtpHeaderList& headers, int32_t flags,
                                 int32_t userAgentIndex, int32_t append) {
  static constexpr const char* kName = "HTP_RequestAndSaveToFile";
  int32_t code = 0;
  const char* message = "";
  if (detail::TrimBlanks(url).empty()) {
    code = 12005;
    message = "URL is empty";
  } else if (detail::TrimBlanks(outputPath).empty()) {
    code = 87;
    message = "Output file path is empty";
  } else if (INT_VerbCode(verb) == -1) {
    code = 12006;
    message = "Invalid Request Type";
  }
  if (code != 0) {
    HTP_SetError(kName, code, message, verb);
    return 0;
  }
  // -1 selects the configured user agent; an index that is still negative becomes 0.
  if (userAgentIndex == -1) userAgentIndex = detail::HtpState().UserAgentIndex;
  if (userAgentIndex < 0) userAgentIndex = 0;
  // A HEAD answer has no body to save, so the flag is dropped whatever the caller passed.
  flags &= ~kHtpFlagHead;
  HtpHeaderList copy;
  HTP_CopyHeaders(headers, copy);

  HttpTransfer request;
  const std::string verb_text = detail::AsciiUpper(detail::TrimBlanks(verb));
  if (!OpenDownloadRequest(request, detail::TrimBlanks(url), verb_text, body, flags, userAgentIndex, copy)) return 0;
  const int receive_error = request.ReceiveResponse();
  if (receive_error != 0) {
    HTP_SetError("HTP_RequestAndSaveToFile (WinHttpReceiveResponse)", receive_error, url, verb);
    return 0;
  }
  const int32_t status = INT_QueryStatusCode(request);
  if (status == 0) return 0;  // the status query has recorded why
  if (status < 200 || status > 299) {
    std::string error_body;
    std::string message_text;
    if (INT_ReadResponseBody(request, error_body)) {
      // The empty content type means UTF-8. A successful decode zeroes the last error code, so the
      // status error must be set after it.
      message_text = std::string(verb) + " Status Error: " + HTP_WideToUtf8(HTP_DecodeByCharset(error_body, ""));
    } else {
      message_text = std::string(verb) + " Status Error (Failed to read body)";
    }
    HTP_SetError(kName, status, url, message_text);
    return status;
  }
  return INT_ReceiveResponseToFile(request, outputPath, append) ? status : 0;
}

}  // namespace velmaris
