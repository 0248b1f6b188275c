/*
 * Builds the JSON bodies of a model endpoint and routes requests to them. EndpointHandler picks a
 * body by method and path, and the body builders pass variable text through JsonQuoted so that it
 * cannot break the surrounding JSON.
 */
#include "support/endpoint_replies.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace velmaris::testing_support {

int UnusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which lets the system choose a free one; getsockname
  // then tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string ChatCompletionBody(std::string_view content) {
  return R"({"id":"chatcmpl-1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)" +
         JsonQuoted(content) + R"(},"finish_reason":"stop"}]})";
}

std::string ModelListBody(const std::vector<std::string>& ids) {
  std::string body = R"({"object":"list","data":[)";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) body += ",";
    body += R"({"id":)" + JsonQuoted(ids[i]) + R"(,"object":"model"})";
  }
  return body + "]}";
}

std::string NativeModelListBody(const std::vector<std::string>& loadedIds) {
  // One model without loaded instances always leads the list, which also lets each loaded one
  // start with a comma.
  std::string body = R"({"models":[{"key":"unloaded-model","loaded_instances":[]})";
  for (const std::string& id : loadedIds) {
    body += R"(,{"key":)" + JsonQuoted(id) + R"(,"loaded_instances":[{"id":)" + JsonQuoted(id) + "}]}";
  }
  return body + "]}";
}

LoopbackHttpServer::Handler EndpointHandler(EndpointScript script) {
  // Shared, so that copies of the handler continue one count; atomic, so that simultaneous
  // requests each take their own number.
  auto next = std::make_shared<std::atomic<size_t>>(0);
  return [script = std::move(script), next](const RecordedRequest& request) {
    const std::string path = request.Path();
    const auto endsWith = [&](std::string_view tail) {
      return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Has to come before the general check, because this path ends with "/models" too.
    if (request.method == "GET" && path == "/api/v1/models") {
      return ScriptedResponse::Json(200, NativeModelListBody(script.loaded));
    }
    if (request.method == "GET" && endsWith("/models")) return ScriptedResponse::Json(200, ModelListBody(script.models));
    // Without answers the request falls through to the 404, and size() - 1 below cannot wrap
    // around.
    if (request.method == "POST" && endsWith("/chat/completions") && !script.chatAnswers.empty()) {
      // With two answers the indexes run 0, 1, 1 and so on.
      const size_t i = std::min(next->fetch_add(1), script.chatAnswers.size() - 1);
      return ScriptedResponse::Json(200, ChatCompletionBody(script.chatAnswers[i]));
    }
    return ScriptedResponse::Text(404, "not found");
  };
}

}  // namespace velmaris::testing_support
