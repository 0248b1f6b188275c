#pragma once
// The local model server's loaded models: detection through LM Studio's native lists, loading and unloading
// instances, and the choice of model (and slot) for each request.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/json_tables.h"

namespace velmaris {

std::string LMS_ServerRootUrl();
std::string LMS_ManagedModelsUrl();
std::string LMS_RuntimeModelsUrl();
std::string LMS_LoadModelUrl();
std::string LMS_UnloadModelUrl();
std::string LMS_NativeChatUrl();

/// True when the text carries an instance number ("model:n" or "[model:n]", n >= 1).
bool LMS_ParseInstanceSuffix(std::string_view text, std::string& base, int32_t& instance);
std::string LMS_InstanceSelector(std::string_view model, int32_t instance);
std::string LMS_SelectorBase(std::string_view text);

int32_t LMS_DetectModels();
std::string LMS_SlotRequestId(int32_t slot);
std::string LMS_SlotModelKey(int32_t slot);
void LMS_RefreshModelSlots();
std::string LMS_PickSlotModel();
void LMS_SlotRequestStarted(std::string_view model);
void LMS_SlotRequestFinished(std::string_view model, double latency);

std::string LMS_QueryManagedModels();
std::string LMS_QueryRuntimeModels();
int32_t LMS_CountLoadedInstances(std::string_view model);
std::string LMS_FindInstanceId(std::string_view model, int32_t ordinal);
std::string LMS_LoadModelInstance(std::string_view model, std::string_view desiredId, int32_t contextLength);
bool LMS_UnloadModelInstance(std::string_view instanceId);
int32_t LMS_EnsureModelInstanceCount(std::string_view model, int32_t wanted, int32_t waitMs, int32_t pollMs);
bool LMS_IsModelLoaded(std::string_view selector);
bool LMS_SameModelSelection(std::string_view a, std::string_view b);
void LMS_ResolveModelSelection(std::string_view request, bool fallbackWanted, std::string& primary,
                               std::string& fallback);

/// The first non-blank string at the paths (joined by "|"), trimmed.
std::string LMS_JsonFirstString(JsonDocHandle document, std::string_view paths);
/// One native-API request without Authorization; the status as `HTP_RequestWithResult` gives it.
int32_t LMS_NativeRequest(std::string_view verb, std::string_view url, std::string_view body, std::string& reply);

}  // namespace velmaris
