/*
 * Uploads one file with form fields as multipart/form-data, either from a body built in memory or
 * streamed from disk. Both ways check the URL and file, make a boundary, build the parts with the
 * same helpers, open the request, send, and then read status and response. The in-memory way joins
 * everything into one string, while the streamed way lets StreamedBody hand out the same bytes in
 * pieces and must announce their total length beforehand. The boundary in the body has to be the
 * one named in the Content-Type header. Failures are recorded through HTP_SetError.
 */
#include "lib/http/htp_multipart.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <random>

#include "lib/http/htp_files.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_steps.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

// Bytes asked for per read, both when loading a whole file and when streaming it.
constexpr size_t kFileChunk = 65536;
// The largest unsigned 32-bit value; HTP_UploadMultipartForm refuses a longer in-memory body.
constexpr uint64_t kSingleSendLimit = 4294967295ull;

struct UploadType {
  const char* extension;
  const char* type;
};

constexpr std::array<UploadType, 12> kUploadTypes{{{".png", "image/png"},
                                                   {".jpg", "image/jpeg"},
                                                   {".jpeg", "image/jpeg"},
                                                   {".jpe", "image/jpeg"},
                                                   {".webp", "image/webp"},
                                                   {".gif", "image/gif"},
                                                   {".bmp", "image/bmp"},
                                                   {".dib", "image/bmp"},
                                                   {".wav", "audio/wav"},
                                                   {".mp3", "audio/mpeg"},
                                                   {".m4a", "audio/mp4"},
                                                   {".ogg", "audio/ogg"}}};

// A given type wins, trimmed and in lower case. Otherwise the lower-cased extension decides, so
// "photo.PNG" gives image/png, and an extension not in the table gives application/octet-stream.
std::string UploadMediaType(std::string_view filePath, std::string_view mediaType) {
  const std::string given = detail::AsciiLower(detail::TrimBlanks(mediaType));
  if (!given.empty()) return given;
  const std::string extension =
      detail::AsciiLower(std::filesystem::path(std::string(filePath)).extension().string());
  for (const UploadType& entry : kUploadTypes) {
    if (extension == entry.extension) return entry.type;
  }
  return "application/octet-stream";
}

/// A name inside a quoted header parameter: quotes and line ends are percent-escaped.
std::string QuotedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    // A bare quote would end the parameter early and a line end would start a new header line. For
    // example, a"b becomes a%22b; a '%' already in the name stays as it is.
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

/// The file's name without its folders; both separators count.
std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Writes one complete part per field, each ending in a line end so that the next "--" boundary
// starts on its own line. Names and values are cut to their limits before trimming, and a field
// whose name is then empty is left out. No fields give an empty string.
std::string FieldParts(std::string_view boundary, const HtpFormFieldList& fields) {
  std::string out;
  for (const HtpFormField& field : fields) {
    const std::string name = detail::TrimBlanks(std::string_view(field.Name).substr(0, kHtpFieldNameLimit));
    if (name.empty()) continue;
    const std::string value = detail::TrimBlanks(std::string_view(field.Value).substr(0, kHtpFieldValueLimit));
    out += "--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"" + QuotedName(name) + "\"\r\n\r\n" + value + "\r\n";
  }
  return out;
}

// Ends with the blank line that closes the part's headers, so the file bytes must follow directly.
// A blank field name becomes "file", and the file name is sent without its folders.
std::string FileHead(std::string_view boundary, std::string_view filePath, std::string_view fileFieldName,
                     std::string_view mediaType) {
  std::string field = detail::TrimBlanks(fileFieldName);
  if (field.empty()) field = "file";
  std::string out = "--";
  out += boundary;
  out += "\r\nContent-Disposition: form-data; name=\"" + QuotedName(field) + "\"; filename=\"" +
         QuotedName(BaseName(filePath)) + "\"\r\nContent-Type: " + UploadMediaType(filePath, mediaType) + "\r\n\r\n";
  return out;
}

