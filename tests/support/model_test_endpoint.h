#pragma once
// A loopback endpoint that answers the four model-test probes per model as a script says: each model passes or
// fails the exact, patch and review probes and passes the context probe up to a number of sizes.

#include <functional>
#include <map>
#include <string>

#include "support/loopback_http_server.h"

namespace velmaris::testing_support {

struct ModelProbeScript {
  bool exact = true;
  bool patch = true;
  bool review = true;
  int contextSizes = 4;  // the context probe passes at 8192, 16384, ... up to this many sizes
};

/// The probe a chat request body asks (1 to 4, 0 for none) and, for the context probe, its nominal size.
int ProbeOfRequest(const std::string& body, int& size);
/// The "model" of a chat request body.
std::string ModelOfRequest(const std::string& body);

/// Answers POST .../chat/completions as the script of the request's model says (an unknown model fails every
/// probe); `onChat` sees every request's model and probe first. Anything else is a 404.
LoopbackHttpServer::Handler ModelTestEndpoint(std::map<std::string, ModelProbeScript> models,
                                              std::function<void(const std::string& model, int probe)> onChat = {});

}  // namespace velmaris::testing_support
