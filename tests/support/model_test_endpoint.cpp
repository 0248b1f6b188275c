/*
 * Plays several models behind one chat endpoint. The request body alone decides the answer: marker
 * texts in it give the probe, its "model" field picks the script, and the script decides between
 * the expected answer and a refusal.
 */
#include "support/model_test_endpoint.h"

#include <utility>

#include "support/endpoint_replies.h"

namespace velmaris::testing_support {

int ProbeOfRequest(const std::string& body, int& size) {
  size = 0;
  if (body.find("CTX_BEGIN_SENTINEL") != std::string::npos) {
    const std::size_t last = body.rfind(" block");
    // The six characters after the last " block" are read as a number of 64-unit blocks: "
    // block000128" gives 128 * 64 = 8192. They must start with a number, since std::stoi throws
    // otherwise.
    if (last != std::string::npos) size = std::stoi(body.substr(last + 6, 6)) * 64;
    return 4;
  }
  if (body.find("Velmaris patch format") != std::string::npos) return 2;
  if (body.find("768 bytes") != std::string::npos) return 3;
  if (body.find("VELMARIS_MODEL_TEST_OK=42") != std::string::npos) return 1;
  return 0;
}

std::string ModelOfRequest(const std::string& body) {
  // The match is exact, so a body with a space after the colon yields an empty model name.
  const std::string key = "\"model\":\"";
  const std::size_t start = body.find(key);
  if (start == std::string::npos) return "";
  const std::size_t end = body.find('"', start + key.size());
  return body.substr(start + key.size(), end - start - key.size());
}

LoopbackHttpServer::Handler ModelTestEndpoint(std::map<std::string, ModelProbeScript> models,
                                              std::function<void(const std::string& model, int probe)> onChat) {
  return [models = std::move(models), onChat = std::move(onChat)](const RecordedRequest& request) {
    if (request.method != "POST" || !request.Path().ends_with("/chat/completions")) {
      return ScriptedResponse::Text(404, "not found");
    }
    int size = 0;
    const int probe = ProbeOfRequest(request.body, size);
    const std::string model = ModelOfRequest(request.body);
    if (onChat) onChat(model, probe);
    const auto it = models.find(model);
    const ModelProbeScript script = it == models.end() ? ModelProbeScript{false, false, false, 0} : it->second;
    bool passes = false;
    std::string answer;
    switch (probe) {
      case 1:
        passes = script.exact;
        answer = "VELMARIS_MODEL_TEST_OK=42";
        break;
      case 2:
        passes = script.patch;
        answer =
            "===TARGETFILE===\n40_Source\\vl_model_test.bas\n===MODE===\nReplaceProcedureBody\n===SYMBOL===\n"
            "VL_ModelTest\n===CODE===\nFUNCTION = 42\n===ENDCODE===";
        break;
      case 3:
        passes = script.review;
        answer = "REJECT: too small";
        break;
      case 4:
        // With contextSizes 2 the limit is 16384, so 8192 and 16384 pass and 32768 fails. A size
        // of 0, from a body without a block number, fails too.
        passes = size > 0 && size <= script.contextSizes * 8192;
        answer = "CTX_OK_BEGIN_END";
        break;
      default:
        break;
    }
    // A failed probe is still a 200 with a well-formed completion, so the client sees a wrong
    // answer and not a transport error.
    return ScriptedResponse::Json(200, ChatCompletionBody(passes ? answer : "I would rather not."));
  };
}

}  // namespace velmaris::testing_support
