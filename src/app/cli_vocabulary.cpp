/*
 * Turns the words typed on the command line into one canonical spelling each by searching constant
 * alias tables, so that later code compares against a single form. The five one-word functions
 * each pass their own table to LookUp, which brings the word to upper case and gives "" when no
 * row matches. NormalizeRunSpec builds on the stage and action functions: it splits
 * "stage:action", resolves both halves and joins them again. Nothing is stored between calls, and
 * no function reports why a word failed, so a caller that needs to tell a missing word from an
 * unknown one must keep the typed text.
 */
#include "app/cli_vocabulary.h"

#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

/// One accepted word (upper case) and the canonical word it stands for.
struct WordRow {
  // Must be upper case, because LookUp compares it with an upper-cased key; a row written in lower
  // case could never match.
  std::string_view accepted;
  // The case differs by table: stages, smoke tests and providers are upper case, actions and
  // milestones lower case. Code that compares results has to use the case of the table concerned.
  std::string_view canonical;
};

// Accepts more than the usage text offers for --stage, such as PROVIDER, TASK and CONFIG, so a
// non-empty result proves a known word, not that the stage has a dialog. CLEANUP resolves to
// CONSOLIDATION here, which is why NormalizeRunSpec handles its clean-up values before it looks up
// stages.
constexpr WordRow kStages[] = {
    {"SETTINGS", "SETTINGS"},
    {"SETTING", "SETTINGS"},
    {"PROJECT", "PROJECT"},
    {"PROJECTSETUP", "PROJECT"},
    {"PROVIDER", "PROVIDER"},
    {"PROVIDERS", "PROVIDER"},
    {"QUEUE", "PROVIDER"},
    {"TASK", "TASK"},
    {"TASKS", "TASK"},
    {"TASKOPTION", "TASK"},
    {"TASKOPTIONS", "TASK"},
    {"DEFINITION", "DEFINITION"},
    {"DEFINE", "DEFINITION"},
    {"STRUCTURE", "STRUCTURE"},
    {"REQUIREMENTS", "REQUIREMENTS"},
    {"REQUIREMENT", "REQUIREMENTS"},
    {"LEDGER", "REQUIREMENTS"},
    {"CODECONTEXT", "CODECONTEXT"},
    {"CONTEXT", "CODECONTEXT"},
    {"STUBS", "STUBS"},
    {"STUB", "STUBS"},
    {"STUBSYSTEM", "STUBS"},
    {"GRAPH", "GRAPH"},
    {"PROGRAMGRAPH", "GRAPH"},
    {"PROGRAM-GRAPH", "GRAPH"},
    {"TODOS", "TODOS"},
    {"TODO", "TODOS"},
    {"INTERFACES", "TODOS"},
    {"READINESS", "READINESS"},
    {"READY", "READINESS"},
    {"FINAL", "READINESS"},
    {"FINALIZE", "READINESS"},
    {"FINALISE", "READINESS"},
    {"CONSOLIDATION", "CONSOLIDATION"},
    {"CONSOLIDATE", "CONSOLIDATION"},
    {"CLEANUP", "CONSOLIDATION"},
    {"LOGS", "LOGS"},
    {"STATUS", "LOGS"},
    {"DASHBOARD", "DASHBOARD"},
    {"MAIN", "DASHBOARD"},
    {"ACCEPTANCE", "ACCEPTANCE"},
    {"A2Z", "ACCEPTANCE"},
    {"AUTONOMY", "ACCEPTANCE"},
    {"CONFIG", "CONFIG"},
    {"CONFIGURATION", "CONFIG"},
};

