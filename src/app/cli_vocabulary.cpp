#include "app/cli_vocabulary.h"

#include <initializer_list>

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

struct WordRow {
  std::string_view canonical;
  std::initializer_list<std::string_view> accepted;
};

constexpr WordRow kStages[] = {
    {"SETTINGS", {"SETTINGS", "SETTING"}},
    {"PROJECT", {"PROJECT", "PROJECTSETUP"}},
    {"PROVIDER", {"PROVIDER", "PROVIDERS", "QUEUE"}},
    {"TASK", {"TASK", "TASKS", "TASKOPTION", "TASKOPTIONS"}},
    {"DEFINITION", {"DEFINITION", "DEFINE"}},
    {"STRUCTURE", {"STRUCTURE"}},
    {"REQUIREMENTS", {"REQUIREMENTS", "REQUIREMENT", "LEDGER"}},
    {"CODECONTEXT", {"CODECONTEXT", "CONTEXT"}},
    {"STUBS", {"STUBS", "STUB", "STUBSYSTEM"}},
    {"GRAPH", {"GRAPH", "PROGRAMGRAPH", "PROGRAM-GRAPH"}},
    {"TODOS", {"TODOS", "TODO", "INTERFACES"}},
    {"READINESS", {"READINESS", "READY", "FINAL", "FINALIZE", "FINALISE"}},
    {"CONSOLIDATION", {"CONSOLIDATION", "CONSOLIDATE", "CLEANUP"}},
    {"LOGS", {"LOGS", "STATUS"}},
    {"DASHBOARD", {"DASHBOARD", "MAIN"}},
    {"ACCEPTANCE", {"ACCEPTANCE", "A2Z", "AUTONOMY"}},
    {"CONFIG", {"CONFIG", "CONFIGURATION"}},
};

constexpr WordRow kActions[] = {
    {"create", {"CREATE"}},
    {"status", {"STATUS"}},
    {"seed", {"SEED"}},
    {"refine", {"REFINE"}},
    {"approve", {"APPROVE"}},
    {"board-retry", {"BOARDRETRY", "BOARD-RETRY", "RETRY"}},
    {"board-override", {"BOARDOVERRIDE", "BOARD-OVERRIDE", "OVERRIDE"}},
    {"generate", {"GENERATE"}},
    {"validate", {"VALIDATE"}},
    {"reports", {"REPORTS", "REGENERATE-REPORTS"}},
    {"selftest", {"SELFTEST", "SELF-TEST"}},
    {"apply-preset", {"APPLYPRESET", "APPLY-PRESET"}},
    {"refresh", {"REFRESH"}},
    {"mark-ready", {"MARKREADY", "MARK-READY"}},
    {"edit-notes", {"EDITNOTES", "EDIT-NOTES", "NOTES"}},
    {"edit-samples", {"EDITSAMPLES", "EDIT-SAMPLES", "SAMPLES"}},
    {"init", {"INIT", "INITIALIZE", "INITIALISE"}},
    {"verify-level", {"VERIFYLEVEL", "VERIFY-LEVEL", "CHECKLEVEL", "CHECK-LEVEL"}},
    {"freeze", {"FREEZE"}},
    {"run-round", {"RUNROUND", "RUN-ROUND"}},
    {"run-all", {"RUNALL", "RUN-ALL"}},
    {"force-round", {"FORCEROUND", "FORCE-ROUND"}},
    {"force-one", {"FORCEONE", "FORCE-ONE"}},
    {"force-all", {"FORCEALL", "FORCE-ALL"}},
    {"force-approve", {"FORCEAPPROVE", "FORCE-APPROVE"}},
    {"render-source", {"RENDERSOURCE", "RENDER-SOURCE", "SOURCE"}},
    {"reopen-hollow", {"REOPENHOLLOW", "REOPEN-HOLLOW", "REOPEN"}},
    {"prepare", {"PREPARE"}},
    {"implement", {"IMPLEMENT"}},
    {"mark-complete", {"MARKCOMPLETE", "MARK-COMPLETE"}},
    {"analyze", {"ANALYZE", "ANALYSE", "REPORT"}},
    {"check", {"CHECK"}},
    {"finalize", {"FINALIZE", "FINALISE"}},
    {"queue-smoke", {"QUEUESMOKE", "QUEUE-SMOKE", "PARALLELSMOKE", "PARALLEL-SMOKE"}},
    {"model-test", {"MODELTEST", "MODEL-TEST", "MODELS"}},
    {"suggest-improvement", {"SUGGESTIMPROVEMENT", "SUGGEST-IMPROVEMENT", "IMPROVEMENT", "SUGGEST"}},
    {"refine-prompt", {"REFINEPROMPT", "REFINE-PROMPT", "PROMPT-REFINE"}},
    {"apply-board-defaults",
     {"APPLYBOARDDEFAULTS", "APPLY-BOARD-DEFAULTS", "BOARDDEFAULTS", "BOARD-DEFAULTS"}},
    {"a2z", {"A2Z", "AUTONOMOUS", "AUTONOMOUS-A2Z"}},
    {"fixture-roundtrip", {"FIXTUREROUNDTRIP", "FIXTURE-ROUNDTRIP"}},
};

