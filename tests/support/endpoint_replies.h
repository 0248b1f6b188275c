#pragma once
// Bodies and a routing handler with which the loopback server answers as an OpenAI-compatible endpoint
// and as a local model server's native model list do.

#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_http_server.h"

namespace velmaris::testing_support {

/// {"choices":[{"message":{"role":"assistant","content":<content>}}]} with the content JSON-escaped.
std::string ChatCompletionBody(std::string_view content);
/// {"object":"list","data":[{"id":...},...]}.
std::string ModelListBody(const std::vector<std::string>& ids);
/// The native list {"models":[{"key":...,"loaded_instances":[{"id":...}]}]}: one model per loaded id.
std::string NativeModelListBody(const std::vector<std::string>& loadedIds);
/// A port on 127.0.0.1 that nothing listens on (bound once by the system, then released).
int UnusedLoopbackPort();
/// The text as a JSON string literal.
std::string JsonQuoted(std::string_view text);

/// Answers GET .../models with the ids, GET /api/v1/models with the native list of `loaded`, and POST
/// .../chat/completions with the next of `chatAnswers` (the last one repeats). Anything else is a 404.
struct EndpointScript {
  std::vector<std::string> models;
  std::vector<std::string> loaded;
  std::vector<std::string> chatAnswers;
};
LoopbackHttpServer::Handler EndpointHandler(EndpointScript script);

}  // namespace velmaris::testing_support