// One list serves all stages, so an alias means the same whichever stage it follows. Near
// spellings can differ in meaning: REPORT gives "analyze" while REPORTS gives "reports". Some
// words are also stages, and the table searched decides: STATUS is "status" here but LOGS in
// kStages.
constexpr WordRow kActions[] = {
    {"CREATE", "create"},
    {"STATUS", "status"},
    {"SEED", "seed"},
    {"REFINE", "refine"},
    {"APPROVE", "approve"},
    {"BOARDRETRY", "board-retry"},
    {"BOARD-RETRY", "board-retry"},
    {"RETRY", "board-retry"},
    {"BOARD-REVIEW", "board-review"},
    {"BOARD-REVIEW-ONCE", "board-review-once"},
    {"BOARDOVERRIDE", "board-override"},
    {"BOARD-OVERRIDE", "board-override"},
    {"OVERRIDE", "board-override"},
    {"GENERATE", "generate"},
    {"EXPECTED-RUNS", "expected-runs"},
    {"EXPECTEDRUNS", "expected-runs"},
    {"VALIDATE", "validate"},
    {"REPORTS", "reports"},
    {"REGENERATE-REPORTS", "reports"},
    {"SELFTEST", "selftest"},
    {"SELF-TEST", "selftest"},
    {"APPLYPRESET", "apply-preset"},
    {"APPLY-PRESET", "apply-preset"},
    {"REFRESH", "refresh"},
    {"MARKREADY", "mark-ready"},
    {"MARK-READY", "mark-ready"},
    {"EDITNOTES", "edit-notes"},
    {"EDIT-NOTES", "edit-notes"},
    {"NOTES", "edit-notes"},
    {"EDITSAMPLES", "edit-samples"},
    {"EDIT-SAMPLES", "edit-samples"},
    {"SAMPLES", "edit-samples"},
    {"INIT", "init"},
    {"INITIALIZE", "init"},
    {"INITIALISE", "init"},
    {"VERIFYLEVEL", "verify-level"},
    {"VERIFY-LEVEL", "verify-level"},
    {"CHECKLEVEL", "verify-level"},
    {"CHECK-LEVEL", "verify-level"},
    {"FREEZE", "freeze"},
    {"RUNROUND", "run-round"},
    {"RUN-ROUND", "run-round"},
    {"RUNALL", "run-all"},
    {"RUN-ALL", "run-all"},
    {"FORCEROUND", "force-round"},
    {"FORCE-ROUND", "force-round"},
    {"FORCEONE", "force-one"},
    {"FORCE-ONE", "force-one"},
    {"FORCEALL", "force-all"},
    {"FORCE-ALL", "force-all"},
    {"FORCEAPPROVE", "force-approve"},
    {"FORCE-APPROVE", "force-approve"},
    {"RENDERSOURCE", "render-source"},
    {"RENDER-SOURCE", "render-source"},
    {"SOURCE", "render-source"},
    {"REOPENHOLLOW", "reopen-hollow"},
    {"REOPEN-HOLLOW", "reopen-hollow"},
    {"REOPEN", "reopen-hollow"},
    {"PREPARE", "prepare"},
    {"IMPLEMENT", "implement"},
    {"MARKCOMPLETE", "mark-complete"},
    {"MARK-COMPLETE", "mark-complete"},
    {"ANALYZE", "analyze"},
    {"ANALYSE", "analyze"},
    {"REPORT", "analyze"},
    {"CHECK", "check"},
    {"FINALIZE", "finalize"},
    {"FINALISE", "finalize"},
    {"QUEUESMOKE", "queue-smoke"},
    {"QUEUE-SMOKE", "queue-smoke"},
    {"PARALLELSMOKE", "queue-smoke"},
    {"PARALLEL-SMOKE", "queue-smoke"},
    {"MODELTEST", "model-test"},
    {"MODEL-TEST", "model-test"},
    {"MODELS", "model-test"},
    {"SUGGESTIMPROVEMENT", "suggest-improvement"},
    {"SUGGEST-IMPROVEMENT", "suggest-improvement"},
    {"IMPROVEMENT", "suggest-improvement"},
    {"SUGGEST", "suggest-improvement"},
    {"REFINEPROMPT", "refine-prompt"},
    {"REFINE-PROMPT", "refine-prompt"},
    {"PROMPT-REFINE", "refine-prompt"},
    {"APPLYBOARDDEFAULTS", "apply-board-defaults"},
    {"APPLY-BOARD-DEFAULTS", "apply-board-defaults"},
    {"BOARDDEFAULTS", "apply-board-defaults"},
    {"BOARD-DEFAULTS", "apply-board-defaults"},
    {"A2Z", "a2z"},
    {"AUTONOMOUS", "a2z"},
    {"AUTONOMOUS-A2Z", "a2z"},
    {"FIXTUREROUNDTRIP", "fixture-roundtrip"},
    {"FIXTURE-ROUNDTRIP", "fixture-roundtrip"},
};

