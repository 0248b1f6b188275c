#pragma once
// A scripted model endpoint on the loopback HTTP server: it speaks LM Studio's route (the native loaded-model
// list, the OpenAI-compatible model list and /v1/chat/completions) and answers every prompt kind of the workflow
// the way a competent model would, for the acceptance run's small C brief (a greeting, 2 + 3, PASS). The kind of a
// prompt is read from its opening text; the answers live in one table in scripted_model.cpp.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_http_server.h"

namespace velmaris::testing_support {

/// Deliberate first mistakes, each made once and then answered well, to exercise repair and rework.
struct ScriptedModelMistakes {
  /// The first coding answer of the run does not compile.
  bool brokenFirstCode = false;
  /// One member of the first Definition board review rejects with a reason.
  bool firstDefinitionBoardRejects = false;
};

/// A change of the well-formed answers, for runs that rehearse careless models and bad programs: given the
/// prompt's kind ("coding", "split-count", ...), the prompt and the answer a good model gives, it returns the
/// reply to send, or nothing to send the good answer. It is called under the endpoint's lock, in prompt order.
using ScriptedAnswerChange =
    std::function<std::optional<ScriptedResponse>(std::string_view kind, const std::string& prompt,
                                                  const std::string& goodAnswer)>;

class ScriptedModelEndpoint {
 public:
  explicit ScriptedModelEndpoint(ScriptedModelMistakes mistakes = {}, ScriptedAnswerChange change = {});
  ScriptedModelEndpoint(const ScriptedModelEndpoint&) = delete;
  ScriptedModelEndpoint& operator=(const ScriptedModelEndpoint&) = delete;

  /// The OpenAI-compatible base URL ("http://127.0.0.1:<port>/v1").
  std::string BaseUrl() const;
  /// The model id the endpoint reports as loaded (the one LM Studio's route requires).
  static std::string ModelId();

  /// How many prompts of each kind were answered ("unknown" for prompts no kind matched).
  std::map<std::string, int> KindCounts() const;
  /// The prompts no kind matched (their first lines).
  std::vector<std::string> UnknownPrompts() const;
  /// Seconds the server spent between receiving a request and handing back its answer.
  double AnsweringSeconds() const;

 private:
  ScriptedResponse Answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  ScriptedModelMistakes mistakes_;
  ScriptedModelMistakes made_;  // the mistakes already made
  ScriptedAnswerChange change_;
  std::map<std::string, int> counts_;
  std::vector<std::string> unknown_;
  double answering_seconds_ = 0;
  LoopbackHttpServer server_;  // last: its threads stop before the state above goes away
};

}  // namespace velmaris::testing_support
