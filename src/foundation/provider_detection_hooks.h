#pragma once
// Provider detection and the model-list refresh live with the providers; the settings load and the stage
// routing reach them through these hooks, which start-up fills. Until then nothing is detected.

#include <functional>
#include <string>

namespace velmaris {

struct ProviderDetectionHooks {
  /// DetectProviders(index, message): true when a path or URL was found (and saved).
  std::function<bool(int index, std::string& message)> detectProvider;
  /// RefreshProviderModels(index, message).
  std::function<bool(int index, std::string& message)> refreshModels;
};

/// The process-wide hooks record.
ProviderDetectionHooks& ProviderDetection();

}  // namespace velmaris
