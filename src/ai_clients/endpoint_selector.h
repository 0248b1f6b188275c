#pragma once
// The endpoint profile's model selector: "zr/<profile>(+<profile>)[:model][;option=value...]", curated aliases
// (Fennovar_*, ZRTools_*), tools switches and "lmstudio:<model>", turned into the model to send, the profile list,
// the 26 selector options as JSON and a warning; and the catalog of selectors. Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

#include "ai_clients/endpoint_profile.h"
#include "lib/json/json_tables.h"

namespace velmaris {

/// 1 when the selector was understood. Outs are emptied (and `toolsMode` set to -1) at entry; on failure only
/// the warning may hold text. `toolsMode` may be nullptr.
int32_t EndpointOption_ParseModelSelector(std::string_view selector, std::string& model, std::string& profiles,
                                          std::string& optionsJson, std::string& warning,
                                          int32_t* toolsMode = nullptr);
std::string EndpointOption_AliasToProfile(std::string_view text);
void EndpointOption_ApplyDefaults(std::string_view profile, JsonDocHandle options);
void EndpointOption_ApplyProfile(std::string_view profile, JsonDocHandle options);
int32_t EndpointOption_ParseBoolText(std::string_view text, int32_t& value);
int32_t EndpointOption_ClampInt(int32_t value, int32_t low, int32_t high);
double EndpointOption_ClampReal(double value, double low, double high);
std::string EndpointOption_ModelCatalogJson();
void EndpointOption_CatalogAddModel(JsonDocHandle catalog, int32_t index, std::string_view id,
                                    std::string_view object);

inline int32_t EndpointProfile_ParseModelSelector(std::string_view selector, std::string& model,
                                                  std::string& profiles, std::string& optionsJson,
                                                  std::string& warning, int32_t& toolsMode) {
  return EndpointOption_ParseModelSelector(selector, model, profiles, optionsJson, warning, &toolsMode);
}
inline std::string EndpointProfile_ModelCatalogJson() { return EndpointOption_ModelCatalogJson(); }

}  // namespace velmaris
