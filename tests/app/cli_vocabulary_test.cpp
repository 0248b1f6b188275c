#include "app/cli_vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

struct Case {
  const char* input;
  const char* expected;
};

TEST(CliVocabulary, RunSpecs) {
  const Case cases[] = {
      {"Stubs:Run-Round", "stubs:run-round"},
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
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeRunSpec(c.input), c.expected) << c.input;
}

TEST(CliVocabulary, Stages) {
  const Case cases[] = {
      {"cleanup", "CONSOLIDATION"}, {" program-graph ", "GRAPH"},
      {"a2z", "ACCEPTANCE"},        {"Main", "DASHBOARD"},
      {"finalise", "READINESS"},    {"queue", "PROVIDER"},
      {"stub system", ""},          {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeCliStage(c.input), c.expected) << c.input;
}

TEST(CliVocabulary, Milestones) {
  const Case cases[] = {
      {"readiness:pass", "readiness:passed"},
      {"READINESS:PASSED", "readiness:passed"},
      {"readiness:ready", ""},
      {"Workflow:Project-Ready", "workflow:project-ready"},
      {"stubs:force-approved", "stubs:force-approved"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeMilestone(c.input), c.expected) << c.input;
}

TEST(CliVocabulary, SmokeTestsAndProviders) {
  EXPECT_EQ(NormalizeSmokeTestName("pbwin"), "POWERBASIC");
  EXPECT_EQ(NormalizeSmokeTestName("powerbasic_smoke"), "POWERBASIC");
  EXPECT_EQ(NormalizeSmokeTestName("mingw"), "");
  const Case providers[] = {
      {"Agnes AI", "AGNES"}, {"agnes-ai", "AGNES"}, {"LM STUDIO", ""}, {"lm_studio", "LMSTUDIO"},
      {"ds", "DEEPSEEK"},    {"kest", "KESTRUNE"},  {"opencode", "OPENCODE"}, {"", ""},
  };
  for (const Case& c : providers) EXPECT_EQ(NormalizeCliProviderName(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace velmaris