// The leading line end finishes the file content, which has none of its own. With a boundary from
// INT_NewBoundary, 38 characters long, this is 2 + 2 + 38 + 2 + 2 = 46 bytes.
std::string Closing(std::string_view boundary) { return "\r\n--" + std::string(boundary) + "--\r\n"; }

// Headers in `extra` replace the ones set here when their names match. A Content-Type passed in
// `extra` must therefore name the same boundary, or the server cannot split the body.
HtpHeaderList UploadHeaders(const std::string& boundary, const HtpHeaderList& extra) {
  HtpHeaderList own;
  own.push_back(MakeHtpHeader(u"Content-Type", HTP_Utf8ToWide("multipart/form-data; boundary=" + boundary)));
  own.push_back(MakeHtpHeader(u"Expect", u"100-continue"));
  HtpHeaderList merged;
  HTP_MergeHeaders(own, extra, merged);
  return merged;
}

/// The steps of a streamed upload, each with the name its failure is recorded under.
enum UploadStep : size_t { kStartStep, kPreambleStep, kFileHeadStep, kFileChunkStep, kCrlfStep, kClosingStep };
// Indexed by UploadStep, so the order and number of names must follow the enum.
constexpr std::array<const char*, 6> kUploadStepNames{
    "WinHttpSendRequest (Chunked Start)", "WinHttpWriteData (Preamble)",       "WinHttpWriteData (File Headers)",
    "WinHttpWriteData (File Chunk)",      "WinHttpWriteData (CRLF Terminator)", "WinHttpWriteData (CRLF + Closing Boundary)"};

/// Hands out the streamed body piece by piece: field parts, file head, the file in chunks, the line end and the
/// closing boundary, and tells which of these steps the transfer had reached.
class StreamedBody {
 public:
  StreamedBody(std::string preamble, std::string file_head, std::string_view boundary, std::FILE* file,
               std::string_view path)
      : texts_{std::move(preamble), std::move(file_head), "\r\n", "--" + std::string(boundary) + "--\r\n"},
        file_(file),
        path_(path) {}

  // Each call moves on to the next piece and puts it in `chunk`. It returns 0, or a file error
  // number if reading fails. An empty `chunk` with 0 means that the whole body has been handed
  // out.
  int Next(std::string& chunk) {
    chunk.clear();
    // An empty text is passed over, because an empty chunk would look like the end of the body.
    // Without fields, the first call therefore gives the file head.
    while (step_ < kFileChunkStep) {
      step_ = static_cast<UploadStep>(step_ + 1);
      // The step changes before the first read, so a failing read is reported as a file chunk
      // failure.
      if (step_ == kFileChunkStep) break;
      chunk = Text(step_);
      if (!chunk.empty()) return 0;
    }
    if (step_ == kFileChunkStep && !file_done_) {
      chunk.resize(kFileChunk);
      const size_t got = std::fread(chunk.data(), 1, kFileChunk, file_);
      chunk.resize(got);
      if (got > 0) return 0;
      // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
      if (std::ferror(file_)) return detail::FileErrorNumber(errno, path_);
      file_done_ = true;
    }
    // Reached first with the file finished, giving the line end, and on the next call giving the
    // closing boundary. After that `chunk` stays empty.
    if (step_ < kClosingStep) {
      step_ = static_cast<UploadStep>(step_ + 1);
      chunk = Text(step_);
    }
    return 0;
  }

  /// Starts again at the field parts, for a redirect that sends the body once more.
  int Rewind() {
    step_ = kStartStep;
    file_done_ = false;
    // A successful fseek also clears the end-of-file mark, so the file can be read again from its
    // first byte.
    if (std::fseek(file_, 0, SEEK_SET) != 0) return detail::FileErrorNumber(errno, path_);
    return 0;
  }

  /// The step of the last piece handed out; the start while none was.
  UploadStep Step() const { return step_; }

