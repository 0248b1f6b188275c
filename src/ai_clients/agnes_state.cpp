/*
 * Keeps one mutex-guarded key and model for the whole process, plus a key slot per thread that a
 * guard object fills for the length of one call. Setters trim their input, and getters return
 * copies taken under the lock. The base URL is read from the environment on each call.
 */
#include "ai_clients/agnes_state.h"

#include <mutex>
#include <optional>

#include "ai_clients/lms_core.h"
#include "platform/environment.h"

namespace velmaris {
namespace {

std::mutex g_mutex;
std::string g_key;
std::string g_model{kAgnesDefaultModel};
// Optional, so a call running with an empty key still counts as running.
thread_local std::optional<std::string> t_callKey;

}  // namespace

std::string AgnesBaseUrlOverride() { return detail::Trim(EnvironmentValue("VELMARIS_AGNES_BASE_URL")); }

std::string AgnesBaseUrl() {
  const std::string custom = AgnesBaseUrlOverride();
  return custom.empty() ? std::string(kAgnesDefaultBaseUrl) : custom;
}

void AGN_Initialize() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_key.clear();
  g_model = kAgnesDefaultModel;
}

void AGN_SetAPI_Key(std::string_view key) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_key = detail::Trim(key);
}

void AGN_SetModel(std::string_view model) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_model = detail::Trim(model);
  // A blank name falls back to the default, so the model is never empty.
  if (g_model.empty()) g_model = kAgnesDefaultModel;
}

std::string AGN_GetAPI_Key() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return g_key;
}

std::string AGN_GetModel() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return g_model;
}

namespace detail {

AgnesCallKey::AgnesCallKey(std::string key) { t_callKey = Trim(key); }
AgnesCallKey::~AgnesCallKey() { t_callKey.reset(); }

bool AgnesCallKey::Current(std::string& key) {
  if (!t_callKey) return false;
  key = *t_callKey;
  return true;
}

}  // namespace detail
}  // namespace velmaris