constexpr WordRow kMilestones[] = {
    {"definition:approved", {"DEFINITION:APPROVED"}},
    {"structure:approved", {"STRUCTURE:APPROVED"}},
    {"codecontext:ready", {"CODECONTEXT:READY"}},
    {"stubs:created", {"STUBS:CREATED"}},
    {"stubs:approved", {"STUBS:APPROVED"}},
    {"stubs:force-approved", {"STUBS:FORCE-APPROVED"}},
    {"todos:prepared", {"TODOS:PREPARED"}},
    {"todos:implemented", {"TODOS:IMPLEMENTED"}},
    {"todos:completed", {"TODOS:COMPLETED"}},
    {"workflow:next-completion-completed", {"WORKFLOW:NEXT-COMPLETION-COMPLETED"}},
    {"readiness:passed", {"READINESS:PASSED", "READINESS:PASS"}},
    {"workflow:project-completed", {"WORKFLOW:PROJECT-COMPLETED"}},
    {"workflow:project-ready", {"WORKFLOW:PROJECT-READY"}},
};

constexpr WordRow kSmokeTests[] = {
    {"POWERBASIC", {"POWERBASIC", "PB", "PBWIN", "POWERBASIC_SMOKE"}},
};

constexpr WordRow kProviders[] = {
    {"LMSTUDIO", {"LMSTUDIO", "LM", "LM_STUDIO"}},
    {"KESTRUNE", {"KESTRUNE", "KEST"}},
    {"DEEPSEEK", {"DEEPSEEK", "DEEP_SEEK", "DS"}},
    {"AGNES", {"AGNES", "AGNES_AI", "AGNES-AI", "AGNES AI"}},
    {"CODEX", {"CODEX"}},
    {"KIMI", {"KIMI"}},
    {"OPENCODE", {"OPENCODE"}},
};

template <std::size_t N>
std::string LookUp(const WordRow (&table)[N], std::string_view word) {
  const std::string key = UpperTrim(word);
  if (key.empty()) return {};
  for (const WordRow& row : table) {
    for (std::string_view accepted : row.accepted) {
      if (key == accepted) return std::string(row.canonical);
    }
  }
  return {};
}

}  // namespace

std::string NormalizeCliStage(std::string_view word) { return LookUp(kStages, word); }
std::string NormalizeCliAction(std::string_view word) { return LookUp(kActions, word); }
std::string NormalizeMilestone(std::string_view word) { return LookUp(kMilestones, word); }
std::string NormalizeSmokeTestName(std::string_view word) { return LookUp(kSmokeTests, word); }
std::string NormalizeCliProviderName(std::string_view word) { return LookUp(kProviders, word); }

std::string NormalizeRunSpec(std::string_view value) {
  const std::string upper = UpperTrim(value);
  if (upper == "CLEANUP:RUN-ONE" || upper == "CLEANUP:RUN-ALL" || upper == "UI-TEST:STUBS:ALL") {
    return LowerText(upper);
  }
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string stage = NormalizeCliStage(value.substr(0, colon));
  const std::string action = NormalizeCliAction(value.substr(colon + 1));
  if (stage.empty() || action.empty()) return {};
  return LowerText(stage) + ":" + action;
}

}  // namespace velmaris
