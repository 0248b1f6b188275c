#pragma once
// Finding where a provider can be reached (an agent's executable, an endpoint's base URL) and recording it.

#include <string>
#include <string_view>

namespace velmaris {

/// Detects provider `index` (1 to 7); true when a path or URL was found, which is then saved.
bool DetectProviders(int index, std::string& message);

/// Lists the local model server's models at `endpointUrl` and, when the configured model is among them, records
/// the endpoint, key and model in the LM Studio record (not saved here).
bool DetectLmStudioModel(std::string_view endpointUrl, std::string_view apiKey, std::string& message);

/// Installs the functions above as the foundation's detection services (settings load, first start, stage routing).
void InstallProviderDetection();

}  // namespace velmaris
