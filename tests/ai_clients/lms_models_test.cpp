/*
 * Checks how loaded models are found, counted, loaded and chosen, using scripted model lists
 * instead of a running LM Studio. Detection asks the managed list first and the runtime list
 * second, and puts up to two loaded instances into a cache that selection draws on. The tests
 * change the scripted answers between calls and then read the cache, the error state and the
 * requests sent. Waiting goes through a replaceable pause function, so the polling tests check the
 * recorded pauses.
 */
#include "ai_clients/lms_models.h"

#include "ai_clients/lms_core.h"
#include "ai_clients/lms_test_support.h"

namespace velmaris {
namespace {

using testing_support::ErrorBody;
using testing_support::FakeModel;

// Detected() returns the two cached slots by value, so a later detection doesn't alter what a test
// already holds.
class LmsModelsTest : public testing_support::LmsTest {
 protected:
  LmsDetectedModels Detected() const { return detail::LmsDetected(); }
};

TEST_F(LmsModelsTest, ServerRootAndNativeUrls) {
  struct Case {
    const char* base;
    const char* root;
  };
  // A trailing slash goes first, then a /v1 ending in either case. Other paths stay, so /api/ only
  // loses its slash. A blank base falls back to the local default.
  const Case cases[] = {
      {"http://127.0.0.1:1234/v1/", "http://127.0.0.1:1234"},
      {"  ", "http://127.0.0.1:1234"},
      {"http://host:1/V1", "http://host:1"},
      {"http://host:1/api/", "http://host:1/api"},
      {"http://host:1/custom/path", "http://host:1/custom/path"},
  };
  for (const Case& c : cases) {
    LMS_Initialize(c.base);
    EXPECT_EQ(LMS_ServerRootUrl(), c.root) << c.base;
  }
  // The loop ended on a custom path, so the base is set again before the full URLs are compared.
  LMS_Initialize("http://127.0.0.1:1234/v1/");
  EXPECT_EQ(LMS_ManagedModelsUrl(), "http://127.0.0.1:1234/api/v1/models");
  EXPECT_EQ(LMS_RuntimeModelsUrl(), "http://127.0.0.1:1234/api/v0/models");
  EXPECT_EQ(LMS_NativeChatUrl(), "http://127.0.0.1:1234/api/v1/chat");
}

TEST_F(LmsModelsTest, InstanceSuffixes) {
  struct Case {
    const char* text;
    bool parsed;
    const char* base;
    int32_t n;
  };
  // The base must not be empty and the number must be all digits and at least 1. Brackets are
  // accepted, but spaces around the colon are not.
  const Case cases[] = {
      {"qwen:2", true, "qwen", 2},   {"[qwen:2]", true, "qwen", 2}, {" org/qwen : 12", false, "", 0},
      {"org/qwen:12", true, "org/qwen", 12}, {"qwen:0", false, "", 0}, {"qwen:", false, "", 0},
      {":2", false, "", 0},          {"qwen:2a", false, "", 0},     {"qwen", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string base;
    // Starts at -1 because a failed parse has to reset it to 0, and the base to an empty string.
    int32_t n = -1;
    EXPECT_EQ(LMS_ParseInstanceSuffix(c.text, base, n), c.parsed) << c.text;
    EXPECT_EQ(base, c.base) << c.text;
    EXPECT_EQ(n, c.n) << c.text;
  }
  // Instance 1 is written without a suffix, so "m" and the first instance of m share one selector.
  EXPECT_EQ(LMS_InstanceSelector(" m ", 1), "m");
  EXPECT_EQ(LMS_InstanceSelector("m", 3), "m:3");
  EXPECT_EQ(LMS_SelectorBase("[m:3]"), "m");
  EXPECT_EQ(LMS_SelectorBase(" m "), "m");
}

TEST_F(LmsModelsTest, DetectionFromTheManagedList) {
  struct Case {
    const char* name;
    std::string managed;
    int32_t count;
    LmsDetectedModels detected;
  };
  // Slots hold instances, not models: with c:1, c:2, c:3 and d loaded, both slots go to c and the
  // count is 2. A missing state counts as loaded, and a given state is compared without regard to
  // case or outer spaces. The id may come as id, instance_id or identifier.
  const Case cases[] = {
      {"models array when data is empty",
       R"({"data":[],"models":[{"key":"a","loaded_instances":[{"id":"a-1","state":"loaded"}]}]})", 1,
       {"a", "", "a-1", ""}},
      {"embeddings are never detected",
       R"({"data":[{"type":"embeddings","key":"e","loaded_instances":[{"id":"e"}]},)"
       R"({"type":"llm","model_key":"b","loaded_instances":[{"instance_id":"b-1","state":" LOADED "}]}]})",
       1, {"b", "", "b-1", ""}},
      {"three instances fill both slots",
       R"({"data":[{"key":"c","loaded_instances":[{"id":"c:1"},{"identifier":"c:2"},{"id":"c:3"}]},)"
       R"({"key":"d","loaded_instances":[{"id":"d"}]}]})",
       2, {"c", "c", "c:1", "c:2"}},
      {"unloading instances are skipped, blank ids take the key",
       R"({"data":[{"key":"f","loaded_instances":[{"id":"f:1","state":"unloading"},{"state":"loaded"}]}]})", 1,
       {"f", "", "f", ""}},
  };
  for (const Case& c : cases) {
    script_.SetManagedBody(200, c.managed);
    EXPECT_EQ(LMS_DetectModels(), c.count) << c.name;
    const LmsDetectedModels d = Detected();
    EXPECT_EQ(d.key1, c.detected.key1) << c.name;
    EXPECT_EQ(d.key2, c.detected.key2) << c.name;
    EXPECT_EQ(d.id1, c.detected.id1) << c.name;
    EXPECT_EQ(d.id2, c.detected.id2) << c.name;
    EXPECT_EQ(LMS_GetErrorState().code, 0) << c.name;
  }
}

TEST_F(LmsModelsTest, DetectionFallsBackToTheRuntimeList) {
  // The managed query succeeds but lists nothing loaded, and that is enough to turn to the runtime
  // list. There r2 is the only entry that is both loaded and not an embedding model.
  script_.SetManagedBody(200, R"({"data":[{"key":"x","loaded_instances":[]}]})");
  script_.SetRuntimeBody(200, R"({"data":[{"id":"emb","state":"loaded","type":"embeddings"},)"
                              R"({"id":"r1","state":"not-loaded"},{"id":"r2","state":"loaded","type":"llm"}]})");
  EXPECT_EQ(LMS_DetectModels(), 1);
  EXPECT_EQ(Detected().key1, "r2");
  EXPECT_EQ(Detected().id1, "r2");
  EXPECT_EQ(Detected().key2, "");
  EXPECT_TRUE(server_.LastRequest().HasHeader("Content-Type"));

  struct Failure {
    int status;
    std::string body;
    int32_t code;
    const char* text;
  };
  // The managed list still answers in these cases, so a failing runtime list means no models at
  // all. That differs from the next test, where both queries fail and the cache survives.
  const Failure failures[] = {
      {200, R"({"data":[{"id":"r1","state":"not-loaded"}]})", 705, "No loaded chat-capable model found in LM Studio"},
      {200, "{oops", 704, "Could not parse runtime model list JSON"},
      {200, R"({"data":[]})", 706, "Runtime model list missing data array"},
      {500, ErrorBody("down"), 705, "No models returned from LM Studio"},
  };
  for (const Failure& f : failures) {
    script_.SetRuntimeBody(f.status, f.body);
    EXPECT_EQ(LMS_DetectModels(), 0) << f.text;
    EXPECT_EQ(LMS_GetErrorState().code, f.code) << f.text;
    EXPECT_EQ(LMS_GetErrorState().text, f.text);
  }
  EXPECT_EQ(Detected().key1, "");  // emptied by the runtime list without a loaded model
}

TEST_F(LmsModelsTest, BothQueriesFailingKeepTheCache) {
  script_.SetModels({{"cached", "llm", {"cached"}}});
  EXPECT_EQ(LMS_DetectModels(), 1);
  script_.SetManagedBody(503, ErrorBody("busy"));
  script_.SetRuntimeBody(503, ErrorBody("busy"));
  EXPECT_EQ(LMS_DetectModels(), 1);
  // Code 0 together with a text is a notice, not an error; the count still comes from the cache.
  EXPECT_EQ(LMS_GetErrorState().code, 0);
  EXPECT_EQ(LMS_GetErrorState().text, "Model refresh returned no data; using cached loaded model list.");
  EXPECT_EQ(Detected().key1, "cached");
}

TEST_F(LmsModelsTest, LoadAndUnload) {
  script_.SetModels({{"m", "llm", {}}});
  // The last argument decides whether the scripted server lists the new instance afterwards. The
  // returned id comes from loaded_instance when the reply has one, else from the requested "m:2",
  // else from the model key.
  script_.SetLoad(200, R"({"loaded_instance":{"id":"m-live"}})", false);
  EXPECT_EQ(LMS_LoadModelInstance(" m ", "m:2", 4096), "m-live");
  // Only the key is sent, never the wanted instance name, and a context length of 0 is left out of
  // the body.
  EXPECT_EQ(server_.LastRequest().body, R"({"context_length":4096,"model":"m"})");
  EXPECT_EQ(server_.LastRequest().Header("Content-Type"), "application/json; charset=utf-8");
  script_.SetLoad(201, "{}", false);
  EXPECT_EQ(LMS_LoadModelInstance("m", "m:2", 0), "m:2");
  EXPECT_EQ(server_.LastRequest().body, R"({"model":"m"})");
  EXPECT_EQ(LMS_LoadModelInstance("m", "", 0), "m");
  script_.SetLoad(500, "bad\r\nthings", false);
  EXPECT_EQ(LMS_LoadModelInstance("m", "", 0), "");
  EXPECT_EQ(LMS_GetErrorState().code, 703);
  EXPECT_EQ(LMS_GetErrorState().text, "LM Studio load request failed (0)");
  EXPECT_EQ(LMS_LoadModelInstance("  ", "", 0), "");

  EXPECT_FALSE(LMS_UnloadModelInstance(" "));
  EXPECT_TRUE(LMS_UnloadModelInstance("m:2"));
  EXPECT_EQ(server_.LastRequest().body, R"({"instance_id":"m:2"})");
  script_.SetUnloadStatus(404);
  EXPECT_FALSE(LMS_UnloadModelInstance("m:2"));
  EXPECT_EQ(LMS_GetErrorState().text, "LM Studio unload request failed (0)");
}

TEST_F(LmsModelsTest, CountsAndFindsInstances) {
  // "m" and "M" are the same key when case is ignored, so their instances add up to 3.
  script_.SetModels({{"m", "llm", {"m:1", "m:2"}}, {"M", "llm", {"m:3"}}, {"n", "llm", {"n"}}});
  EXPECT_EQ(LMS_CountLoadedInstances("m"), 3);
  EXPECT_EQ(LMS_CountLoadedInstances(" "), 0);
  // Instances are numbered from 1 across both entries; 0 is taken as the first, and a number past
  // the end gives an empty id.
  EXPECT_EQ(LMS_FindInstanceId("m", 0), "m:1");
  EXPECT_EQ(LMS_FindInstanceId("m", 3), "m:3");
  EXPECT_EQ(LMS_FindInstanceId("m", 4), "");
  EXPECT_TRUE(LMS_IsModelLoaded("m:3"));
  EXPECT_FALSE(LMS_IsModelLoaded("m:4"));
  EXPECT_FALSE(LMS_IsModelLoaded("openai:m"));
  // The local: prefix, brackets and case make no difference, but the instance number does. Two
  // names of the same provider match, while a provider model never equals a local one of that
  // name.
  EXPECT_TRUE(LMS_SameModelSelection("local:M:2", "[m:2]"));
  EXPECT_FALSE(LMS_SameModelSelection("m:2", "m"));
  EXPECT_TRUE(LMS_SameModelSelection("openai:GPT", "aiu:gpt"));
  EXPECT_FALSE(LMS_SameModelSelection("openai:gpt", "gpt"));
}

// Each round loads the next instance as soon as the previous one appeared, within one deadline.
TEST_F(LmsModelsTest, EnsureInstanceCountLoadsOneAfterAnother) {
  script_.SetModels({{"m", "llm", {"m"}}});
  script_.SetLoad(200, "{}", true);
  // One instance is loaded and three are wanted, so two loads follow. The poll interval of 50 is
  // raised to 100, which gives the two recorded pauses.
  EXPECT_EQ(LMS_EnsureModelInstanceCount("m", 3, 0, 50), 3);
  EXPECT_EQ(script_.LoadCount(), 2);
  EXPECT_EQ(Pauses(), (std::vector<int32_t>{100, 100}));
  std::vector<std::string> loads;
  for (const auto& request : server_.Requests()) {
    if (request.Path() == "/api/v1/models/load") loads.push_back(request.body);
  }
  EXPECT_EQ(loads, (std::vector<std::string>{R"({"model":"m"})", R"({"model":"m"})"}));
  // Asking for fewer than are loaded reports the real count and loads or unloads nothing.
  EXPECT_EQ(LMS_EnsureModelInstanceCount("m", 2, 0, 0), 3);
  EXPECT_EQ(script_.LoadCount(), 2);
}

TEST_F(LmsModelsTest, EnsureInstanceCountStopsAtTheDeadline) {
  script_.SetModels({{"m", "llm", {"m"}}});
  script_.SetLoad(200, "{}", false);  // the server never reports the new instance
  FixedClock clock(2026, 1, 1, 12, 0, 0);
  // Each pause moves the fixed clock instead of sleeping, so four pauses of 250 ms use up the 1000
  // ms deadline at once.
  LMS_SetPauseFunction([&](int32_t ms) {
    clock.Advance(static_cast<uint64_t>(ms));
    // pauses_ is shared with the fixture's reader, so this replacement takes the same mutex before
    // adding to it.
    const std::lock_guard<std::mutex> lock(pause_mutex_);
    pauses_.push_back(ms);
  });
  EXPECT_EQ(LMS_EnsureModelInstanceCount("m", 2, 1000, 250), 1);
  EXPECT_EQ(Pauses().size(), 4u);
  // While the first load is pending, no second one is sent.
  EXPECT_EQ(script_.LoadCount(), 1);
}

TEST_F(LmsModelsTest, ResolveSelection) {
  script_.SetModels({{"a", "llm", {"a:1", "a:2"}}, {"b", "llm", {}}});
  std::string primary, fallback;
  // A provider selector is only trimmed and handed back; no model list is needed for it.
  LMS_ResolveModelSelection(" openai:gpt ", true, primary, fallback);
  EXPECT_EQ(primary, "openai:gpt");
  EXPECT_EQ(fallback, "");
  EXPECT_EQ(server_.RequestCount(), 0u);

  // The requested instance becomes the primary and the other loaded instance of the same model the
  // fallback.
  LMS_ResolveModelSelection("local:a:2", true, primary, fallback);
  EXPECT_EQ(primary, "a:2");
  EXPECT_EQ(fallback, "a:1");

  LMS_ResolveModelSelection("", true, primary, fallback);
  EXPECT_EQ(primary, "a:2");  // the first tie goes to slot 2
  EXPECT_EQ(fallback, "");

  LMS_SetAutoLoadOptions(0, 0, 0);
  script_.SetLoad(200, "{}", false);
  LMS_ResolveModelSelection("b", false, primary, fallback);
  EXPECT_EQ(script_.LoadCount(), 1);  // one on-demand load even with auto-load off
  EXPECT_EQ(primary, "a:1");          // not loaded after all: the first loaded model stands in

  LMS_SetAutoLoadOptions(1, 0, 0);
  // The server now lists what it loads, so the missing third instance appears and can be chosen by
  // name.
  script_.SetLoad(200, "{}", true);
  LMS_ResolveModelSelection("a:3", false, primary, fallback);
  EXPECT_EQ(primary, "a:3");
}

}  // namespace
}  // namespace velmaris
