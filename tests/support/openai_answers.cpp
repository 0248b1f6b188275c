/*
 * Reads uploaded multipart bodies back into parts and serves canned answers chosen by path ending.
 * The two halves are independent: a test installs the handler on a loopback server and can pass a
 * recorded upload to the reader afterwards.
 */
#include "support/openai_answers.h"

namespace velmaris::testing_support {
namespace {


/// The value of `key="..."` inside a Content-Disposition line, empty when absent.
std::string QuotedParameter(std::string_view line, std::string_view key) {
  const std::string marker = std::string(key) + "=\"";
  size_t at = line.find(marker);
  // A match counts only after a space or a semicolon. Otherwise a search for name=" would also hit
  // the tail of filename=" and return the file name.
  while (at != std::string_view::npos && at > 0 && line[at - 1] != ' ' && line[at - 1] != ';') {
    at = line.find(marker, at + 1);
  }
  if (at == std::string_view::npos) return {};
  const size_t start = at + marker.size();
  const size_t end = line.find('"', start);
  return std::string(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

}  // namespace

std::vector<FormPart> ReadFormParts(const RecordedRequest& request) {
  std::vector<FormPart> parts;
  const std::string type = request.Header("Content-Type");
  const size_t equals = type.find("boundary=");
  if (equals == std::string::npos) return parts;
  // Everything after "boundary=" is taken as it stands, so the boundary has to be the last
  // parameter and unquoted.
  const std::string delimiter = "--" + type.substr(equals + 9);
  const std::string& body = request.body;
  size_t at = body.find(delimiter);
  while (at != std::string::npos) {
    const size_t head_start = at + delimiter.size();
    // Two dashes right after the delimiter mark the end of the whole body.
    if (body.compare(head_start, 2, "--") == 0) break;
    const size_t head_end = body.find("\r\n\r\n", head_start);
    if (head_end == std::string::npos) break;
    // The line break before a delimiter belongs to the delimiter, so it is searched for together
    // with it and stays out of the part's body. Starting right after the blank line lets an empty
    // body be found with length 0.
    const size_t next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string::npos) break;
    FormPart part;
    // The head starts with the line break that ends the delimiter line, so its first line is empty
    // and matches neither header.
    const std::string head = body.substr(head_start, head_end - head_start);
    size_t line_start = 0;
    while (line_start < head.size()) {
      size_t line_end = head.find("\r\n", line_start);
      if (line_end == std::string::npos) line_end = head.size();
      const std::string line = head.substr(line_start, line_end - line_start);
      if (line.rfind("Content-Disposition:", 0) == 0) {
        part.name = QuotedParameter(line, "name");
        part.filename = QuotedParameter(line, "filename");
      } else if (line.rfind("Content-Type:", 0) == 0) {
        // The + 2 skips the colon and one space.
        part.content_type = line.substr(line.find(':') + 2);
      }
      line_start = line_end + 2;
    }
    part.body = body.substr(head_end + 4, next - head_end - 4);
    parts.push_back(std::move(part));
    // Steps over the line break to the dashes, where the first search also left `at`.
    at = next + 2;
  }
  return parts;
}

LoopbackHttpServer::Handler OpenAiHandler(const OpenAiAnswers& answers) {
  // The handler keeps its own copy, so a change to `answers` after this call does not reach it.
  return [answers](const RecordedRequest& request) {
    const std::string path = request.Path();
    if (path.ends_with("/chat/completions")) return ScriptedResponse::Json(200, answers.chat);
    if (path.ends_with("/responses")) return ScriptedResponse::Json(200, answers.responses);
    if (path.ends_with("/embeddings")) return ScriptedResponse::Json(200, answers.embeddings);
    if (path.ends_with("/images/generations") || path.ends_with("/images/edits")) {
      return ScriptedResponse::Json(200, answers.images);
    }
    if (path.ends_with("/audio/transcriptions")) return ScriptedResponse::Text(200, answers.transcript);
    if (path.ends_with("/audio/speech")) return ScriptedResponse::Text(200, answers.speech, "audio/mpeg");
    if (path.ends_with("/models")) return ScriptedResponse::Json(200, answers.models);
    return ScriptedResponse::Json(404, R"({"error":{"message":"Unknown path"}})");
  };
}

}  // namespace velmaris::testing_support
