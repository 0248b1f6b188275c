#pragma once
// The live rehearsal's application root, for the benchmarks that run its path: settings that route every stage to
// LM Studio's route, pointed at the tests' scripted model endpoint (it answers at once).

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scripted_model.h"

namespace velmaris::bench {

/// Writes `root`/Config/Velmaris-App.cfg routing every stage to `endpoint`.
inline void WriteLiveRehearsalSettings(const std::filesystem::path& root,
                                       const testing_support::ScriptedModelEndpoint& endpoint) {
  std::filesystem::create_directories(root / "Config");
  std::string routes = "[StageRouting]\r\n";
  for (const char* stage : {"Definition", "Structure", "StubRefinement", "Coding", "Inspector", "PresetAssist"}) {
    routes += std::string(stage) + "=LMSTUDIO\r\n";
  }
  std::ofstream(root / "Config" / "Velmaris-App.cfg")
      << routes << "[Provider.LMSTUDIO]\r\nEnabled=1\r\nPathOrUrl=" << endpoint.BaseUrl() << "\r\nModelName="
      << testing_support::ScriptedModelEndpoint::ModelId() << "\r\n";
}

}  // namespace velmaris::bench
