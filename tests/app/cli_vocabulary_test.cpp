#include "app/cli_vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmaris {
namespace {

// The words of the command line, each read by its lookup: run specs (the canonical stage:action, aliases of both
// parts, any case and spacing), stages, milestones, smoke tests and providers; a word a lookup does not know gives "".
TEST(CliVocabulary, EachWordIsReadByItsLookup) {
  using Lookup = std::string (*)(std::string_view);
  struct Table {
    const char* lookup;
    Lookup read;
    std::vector<std::pair<const char*, const char*>> cases;  // what is typed, what it reads as
  };
  const Table tables[] = {
      {"run spec",
       NormalizeRunSpec,
       {{"Stubs:Run-Round", "stubs:run-round"},
        {"context:notes", "codecontext:edit-notes"},
        {"cleanup:analyze", "consolidation:analyze"},
        {"a2z:a2z", "acceptance:a2z"},
        {"config:fixture-roundtrip", "config:fixture-roundtrip"},
        {" stubs : run-round ", "stubs:run-round"},
        {"provider:models", "provider:model-test"},
        {"queue:parallel-smoke", "provider:queue-smoke"},
        {"cleanup:run-one", "cleanup:run-one"},
        {"CLEANUP:RUN-ALL", "cleanup:run-all"},
        {"ui-test:stubs:all", "ui-test:stubs:all"},
        {"stubs", ""},
        {"stubs:bogus", ""},
        {"bogus:status", ""},
        {"", ""}}},
      {"stage",
       NormalizeCliStage,
       {{"cleanup", "CONSOLIDATION"},
        {" program-graph ", "GRAPH"},
        {"a2z", "ACCEPTANCE"},
        {"Main", "DASHBOARD"},
        {"finalise", "READINESS"},
        {"queue", "PROVIDER"},
        {"stub system", ""},
        {"", ""}}},
      {"milestone",
       NormalizeMilestone,
       {{"readiness:pass", "readiness:passed"},
        {"READINESS:PASSED", "readiness:passed"},
        {"readiness:ready", ""},
        {"Workflow:Project-Ready", "workflow:project-ready"},
        {"stubs:force-approved", "stubs:force-approved"},
        {"", ""}}},
      {"smoke test",
       NormalizeSmokeTestName,
       {{"pbwin", "POWERBASIC"}, {"powerbasic_smoke", "POWERBASIC"}, {"mingw", ""}}},
      {"provider",
       NormalizeCliProviderName,
       {{"Agnes AI", "AGNES"},
        {"agnes-ai", "AGNES"},
        {"LM STUDIO", ""},
        {"lm_studio", "LMSTUDIO"},
        {"ds", "DEEPSEEK"},
        {"kest", "KESTRUNE"},
        {"opencode", "OPENCODE"},
        {"", ""}}},
  };
  for (const Table& table : tables) {
    for (const auto& [typed, read] : table.cases) {
      EXPECT_EQ(table.read(typed), read) << table.lookup << ": \"" << typed << "\"";
    }
  }
}

}  // namespace
}  // namespace velmaris
