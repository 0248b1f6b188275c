/*
 * Tracks which models a local LM Studio server has loaded and turns a model request into the
 * instance id to send. The server's lists are read over HTTP and reduced to a detected pair of
 * model key and instance id, which is then copied into two model slots that also hold request
 * counts and latency. Resolving a request runs detection first, may load a missing model and
 * detect again, and then chooses by id, by base name or by slot load. Callers report the start and
 * finish of requests, so the next choice between the slots sees their load. The error state is
 * shared, so a later query overwrites what an earlier one left.
 */
#include "ai_clients/lms_models.h"

#include <algorithm>
#include <vector>

#include "ai_clients/lms_core.h"
#include "ai_clients/lms_guard.h"
#include "ai_clients/lms_selector.h"
#include "ai_clients/openai_json_document.h"
#include "lib/http/htp.h"
#include "lib/json/json_bytes.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"
#include "platform/clock.h"

namespace velmaris {
namespace {

using detail::Lower;
using detail::SameText;
using detail::Trim;

constexpr std::string_view kNativeContentType = "application/json; charset=utf-8";
constexpr size_t kLoadReplyExcerpt = 180;

struct LoadedInstance {
  std::string state;
  std::string id;
  // An entry without a state counts as loaded, because the server listed it under
  // loaded_instances; only a different, non-empty state rules it out.
  bool Loaded() const { return state.empty() || state == "loaded"; }
};

struct ManagedEntry {
  std::string type;
  std::string key;
  std::vector<LoadedInstance> instances;
  // A missing type counts as chat, so only entries explicitly marked as embeddings are left out.
  bool Chat() const { return type != "embeddings"; }
};

// Held by LMS_DetectModels from before it reads the cached pair until after it has stored the new
// one.
detail::LmsGuardByte g_detectGuard;

std::string Number(int64_t n) { return std::to_string(n); }

std::string Path(std::string_view base, std::string_view member) { return std::string(base) + std::string(member); }

/// The entries of a managed list body ("data", else "models"); false when the body does not parse.
bool ReadManagedList(std::string_view body, std::vector<ManagedEntry>& entries) {
  entries.clear();
  const detail::AiuJsonDocument doc(JSON_Utf8ToWide(body));
  if (doc.Handle() <= 0) return false;
  std::string array = "data";
  // An absent and an empty "data" array both lead to "models". If that has no entries either, the
  // result is true with an empty list, which callers must tell apart from a body that does not
  // parse.
  if (W_JSON_ArrayGetLength(doc.Handle(), u"data") <= 0) array = "models";
  const int32_t count = W_JSON_ArrayGetLength(doc.Handle(), JSON_Utf8ToWide(array));
  for (int32_t i = 0; i < count; ++i) {
    const std::string base = array + "[" + Number(i) + "]";
    ManagedEntry entry;
    entry.type = Lower(Trim(JSON_GetStringA(doc.Handle(), Path(base, ".type"))));
    // The first non-blank of the three members becomes the key, so lists that name it differently
    // give the same entry. It can still be empty, and LMS_DetectModels skips such entries.
    entry.key = LMS_JsonFirstString(doc.Handle(), base + ".key|" + base + ".model_key|" + base + ".id");
    const std::string list = base + ".loaded_instances";
    const int32_t instances = W_JSON_ArrayGetLength(doc.Handle(), JSON_Utf8ToWide(list));
    for (int32_t j = 0; j < instances; ++j) {
      // Indexes are spelled into the path, for example "data[0].loaded_instances[1]", to which the
      // member name is then added.
      const std::string item = list + "[" + Number(j) + "]";
      entry.instances.push_back({Lower(Trim(JSON_GetStringA(doc.Handle(), Path(item, ".state")))),
                                 LMS_JsonFirstString(doc.Handle(),
                                                     item + ".id|" + item + ".instance_id|" + item + ".identifier")});
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

std::string ReplyExcerpt(std::string_view reply) {
  // Line breaks become blanks before the cut, so a long multi-line error reply stays one short
  // trace line.
  return detail::FirstChars(detail::LineBreaksAsBlanks(Trim(reply)), kLoadReplyExcerpt);
}

void Trace(int32_t level, std::string_view line) { DEBUG_Trace(level, JSON_Utf8ToWide(line)); }

/// A JSON object with one string member and an optional number member, as UTF-8; empty when it cannot be made.
std::string NativeBody(std::u16string_view member, std::string_view value, std::u16string_view numberMember,
                       int32_t number) {
  const detail::AiuJsonDocument doc(u"{}");
  if (doc.Handle() <= 0) return "";
  if (W_JSON_ObjectSetStringByPath(doc.Handle(), member, JSON_Utf8ToWide(value)) != 0) return "";
  // A number of zero or less leaves the member out, which is how a load request without a context
  // length and an unload request are built.
  if (number > 0) W_JSON_ObjectSetNumberByPath(doc.Handle(), numberMember, number);
  return JSON_WideToUtf8(W_JSON_ToString(doc.Handle(), 0, 0));
}

}  // namespace

std::string LMS_ServerRootUrl() {
  std::string root = Trim(LMS_GetBaseUrl());
  if (root.empty()) root = kLmsDefaultBaseUrl;
  if (!root.empty() && root.back() == '/') root.pop_back();
  if (root.size() > 2 && Lower(root.substr(root.size() - 3)) == "/v1") root.resize(root.size() - 3);
  if (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string LMS_ManagedModelsUrl() { return LMS_ServerRootUrl() + "/api/v1/models"; }
std::string LMS_RuntimeModelsUrl() { return LMS_ServerRootUrl() + "/api/v0/models"; }
std::string LMS_LoadModelUrl() { return LMS_ServerRootUrl() + "/api/v1/models/load"; }
std::string LMS_UnloadModelUrl() { return LMS_ServerRootUrl() + "/api/v1/models/unload"; }
std::string LMS_NativeChatUrl() { return LMS_ServerRootUrl() + "/api/v1/chat"; }

// Splits "name:n" at the last colon, so "[a:b:3]" gives base "a:b" and instance 3. A missing name,
// a missing or non-digit number, and instance 0 all return false, with base empty and instance 0;
// callers must then supply their own defaults.
bool LMS_ParseInstanceSuffix(std::string_view text, std::string& base, int32_t& instance) {
  base.clear();
  instance = 0;
  std::string t = Trim(text);
  if (t.size() > 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  const size_t colon = t.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= t.size()) return false;
  const std::string digits = t.substr(colon + 1);
  // At most nine digits are accepted, so the value fits in 32 bits and std::stoi cannot throw for
  // range.
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int32_t n = std::stoi(digits);
  const std::string head = Trim(std::string_view(t).substr(0, colon));
  if (n <= 0 || head.empty()) return false;
  base = head;
  instance = n;
  return true;
}

std::string LMS_InstanceSelector(std::string_view model, int32_t instance) {
  const std::string trimmed = Trim(model);
  // The first instance carries no suffix: instance 1 of "m" is "m", instance 2 is "m:2".
  // LMS_SameModelSelection relies on the same equivalence.
  return instance <= 1 ? trimmed : trimmed + ":" + Number(instance);
}

std::string LMS_SelectorBase(std::string_view text) {
  std::string base;
  int32_t instance = 0;
  // Text without a valid suffix comes back trimmed but otherwise whole, including any square
  // brackets around it.
  return LMS_ParseInstanceSuffix(text, base, instance) ? base : Trim(text);
}

// Tries the paths separated by '|' from left to right and returns the first value that is not
// blank, trimmed. The order of the paths is therefore their priority, and a member holding only
// blanks does not hide a later one.
std::string LMS_JsonFirstString(JsonDocHandle document, std::string_view paths) {
  size_t start = 0;
  while (start <= paths.size()) {
    const size_t end = paths.find('|', start);
    const std::string_view path = paths.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                      : end - start);
    const std::string value = Trim(JSON_GetStringA(document, path));
    if (!value.empty()) return value;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return "";
}

int32_t LMS_NativeRequest(std::string_view verb, std::string_view url, std::string_view body, std::string& reply) {
  reply.clear();
  HtpHeaderList headers;
  const std::string v = detail::AsciiUpper(Trim(verb));
  // Only verbs that carry a body get the JSON content type; GET requests go out without the extra
  // header.
  if (v == "POST" || v == "PUT" || v == "PATCH") {
    headers.push_back(MakeHtpHeader(u"Content-Type", JSON_Utf8ToWide(kNativeContentType)));
  }
  return HTP_RequestWithResult(verb, url, body, 0, HTP_GetUserAgentIndex(), headers, reply);
}

std::string LMS_QueryManagedModels() {
  LMS_EnsureInitialized();
  const std::string url = LMS_ManagedModelsUrl();
  std::string body;
  // Only status 200 counts as success. The empty string signals failure to callers, which then use
  // the detected pair or the runtime list instead.
  if (LMS_NativeRequest("GET", url, "", body) != 200) {
    LMS_SetError(702, "Failed to query managed models from " + url);
    return "";
  }
  LMS_SetErrorCode(0);
  return body;
}

std::string LMS_QueryRuntimeModels() {
  LMS_EnsureInitialized();
  const std::string url = LMS_RuntimeModelsUrl();
  std::u16string reply;
  if (detail::LmsSimple("GET", url, "", reply) != 200) {
    LMS_SetError(702, "Failed to query runtime models from " + url);
    return "";
  }
  LMS_SetErrorCode(0);
  return HTP_WideToUtf8(reply);
}

// Fills the detected pair from the managed list, or from the runtime list when the first yields no
// loaded chat model. Returns how many of the two places are filled. A failed or unusable runtime
// reply leaves the stored pair as it was, while a readable list without a loaded chat model clears
// it and sets error 705.
int32_t LMS_DetectModels() {
  const detail::LmsGuardScope guard(g_detectGuard);
  const LmsDetectedModels cached = detail::LmsDetected();
  const bool hadCache = !Trim(cached.key1).empty() || !Trim(cached.key2).empty();

  std::vector<std::pair<std::string, std::string>> found;  // model key, instance id
  std::string source = "managed";
  const std::string managed = LMS_QueryManagedModels();
  std::vector<ManagedEntry> entries;
  if (!Trim(managed).empty() && ReadManagedList(managed, entries)) {
    for (const ManagedEntry& entry : entries) {
      if (!entry.Chat() || entry.key.empty()) continue;
      for (const LoadedInstance& instance : entry.instances) {
        // Places are given out per instance and not per model: one entry with three loaded
        // instances fills both places with the same key and leaves the third out.
        // LMS_ResolveModelSelection uses this to balance between copies of one model.
        if (found.size() < 2 && instance.Loaded()) found.emplace_back(entry.key, instance.id);
      }
    }
  }
  if (found.empty()) {
    source = "runtime";
    const std::string runtime = LMS_QueryRuntimeModels();
    if (Trim(runtime).empty()) {
      // With both lists unavailable, an earlier detection is kept and its count returned with
      // error code 0, so a brief server outage does not empty the slots.
      if (hadCache) {
        LMS_SetError(0, "Model refresh returned no data; using cached loaded model list.");
        return (Trim(cached.key1).empty() ? 0 : 1) + (Trim(cached.key2).empty() ? 0 : 1);
      }
      LMS_SetError(705, "No models returned from LM Studio");
      return 0;
    }
    const detail::AiuJsonDocument doc(JSON_Utf8ToWide(runtime));
    if (doc.Handle() <= 0) {
      LMS_SetError(704, "Could not parse runtime model list JSON");
      return 0;
    }
    const int32_t count = W_JSON_ArrayGetLength(doc.Handle(), u"data");
    if (count <= 0) {
      LMS_SetError(706, "Runtime model list missing data array");
      return 0;
    }
    for (int32_t i = 0; i < count && found.size() < 2; ++i) {
      const std::string base = "data[" + Number(i) + "]";
      const std::string state = Lower(Trim(JSON_GetStringA(doc.Handle(), base + ".state")));
      const std::string id = Trim(JSON_GetStringA(doc.Handle(), base + ".id"));
      const std::string type = Lower(Trim(JSON_GetStringA(doc.Handle(), base + ".type")));
      // The runtime list names every model it knows, so here the state must say "loaded" outright,
      // unlike in the managed list. Its id serves as both key and request id.
      if (state == "loaded" && !id.empty() && type != "embeddings") found.emplace_back(id, id);
    }
  }
  LmsDetectedModels detected;
  if (!found.empty()) {
    detected.key1 = found[0].first;
    // An instance without an id is addressed by its model key, so a detected place has something
    // to send.
    detected.id1 = Trim(found[0].second).empty() ? found[0].first : found[0].second;
  }
  if (found.size() > 1) {
    detected.key2 = found[1].first;
    detected.id2 = Trim(found[1].second).empty() ? found[1].first : found[1].second;
  }
  detail::LmsSetDetected(detected);
  const int32_t n = static_cast<int32_t>(found.size());
  if (n == 0) {
    LMS_SetError(705, "No loaded chat-capable model found in LM Studio");
    return 0;
  }
  LMS_SetError(0, "");
  Trace(2, "LMS_DetectModels: source=" + source + ", count=" + Number(n) + ", slot1='" + detected.key1 + "' -> '" +
               detected.id1 + "', slot2='" + detected.key2 + "' -> '" + detected.id2 + "'");
  return n;
}

std::string LMS_SlotRequestId(int32_t slot) {
  const LmsDetectedModels d = detail::LmsDetected();
  // Prefers the instance id over the key; slot numbers other than 1 and 2 give an empty string.
  if (slot == 1) return Trim(Trim(d.id1).empty() ? d.key1 : d.id1);
  if (slot == 2) return Trim(Trim(d.id2).empty() ? d.key2 : d.id2);
  return "";
}

std::string LMS_SlotModelKey(int32_t slot) {
  const LmsDetectedModels d = detail::LmsDetected();
  if (slot == 1) return Trim(d.key1);
  if (slot == 2) return Trim(d.key2);
  return "";
}

void LMS_RefreshModelSlots() {
  if (!LMS_SlotTableCreated()) LMS_ResetModelSlots();
  // The return value is not needed, because the ids are read back from the stored pair. After a
  // failed refresh these can be the cached ones, which keeps the slots named.
  LMS_DetectModels();
  const std::string id1 = LMS_SlotRequestId(1);
  const std::string id2 = LMS_SlotRequestId(2);
  LMS_SetModelSlot(1, id1);
  LMS_SetModelSlot(2, id2);
  // Taken only for the count, after the HTTP requests are done, so that other threads are not held
  // up by a slow server.
  const LmsSlotLockGuard lock;
  detail::LmsNamedSlotCount() = (id1.empty() ? 0 : 1) + (id2.empty() ? 0 : 1);
}

// Chooses between the two slots after refreshing them: a lone named slot wins, then the one with
// fewer requests in flight, then the lower mean latency, and finally alternation. With one request
// in flight on slot 1 and none on slot 2, slot 2 wins whatever the latencies are. Choosing does
// not count the request; LMS_SlotRequestStarted does that.
std::string LMS_PickSlotModel() {
  LMS_RefreshModelSlots();
  const LmsSlotLockGuard lock;
  if (detail::LmsNamedSlotCount() == 0) return "";
  const LmsModelSlot& one = *detail::LmsSlot(1);
  const LmsModelSlot& two = *detail::LmsSlot(2);
  const bool named1 = !Trim(one.name).empty();
  const bool named2 = !Trim(two.name).empty();
  if (named1 != named2) return Trim(named1 ? one.name : two.name);
  if (!named1) return "";
  int32_t winner = 1;
  if (one.inFlight != two.inFlight) {
    winner = one.inFlight < two.inFlight ? 1 : 2;
  } else if (one.meanLatency > 0 && two.meanLatency > 0) {
    // Equal means go to slot 1. Until both slots have a measured mean the comparison is not made,
    // as an unmeasured slot would otherwise look fastest.
    winner = two.meanLatency < one.meanLatency ? 2 : 1;
  } else {
    // The counter is raised before the test, so from 0 the first pick is slot 2, the next slot 1,
    // and so on.
    winner = ++detail::LmsAlternation() % 2 == 1 ? 2 : 1;
  }
  return Trim(winner == 1 ? one.name : two.name);
}

void LMS_SlotRequestStarted(std::string_view model) {
  if (Trim(model).empty()) return;
  if (!LMS_SlotTableCreated()) LMS_RefreshModelSlots();
  // A model not found in the first pass may have been loaded since the last refresh, so the slots
  // are refreshed once and searched again. If it is still missing, nothing is counted.
  for (int pass = 0; pass < 2; ++pass) {
    {
      // The inner block releases the lock before the refresh below, which takes the same lock and
      // makes HTTP requests.
      const LmsSlotLockGuard lock;
      if (LmsModelSlot* slot = detail::LmsSlot(LMS_FindModelSlot(model))) {
        ++slot->started;
        ++slot->inFlight;
        slot->lastStart = detail::LmsTimeOfDayMs();
        return;
      }
    }
    if (pass == 0) LMS_RefreshModelSlots();
  }
}

void LMS_SlotRequestFinished(std::string_view model, double latency) {
  if (Trim(model).empty()) return;
  if (!LMS_SlotTableCreated()) LMS_RefreshModelSlots();
  const LmsSlotLockGuard lock;
  LmsModelSlot* slot = detail::LmsSlot(LMS_FindModelSlot(model));
  if (slot == nullptr) return;
  // Stops at zero, because a finish can arrive for a request whose start was never counted.
  if (slot->inFlight > 0) --slot->inFlight;
  ++slot->finished;
  slot->lastFinish = detail::LmsTimeOfDayMs();
  if (latency > 0) {
    // Running mean, with finished already raised above: a third request of 500 after a mean of 200
    // gives (500 + 2 * 200) / 3 = 300. A latency of zero or less still counts as finished but
    // leaves the mean alone.
    slot->meanLatency = slot->finished <= 1 ? latency
                                            : (latency + (slot->finished - 1) * slot->meanLatency) / slot->finished;
  }
}

int32_t LMS_CountLoadedInstances(std::string_view model) {
  if (Trim(model).empty()) return 0;
  const std::string body = LMS_QueryManagedModels();
  if (Trim(body).empty()) {
    // Without a managed list the detected pair stands in, so the answer can be at most 2 here even
    // if more instances are running.
    const LmsDetectedModels d = detail::LmsDetected();
    return (SameText(d.key1, model) ? 1 : 0) + (SameText(d.key2, model) ? 1 : 0);
  }
  std::vector<ManagedEntry> entries;
  if (!ReadManagedList(body, entries)) return 0;
  int32_t count = 0;
  for (const ManagedEntry& entry : entries) {
    if (!SameText(entry.key, model)) continue;
    for (const LoadedInstance& instance : entry.instances) count += instance.Loaded() ? 1 : 0;
  }
  return count;
}

// Finds the n-th loaded instance of a model in the order of the managed list; an ordinal below 1
// is read as 1. The number is a position and is not compared with the ids: "m:2" means the second
// loaded instance of "m", whatever its id is.
std::string LMS_FindInstanceId(std::string_view model, int32_t ordinal) {
  if (Trim(model).empty()) return "";
  const int32_t wanted = std::max(ordinal, 1);
  const std::string body = LMS_QueryManagedModels();
  if (Trim(body).empty()) {
    const LmsDetectedModels d = detail::LmsDetected();
    if (wanted == 1 && SameText(d.key1, model)) return LMS_SlotRequestId(1);
    if (wanted == 2 && SameText(d.key2, model)) return LMS_SlotRequestId(2);
    return "";
  }
  std::vector<ManagedEntry> entries;
  if (!ReadManagedList(body, entries)) return "";
  int32_t seen = 0;
  for (const ManagedEntry& entry : entries) {
    if (!SameText(entry.key, model)) continue;
    for (const LoadedInstance& instance : entry.instances) {
      // The short circuit matters: instances that are not loaded do not raise the counter and so
      // take no ordinal.
      if (instance.Loaded() && ++seen == wanted) return instance.id.empty() ? entry.key : instance.id;
    }
  }
  return "";
}

// Asks the server to load a model and returns the id of the new instance; an empty result means
// failure. The desired id is not part of the request. It is only traced and used as the result
// when the reply names no id, with the model key as the last resort.
std::string LMS_LoadModelInstance(std::string_view model, std::string_view desiredId, int32_t contextLength) {
  const std::string key = Trim(model);
  const std::string desired = Trim(desiredId);
  if (key.empty()) return "";
  const std::string body = NativeBody(u"model", key, u"context_length", contextLength);
  if (body.empty()) {
    LMS_SetError(704, "Failed to build LM Studio load request.");
    return "";
  }
  Trace(2, "LMS_LoadModelInstance: model='" + key + "' desired_instance='" + desired + "'");
  std::string reply;
  const int32_t status = LMS_NativeRequest("POST", LMS_LoadModelUrl(), body, reply);
  if (status != 200 && status != 201) {
    LMS_SetError(703, "LM Studio load request failed (" + Number(status) + ")");
    const std::string excerpt = ReplyExcerpt(reply);
    Trace(4, "LMS_LoadModelInstance: HTTP status=" + Number(status) +
                 (excerpt.empty() ? "" : ", response='" + excerpt + "'"));
    return "";
  }
  std::string id;
  const detail::AiuJsonDocument doc(JSON_Utf8ToWide(reply));
  if (doc.Handle() > 0) {
    id = LMS_JsonFirstString(doc.Handle(),
                             "instance_id|id|loaded_instance.id|loaded_instance.instance_id|data.instance_id|data.id");
  }
  if (id.empty()) id = desired.empty() ? key : desired;
  LMS_SetError(0, "");
  Trace(2, "LMS_LoadModelInstance: loaded instance='" + id + "'");
  return id;
}

bool LMS_UnloadModelInstance(std::string_view instanceId) {
  const std::string id = Trim(instanceId);
  if (id.empty()) return false;
  const std::string body = NativeBody(u"instance_id", id, u"", 0);
  if (body.empty()) return false;
  std::string reply;
  const int32_t status = LMS_NativeRequest("POST", LMS_UnloadModelUrl(), body, reply);
  // 204 is accepted beside 200, since an unload has no content to return.
  if (status != 200 && status != 204) {
    LMS_SetError(703, "LM Studio unload request failed (" + Number(status) + ")");
    return false;
  }
  LMS_SetError(0, "");
  return true;
}

// Each round loads the next instance and waits until the count grows past what it was, so a call that starts
// several instances short loads them one after another within the one deadline.
int32_t LMS_EnsureModelInstanceCount(std::string_view model, int32_t wanted, int32_t waitMs, int32_t pollMs) {
  const std::string key = Trim(model);
  if (key.empty()) return 0;
  if (wanted <= 0) wanted = 1;
  // Zero or less means the configured wait or poll time, which is how LMS_ResolveModelSelection
  // calls this.
  if (waitMs <= 0) waitMs = LMS_GetLoadWait();
  if (pollMs <= 0) pollMs = LMS_GetLoadPoll();
  int32_t count = LMS_CountLoadedInstances(key);
  if (count >= wanted) return count;
  const uint64_t start = MonotonicMilliseconds();
  // Subtracting the start from a monotonic clock keeps the deadline independent of changes to the
  // system time.
  const auto expired = [&] { return MonotonicMilliseconds() - start >= static_cast<uint64_t>(waitMs); };
  while (count < wanted) {
    const int32_t before = count;
    // The desired name is the next ordinal: with one instance running and three wanted, the rounds
    // use "key:2" and then "key:3".
    if (LMS_LoadModelInstance(key, LMS_InstanceSelector(key, count + 1), 0).empty()) break;
    do {
      // The pause comes before the first count, so even an expired deadline allows one check after
      // a load. The 100 ms floor keeps a tiny poll setting from flooding the server.
      detail::LmsPause(std::max(pollMs, 100));
      // Refreshes the detected pair, which LMS_CountLoadedInstances falls back on when its own
      // query fails.
      LMS_DetectModels();
      count = LMS_CountLoadedInstances(key);
    } while (count <= before && count < wanted && !expired());
    // Reached without growth only when the time is up, so a load that has not shown up yet is not
    // followed by another.
    if (expired()) break;
  }
  Trace(2, "LMS_EnsureModelInstanceCount: model='" + key + "' desired=" + Number(wanted) +
               " current=" + Number(count));
  return count;
}

// Answers from the stored pair where it can, and asks the server only for a selector with an
// instance suffix. "m:3" is loaded when at least three instances of "m" are. Selectors of other
// providers are false, as this server cannot hold them.
bool LMS_IsModelLoaded(std::string_view selector) {
  std::string text = Trim(selector);
  if (text.empty()) return false;
  std::string provider, model;
  if (LMS_SplitProviderSelector(text, provider, model) == 1) {
    if (provider != "local") return false;
    text = model;
  }
  const LmsDetectedModels d = detail::LmsDetected();
  if (SameText(text, d.key1) || SameText(text, LMS_SlotRequestId(1)) || SameText(text, d.key2) ||
      SameText(text, LMS_SlotRequestId(2))) {
    // The model part can be empty after the provider is split off and would then match an empty
    // slot, hence the check.
    return !text.empty();
  }
  std::string base;
  int32_t instance = 0;
  return LMS_ParseInstanceSuffix(text, base, instance) && LMS_CountLoadedInstances(base) >= instance;
}

// Two local selections are equal when base and instance agree, so "m" and "m:1" are the same while
// "m" and "m:2" differ. For other providers the model text is compared whole, because a colon
// there need not be an instance number. A blank side never matches, not even another blank.
bool LMS_SameModelSelection(std::string_view a, std::string_view b) {
  if (Trim(a).empty() || Trim(b).empty()) return false;
  const auto split = [](std::string_view text, std::string& provider, std::string& model) {
    // A selector without a provider counts as local.
    if (LMS_SplitProviderSelector(text, provider, model) == 0) {
      provider = "local";
      model = Trim(text);
    }
  };
  std::string pa, ma, pb, mb;
  split(a, pa, ma);
  split(b, pb, mb);
  if (Lower(Trim(pa)) != Lower(Trim(pb))) return false;
  if (pa != "local") return SameText(ma, mb);
  const auto read = [](const std::string& model, std::string& base, int32_t& n) {
    if (!LMS_ParseInstanceSuffix(model, base, n)) {
      base = Trim(model);
      n = 1;
    }
  };
  std::string ba, bb;
  int32_t na = 1, nb = 1;
  read(ma, ba, na);
  read(mb, bb, nb);
  return SameText(ba, bb) && na == nb;
}

// Turns a request into the id to send first and, if wanted, a second id to try. Both stay empty
// when nothing suitable is loaded. The result may belong to another model than the one asked for,
// since any loaded model is preferred to none.
void LMS_ResolveModelSelection(std::string_view request, bool fallbackWanted, std::string& primary,
                               std::string& fallback) {
  primary.clear();
  fallback.clear();
  const std::string trimmed = Trim(request);
  std::string name = trimmed;
  LMS_EnsureInitialized();
  std::string provider, model;
  if (LMS_SplitProviderSelector(trimmed, provider, model) == 1) {
    if (provider != "local") {
      // Other providers are passed through unchanged, before any request to the local server, and
      // get no fallback.
      primary = trimmed;
      return;
    }
    name = Trim(model);
  }
  std::string id1, id2, base1, base2;
  // Copies ids and base names into locals, so it must run again after each load; otherwise the
  // choices below would miss the new instance.
  const auto detect = [&] {
    LMS_DetectModels();
    id1 = LMS_SlotRequestId(1);
    id2 = LMS_SlotRequestId(2);
    base1 = LMS_SelectorBase(LMS_SlotModelKey(1));
    base2 = LMS_SelectorBase(LMS_SlotModelKey(2));
  };
  detect();
  std::string wantedBase;
  std::string parsedBase;
  int32_t instance = 0;
  if (name.empty()) {
    if (id1.empty() || id2.empty()) {
      primary = id1.empty() ? id2 : id1;
    } else {
      // Both slots are filled and no model was named, so load decides. No wanted base is set, and
      // so no fallback is given either.
      primary = LMS_PickSlotModel();
      if (primary.empty()) primary = id1;
    }
  } else if (LMS_ParseInstanceSuffix(name, parsedBase, instance)) {
    wantedBase = parsedBase;
    // Only instances beyond the first are started here, and only with auto-load on; "m:1" goes
    // straight to the lookup.
    if (instance > 1 && LMS_GetAutoLoad()) {
      const int32_t count = LMS_CountLoadedInstances(wantedBase);
      if (count < instance) {
        Trace(2, "LMS_ResolveModelSelection: auto-load request '" + name + "' current=" + Number(count));
        LMS_EnsureModelInstanceCount(wantedBase, instance, 0, 0);
        detect();
      }
    }
    primary = Trim(LMS_FindInstanceId(wantedBase, instance));
    if (primary.empty()) {
      // If the numbered instance is missing, another instance of the same model is preferred to a
      // different model.
      if (!id1.empty() && SameText(base1, wantedBase)) {
        primary = id1;
      } else if (!id2.empty() && SameText(base2, wantedBase)) {
        primary = id2;
      } else {
        primary = id1.empty() ? id2 : id1;
      }
    }
  } else {
    // A plain name is loaded on demand whatever the auto-load setting says. A failed load is not
    // final, as the choices below can still settle on a loaded model.
    if (!LMS_IsModelLoaded(name)) {
      Trace(2, "LMS_ResolveModelSelection: requested model '" + name + "' is not loaded; attempting on-demand load");
      if (!LMS_LoadModelInstance(name, "", 0).empty()) detect();
    }
    wantedBase = LMS_SelectorBase(name);
    if (wantedBase.empty()) wantedBase = name;
    // An exact instance id comes before the base name, so a caller naming one instance is not
    // moved to its twin. With ids "a" and "b" that both have key "m", a request for "a" stays on
    // "a", while "m" is balanced by LMS_PickSlotModel.
    if (!id1.empty() && SameText(id1, name)) {
      primary = id1;
    } else if (!id2.empty() && SameText(id2, name)) {
      primary = id2;
    } else if (!id1.empty() && !id2.empty() && !base1.empty() && SameText(base1, base2) &&
               SameText(wantedBase, base1)) {
      primary = LMS_PickSlotModel();
      if (primary.empty()) primary = id1;
    } else if (!id1.empty() && SameText(base1, wantedBase)) {
      primary = id1;
    } else if (!id2.empty() && SameText(base2, wantedBase)) {
      primary = id2;
    } else if (!id1.empty() || !id2.empty()) {
      primary = id1.empty() ? id2 : id1;
      Trace(4, "LMS_ResolveModelSelection: Requested model '" + name + "' not loaded, using '" + primary +
                   "' instead");
    }
  }
  // The fallback is the other slot, and only if it holds the wanted model. With "m" in both slots
  // as "a" and "b" and primary "a", it is "b". When primary was replaced by a different model,
  // neither base matches and it stays empty.
  if (fallbackWanted && !Trim(primary).empty() && !wantedBase.empty()) {
    if (!id1.empty() && !SameText(id1, primary) && SameText(base1, wantedBase)) {
      fallback = id1;
    } else if (!id2.empty() && !SameText(id2, primary) && SameText(base2, wantedBase)) {
      fallback = id2;
    }
  }
  Trace(2, "LMS_ResolveModelSelection: request='" + trimmed + "' primary='" + primary + "' fallback='" + fallback +
               "'");
}

}  // namespace velmaris