 private:
  const std::string& Text(UploadStep step) const {
    // Maps steps 1 and 2 to texts 0 and 1, and steps 4 and 5 to texts 2 and 3. The file chunk step
    // has no text, and Next does not ask for one.
    return texts_[step < kFileChunkStep ? step - kPreambleStep : step - kCrlfStep + 2];
  }

  std::array<std::string, 4> texts_;  // preamble, file head, line end, closing boundary
  // Borrowed: the caller's FileHandle closes it and must outlive this object.
  std::FILE* file_;
  std::string path_;
  UploadStep step_ = kStartStep;
  // Keeps Next from reading again once the end of the file was seen.
  bool file_done_ = false;
};

}  // namespace

std::string INT_NewBoundary() {
  // One generator per thread, seeded on first use, so threads need no lock here.
  static thread_local std::mt19937 generator{std::random_device{}()};
  static constexpr std::array<std::string_view, 3> kClasses{"0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                            "abcdefghijklmnopqrstuvwxyz"};
  std::string boundary = "----WebKitFormBoundary";
  for (int i = 0; i < 16; ++i) {
    // Picks the class first and then a character in it, so a given digit comes up with chance 1/30
    // and a given letter with 1/78.
    const std::string_view characters = kClasses[std::uniform_int_distribution<size_t>(0, 2)(generator)];
    boundary += characters[std::uniform_int_distribution<size_t>(0, characters.size() - 1)(generator)];
  }
  return boundary;
}

// Returns false if opening or reading fails but records no error, which is left to the caller.
// After a failed read `bytes` keeps what had arrived. An empty file succeeds with empty `bytes`.
bool INT_ReadWholeFile(std::string_view path, std::string& bytes) {
  bytes.clear();
  int32_t error = 0;
  detail::FileHandle file = detail::OpenFile(path, "rb", error);
  if (error != 0) return false;
  std::string chunk(kFileChunk, '\0');
  while (true) {
    const size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    bytes.append(chunk, 0, got);
    // fread comes back short only at the end of the file or on an error. A file of exactly 65536
    // bytes takes a second read that returns 0.
    if (got < chunk.size()) return !std::ferror(file.get());
  }
}

bool HTP_BuildMultipartBody_Full(std::string_view boundary, std::string_view filePath, const HtpFormFieldList& fields,
                                 std::string& body, std::string_view fileFieldName, std::string_view mediaType) {
  body.clear();
  std::string content;
  if (!INT_ReadWholeFile(filePath, content)) {
    int32_t error = 0;
    // INT_ReadWholeFile tells only that it failed, so the file is opened once more just to learn
    // the error number. If it opens this time, the device error stands in.
    detail::OpenFile(filePath, "rb", error);
    HTP_SetError("HTP_BuildMultipartBody_Full", error != 0 ? error : htp_file_error::kDeviceIo,
                 "Cannot read file content: " + std::string(filePath), "");
    return false;
  }
  body = FieldParts(boundary, fields) + FileHead(boundary, filePath, fileFieldName, mediaType);
  body += content;
  body += Closing(boundary);
  return true;
}

// Only checks that the file exists; it is opened later, in INT_StreamMultipartUpload. On failure
// `preamble` is already filled and `fileHead` is empty.
bool HTP_BuildMultipartBody_Streamed(std::string_view boundary, std::string_view filePath,
                                     const HtpFormFieldList& fields, std::string& preamble, std::string& fileHead,
                                     std::string_view fileFieldName, std::string_view mediaType) {
  preamble = FieldParts(boundary, fields);
  fileHead.clear();
  if (detail::TrimBlanks(filePath).empty()) {
    HTP_SetError("HTP_BuildMultipartBody_Streamed", 87, "File path is empty.", "");
    return false;
  }
  if (!detail::FileExists(filePath)) {
    HTP_SetError("HTP_BuildMultipartBody_Streamed", htp_file_error::kFileNotFound,
                 "File not found: " + std::string(filePath), "");
    return false;
  }
  fileHead = FileHead(boundary, filePath, fileFieldName, mediaType);
  return true;
}

// The && chain stops at the first step that fails. Parsing comes first because connecting,
// creating the request and setting its options all use `parsed`.
bool INT_OpenUploadRequest(std::string_view url, std::string_view verb, int32_t flags, int32_t userAgentIndex,
                           const HtpHeaderList& headers, HttpTransfer& request) {
  HtpParsedUrl parsed;
  return INT_ParseURL(detail::TrimBlanks(url), parsed) && INT_InitializeSession(userAgentIndex, request) &&
         INT_ConfigureSession(request) && INT_ConnectToServer(request, parsed) &&
         INT_CreateRequest(request, verb, parsed, flags) && INT_SetRequestOptions(request, parsed, flags) &&
         INT_AddRequestHeaders(request, headers);
}

bool INT_Upload_SendAndReceive(HttpTransfer& request, const std::string& body, std::string& responseBody) {
  responseBody.clear();
  const int error = request.Send(body);
  if (error != 0) {
    HTP_SetError("INT_Upload_SendAndReceive", error, "WinHttpSendRequest (Single Buffer) failed", "");
    return false;
  }
  if (!INT_FinalizeSentRequest(request)) return false;
  // A response that cannot be read still counts as sent: the result is true with an empty body,
  // and the caller looks at the last error code to notice it.
  if (!INT_ReadResponseBody(request, responseBody)) responseBody.clear();
  return true;
}

bool INT_StreamMultipartUpload(HttpTransfer& request, std::string_view boundary, const std::string& preamble,
                               const std::string& fileHead, std::string_view filePath) {
  static constexpr const char* kOpen = "INT_OpenUploadFile";
  if (detail::TrimBlanks(filePath).empty()) {
    HTP_SetError(kOpen, 87, "File path empty", "");
    return false;
  }
  if (!detail::FileExists(filePath)) {
    HTP_SetError(kOpen, htp_file_error::kFileNotFound,
                 "File Not Found (checked just before open): " + std::string(filePath), "");
    return false;
  }
  int32_t error = 0;
  detail::FileHandle file = detail::OpenFile(filePath, "rb", error);
  std::error_code size_error;
  // The error_code overload reports a failure instead of throwing. An error from opening the file
  // takes precedence over it.
  const uint64_t file_size = std::filesystem::file_size(std::string(filePath), size_error);
  if (error == 0 && size_error) error = htp_file_error::kDeviceIo;
  if (error != 0) {
    HTP_SetError(kOpen, error, filePath, "");
    return false;
  }
  // Must equal the number of bytes StreamedBody hands out. Closing counts the line end and the
  // closing boundary together, though they are sent as two pieces.
  const uint64_t total = preamble.size() + fileHead.size() + file_size + Closing(boundary).size();
  StreamedBody source(preamble, fileHead, boundary, file.get(), filePath);
  const int send_error =
      request.SendStreamed(total, [&source](std::string& chunk) { return source.Next(chunk); },
                           [&source] { return source.Rewind(); });
  if (send_error != 0) {
    // The last step reached names the failing operation; the file path is added only when that was
    // a file chunk.
    const UploadStep step = source.Step();
    HTP_SetError(kUploadStepNames[step], send_error, step == kFileChunkStep ? filePath : std::string_view(), "");
    return false;
  }
  return INT_FinalizeSentRequest(request);
}

int32_t HTP_UploadMultipartForm(std::string_view verb, std::string_view url, std::string_view filePath,
                                std::string_view fileFieldName, const HtpFormFieldList& fields,
                                std::string& responseBody, const HtpHeaderList& extraHeaders, int32_t flags,
                                int32_t userAgentIndex) {
  static constexpr const char* kName = "HTP_UploadMultipartForm";
  responseBody.clear();
  if (detail::TrimBlanks(url).empty()) {
    HTP_SetError(kName, 12005, "URL is empty", "");
    return 0;
  }
  if (!detail::FileExists(filePath)) {
    HTP_SetError(kName, htp_file_error::kFileNotFound, "File not found: " + std::string(filePath), "");
    return 0;
  }
  const std::string boundary = INT_NewBoundary();
  std::string body;
  if (!HTP_BuildMultipartBody_Full(boundary, filePath, fields, body, fileFieldName, "")) return 0;
  HttpTransfer request;
  if (!INT_OpenUploadRequest(url, verb, flags, userAgentIndex, UploadHeaders(boundary, extraHeaders), request)) {
    return 0;
  }
  // The closing boundary alone keeps the body from being empty, so in practice the upper limit
  // decides: 4294967295 bytes pass, one more does not.
  if (body.empty() || body.size() > kSingleSendLimit) {
    HTP_SetError(kName, 87, "Multipart body size invalid for WinHttpSendRequest.", "");
    return 0;
  }
  if (!INT_Upload_SendAndReceive(request, body, responseBody)) return 0;
  const int32_t status = request.Status();
  if (status == 0) {
    if (HTP_GetLastErrorCode() == 0) {
      HTP_SetError(kName, http_error::kIncorrectHandleState, "Failed to query status code", "");
    }
    return 0;
  }
  // An empty body alone is no failure; it counts as one only if an error code is set. The code is
  // kept and recorded again with the status.
  if (responseBody.empty() && HTP_GetLastErrorCode() != 0) {
    HTP_SetError(kName, HTP_GetLastErrorCode(),
                 "Received status" + detail::PaddedNumber(status) + " but failed to read response body.", "");
  }
  // The error is recorded with up to 500 bytes of the response, yet the status is still returned:
  // a 404 gives 404 here but 0 from HTP_UploadFile.
  if (status < 200 || status > 299) {
    HTP_SetError(kName, status, url, "HTTP Status Error. Response Body: " + responseBody.substr(0, 500));
  }
  return status;
}

int32_t HTP_UploadFile(std::string_view verb, std::string_view url, std::string_view filePath,
                       const HtpFormFieldList& fields, const HtpHeaderList& extraHeaders, int32_t flags,
                       int32_t userAgentIndex, std::string& responseBody) {
  static constexpr const char* kName = "HTP_UploadFile";
  responseBody.clear();
  // The check before the final error record asks whether a code is already set, so an error left
  // from an earlier call would hide this one's status.
  HTP_ClearError(0);
  if (detail::TrimBlanks(url).empty()) {
    HTP_SetError(kName, 12005, "URL empty", "");
    return 0;
  }
  if (!detail::FileExists(filePath)) {
    HTP_SetError(kName, htp_file_error::kFileNotFound, "File not found: " + std::string(filePath), "");
    return 0;
  }
  const std::string boundary = INT_NewBoundary();
  std::string preamble;
  std::string file_head;
  if (!HTP_BuildMultipartBody_Streamed(boundary, filePath, fields, preamble, file_head, "file", "")) return 0;
  HttpTransfer request;
  if (!INT_OpenUploadRequest(url, verb, flags, userAgentIndex, UploadHeaders(boundary, extraHeaders), request)) {
    return 0;
  }
  if (!INT_StreamMultipartUpload(request, boundary, preamble, file_head, filePath)) return 0;
  const int32_t status = INT_QueryStatusCode(request);
  // A body that cannot be read is recorded as an error but does not change the result: a 200 is
  // still returned.
  if (status != 0 && !INT_ReadResponseBody(request, responseBody)) {
    HTP_SetError(kName, HTP_GetLastErrorCode(),
                 "Received status" + detail::PaddedNumber(status) + " but failed to read response body.", "");
  }
  if (status < 200 || status > 299) {
    // An error recorded on the way, such as a failed read, is kept rather than replaced by the
    // plain status. `responseBody` may hold the server's answer even though 0 is returned.
    if (HTP_GetLastErrorCode() == 0) {
      HTP_SetError(kName, status, "HTTP Error Status " + std::to_string(status), verb);
    }
    return 0;
  }
  return status;
}

}  // namespace velmaris