// A milestone is matched whole, colon included, and is not split as a run value is. Stage aliases
// therefore do not work inside it: "stubs:approved" is found, "stub:approved" gives "".
constexpr WordRow kMilestones[] = {
    {"DEFINITION:APPROVED", "definition:approved"},
    {"STRUCTURE:APPROVED", "structure:approved"},
    {"CODECONTEXT:READY", "codecontext:ready"},
    {"STUBS:CREATED", "stubs:created"},
    {"STUBS:APPROVED", "stubs:approved"},
    {"STUBS:FORCE-APPROVED", "stubs:force-approved"},
    {"TODOS:PREPARED", "todos:prepared"},
    {"TODOS:IMPLEMENTED", "todos:implemented"},
    {"TODOS:COMPLETED", "todos:completed"},
    {"WORKFLOW:NEXT-COMPLETION-COMPLETED", "workflow:next-completion-completed"},
    {"READINESS:PASSED", "readiness:passed"},
    {"READINESS:PASS", "readiness:passed"},
    {"WORKFLOW:PROJECT-COMPLETED", "workflow:project-completed"},
    {"WORKFLOW:PROJECT-READY", "workflow:project-ready"},
};

constexpr WordRow kSmokeTests[] = {
    {"POWERBASIC", "POWERBASIC"},
    {"PB", "POWERBASIC"},
    {"PBWIN", "POWERBASIC"},
    {"POWERBASIC_SMOKE", "POWERBASIC"},
};

// The canonical word can differ from the spelling in the usage text: "agnes-ai" becomes AGNES, so
// comparing a result with "AGNES-AI" would fail.
constexpr WordRow kProviders[] = {
    {"LMSTUDIO", "LMSTUDIO"}, {"LM", "LMSTUDIO"},       {"LM_STUDIO", "LMSTUDIO"}, {"KESTRUNE", "KESTRUNE"},
    {"KEST", "KESTRUNE"},     {"DEEPSEEK", "DEEPSEEK"}, {"DEEP_SEEK", "DEEPSEEK"}, {"DS", "DEEPSEEK"},
    {"AGNES", "AGNES"},       {"AGNES_AI", "AGNES"},    {"AGNES-AI", "AGNES"},     {"AGNES AI", "AGNES"},
    {"CODEX", "CODEX"},       {"KIMI", "KIMI"},         {"OPENCODE", "OPENCODE"},
};

// Takes the table by reference to an array so that its length N is deduced; rows can be added
// without keeping a count.
template <std::size_t N>
std::string LookUp(const WordRow (&table)[N], std::string_view word) {
  // Normalizing once up front keeps the loop to plain whole-word comparisons: "pb" becomes "PB"
  // and finds POWERBASIC, while a partial word such as "POWER" finds nothing.
  const std::string key = UpperTrim(word);
  if (key.empty()) return {};
  for (const WordRow& row : table) {
    // The first matching row wins, so a second row with the same accepted word would have no
    // effect.
    if (key == row.accepted) return std::string(row.canonical);
  }
  return {};
}

}  // namespace

std::string NormalizeCliStage(std::string_view word) { return LookUp(kStages, word); }
std::string NormalizeCliAction(std::string_view word) { return LookUp(kActions, word); }
std::string NormalizeMilestone(std::string_view word) { return LookUp(kMilestones, word); }
std::string NormalizeSmokeTestName(std::string_view word) { return LookUp(kSmokeTests, word); }
std::string NormalizeCliProviderName(std::string_view word) { return LookUp(kProviders, word); }

// Checks the two words separately and not as a pair: "settings:freeze" comes back unchanged
// although freeze is listed for the graph, so refusing a wrong combination is up to the caller.
std::string NormalizeRunSpec(std::string_view value) {
  const std::string upper = UpperTrim(value);
  // These values cannot take the normal path. CLEANUP:RUN-ALL would turn into
  // "consolidation:run-all", RUN-ONE is not in kActions, and UI-TEST is no stage and its value has
  // a second colon.
  if (upper == "CLEANUP:RUN-ONE" || upper == "CLEANUP:RUN-ALL" || upper == "UI-TEST:STUBS:ALL") {
    return LowerText(upper);
  }
  // Splits at the first colon, so any later one stays in the action: "stubs:run:all" looks up
  // "run:all" and fails.
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string stage = NormalizeCliStage(value.substr(0, colon));
  const std::string action = NormalizeCliAction(value.substr(colon + 1));
  // An empty half counts as unknown, so "stubs:" and ":create" are refused just like a misspelled
  // word, and no half-filled value gets out.
  if (stage.empty() || action.empty()) return {};
  // Only the stage needs lowering, since canonical actions are lower case already. For example,
  // "Stub:RunAll" resolves to STUBS and "run-all" and returns "stubs:run-all".
  return LowerText(stage) + ":" + action;
}

}  // namespace velmaris
