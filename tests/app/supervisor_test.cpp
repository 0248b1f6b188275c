// The supervisor against a scripted project: every query and repair answers from `World`, every dispatched action
// returns the next scripted result and may change the world. Run records go to a sandbox.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/action_runner.h"
#include "app/supervisor.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "definition/structure_brief.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "providers/provider_dispatch.h"
#include "providers/test_provider.h"
#include "stubs/acceptance_ledger.h"
#include "support/converter_project.h"
#include "support/stage_project.h"

namespace velmaris {
namespace {

// Runs the supervisor toward one milestone at a time and checks the actions it dispatches, their
// order, the exit code, the final message and the records in the run folder. A test fills a World
// and lines up Results with Then. Services wraps that World in callbacks, so what one action's
// effect changes decides which action is chosen next. Whether anything moved is judged by the
// version counter, which serves as the fingerprint of the project. Tables replace the World for
// each row but keep the fixture's project and run, so step reports pile up while dispatch lists
// start empty.
struct World;

// One scripted answer of an action: the code dispatch returns, the text it reports and what it
// does to the World. An effect that does nothing is not the same as none: dispatch counts a change
// of the project after `[](World&) {}` and none after nullptr, and that decides whether the
// supervisor sees progress.
struct Result {
  int code = 0;
  std::string message;
  std::function<void(World&)> effect;
};

// Services hands out lambdas that hold this World's address, so a World has to stay where it is
// while a supervisor runs on it. Assigning `world = World{}` keeps the address and resets the
// contents, which is how table rows start again from the defaults: descriptions present, structure
// ready, no milestone held, no repair due.
struct World {
  // Milestones that count as reached, by their full `stage:state` name. A successful action adds
  // nothing by itself; its effect has to call Hold, otherwise the milestone is still open after a
  // 0.
  std::set<std::string> holding;
  bool refined = true;
  bool raw = true;
  bool structureReady = true;
  bool codeContextFile = true;
  bool codeContextReady = true;
  // These counts and the text in registry are set separately and nothing keeps them in step.
  // FrozenOpenProject, for one, gives a NotStarted row and leaves the counts at 0, so a test that
  // needs both views to agree sets both.
  std::map<std::string, int> completion;  // InWork, NotStarted
  std::map<std::string, int> lifecycle;   // Blocked, Frontier
  // A header line without data rows, in which HasOpenCompletionRow finds nothing open.
  std::string registry = "header\r\n";
  bool targetPending = false;
  // With stubs created, 0 leads the stubs ladders to an approval, while a round above 0 sends them
  // to a split first: round 2 picks stubs:run-all on the normal ladder, round 1 picks
  // stubs:force-all on the forced one.
  int frontierRound = 0;
  int frontierCount = 0;
  // The level waiting for graph:verify-level, 0 for none. On the program graph it is dealt with
  // ahead of an open frontier.
  int verifyLevel = 0;
  bool frozen = false;
  bool graphRoute = false;
  bool readinessReady = false;
  bool activeTargetImplemented = false;
  bool workflowOnly = false;
  bool escalation = false;
  bool lmStudio = false;
  bool lmStudioPasses = true;
  // What the matching repair callback will report as reopened; placeholders, blockedReopen, routed
  // and emptyC work the same way. The callback hands the number out once and leaves 0, so a repair
  // that should find work a second time needs the counter set again.
  int hollow = 0;
  int placeholders = 0;
  int blockedReopen = 0;
  int routed = 0;
  int emptyC = 0;
  // A lasting switch, unlike the counters above. While it is true, reopenExhaustedTarget reports a
  // reopened target and a change at each call, so a check for progress alone would let a refused
  // target go round without end.
  bool exhaustedReopens = false;
  bool boardRetryPasses = true;
  bool clearsEscalation = false;
  bool publishes = true;
  std::string published = "Published to Completed_Result_001.";  // the publication's words when it publishes
  bool cLive = false;  // a C project with test providers off
  TargetRefusal refusal;  // the last recorded refusal of a completion target
  StructureStanding standing;  // whether the structure's lists and runs belong to the approved brief
  int version = 0;  // the state fingerprint; repairs and effects that change the project bump it
  bool stateChanges = true;  // false: repairs and action effects report work but leave the project files as they were
  // Queues of answers by `stage:action`. An action without a queued answer succeeds with 0 and
  // changes nothing, so tests script the steps whose outcome matters and often close a sequence
  // with a 9 that ends the run.
  std::map<std::string, std::deque<Result>> script;
  std::vector<std::string> dispatched;
  std::vector<std::string> manifests;  // the status of every manifest update, in order
  std::vector<std::string> items;      // the item of every manifest update, in order

  void Hold(std::initializer_list<const char*> milestones) {
    for (const char* m : milestones) holding.insert(m);
  }
  // Answers of one action are handed out in the order of the Then calls. The name must be spelled
  // as dispatch builds it, stage, colon, action; under another spelling the answer stays in its
  // queue and the action succeeds by default.
  void Then(const std::string& action, Result result) { script[action].push_back(std::move(result)); }
  // The one place where version grows. With stateChanges off the fingerprint stands still while
  // effects and repairs go on changing the other fields, and the walks without progress rest on
  // that difference.
  void Changed() {
    if (stateChanges) ++version;
  }

  // The callbacks read the fields when they are called, not when they are built, so an effect
  // shows in the very next question. The object is returned by value, and a test may put real
  // services over single members before it passes the object on.
  SupervisorServices Services() {
    SupervisorServices s;
    s.dispatch = [this](const std::string& stage, const std::string& action, const std::string&,
                        std::string& details, std::string& message) {
      const std::string key = stage + ":" + action;
      // Recorded before the script is looked up, so the list also holds steps that fail and steps
      // nobody scripted.
      dispatched.push_back(key);
      // Made from the key, so that a test can recognise the details of one particular step in its
      // step report or in the text of a refusal.
      details = "details of " + key;
      // operator[] creates an empty queue for an action that was not scripted, which then takes
      // the success path below without a bump of version.
      std::deque<Result>& queue = script[key];
      if (queue.empty()) {
        message = key + " done.";
        return 0;
      }
      // Copied, because pop_front destroys the element in the queue. The effect gets the whole
      // World and could add to this same queue, so nothing of the answer is read from the queue
      // after this.
      Result result = queue.front();
      queue.pop_front();
      message = result.message;
      // The effect runs whatever the code is: a refusal can change the project too, as the
      // graph:freeze that returns 3 and opens a frontier round does. Changed follows without
      // looking at what the effect did.
      if (result.effect) {
        result.effect(*this);
        Changed();
      }
      return result.code;
    };
    s.holds = [this](std::string_view m) { return holding.count(std::string(m)) > 0; };
    s.structureReady = [this] { return structureReady; };
    s.structureStanding = [this] { return standing; };
    // Run 5 plays the held-back run and every other number a shown one, so the text in a stop
    // message proves which run number the supervisor passed.
    s.expectedRunsCorrection = [](int run) {
      return run == 5 ? std::string("it is a held-back run; correct it in the Structure window's Held-Back Runs "
                                    "(/w/26_Held_Back_Runs.txt), then go on with START.")
                      : std::string("correct it in the Structure window's Expected Runs (/w/26_Expected_Runs.txt), "
                                    "then go on with START.");
    };
    s.codeContextReady = [this] { return codeContextReady; };
    s.refinedDescriptionPresent = [this] { return refined; };
    s.rawDescriptionPresent = [this] { return raw; };
    s.codeContextFilePresent = [this] { return codeContextFile; };
    // A state that no test has set reads as 0, since operator[] adds it with a zero count.
    s.countCompletion = [this](std::string_view state) { return completion[std::string(state)]; };
    s.countLifecycle = [this](std::string_view state) { return lifecycle[std::string(state)]; };
    s.registryText = [this] { return registry; };
    s.targetPending = [this](const std::string&) { return targetPending; };
    s.frontierRound = [this] { return frontierRound; };
    s.frontierCountForRound = [this](int) { return frontierCount; };
    s.pendingVerifyLevel = [this] { return verifyLevel; };
    s.frontierAwaitsVerification = [] { return false; };
    s.miniBasicOrForms = [] { return false; };
    s.graphFrozen = [this] { return frozen; };
    s.graphRoute = [this] { return graphRoute; };
    s.readinessReady = [this] { return readinessReady; };
    s.activeTargetImplemented = [this] { return activeTargetImplemented; };
    s.workflowOnlyFixture = [this] { return workflowOnly; };
    s.offlineTargetFixture = [] { return false; };
    s.cSourceFamilyLive = [this] { return cLive; };
    // Builds one repair callback for a counter. `count` names a member of the World, so the
    // returned lambda still reaches that member after this helper has ended, while text is copied
    // into it. With 0 the callback leaves message alone and returns 0. With 2 it sets the text,
    // bumps version once, returns 2 and leaves the member at 0.
    const auto repair = [this](int& count, const std::string& text) {
      return [this, &count, text](std::string& message) {
        if (count == 0) return 0;
        message = text;
        Changed();
        // What a repair opened it does not find again.
        return std::exchange(count, 0);
      };
    };
    s.reopenPlaceholders = repair(placeholders, "Reopened placeholders.");
    s.reopenBlocked = repair(blockedReopen, "Reopened blocked stubs.");
    s.recoverHollow = repair(hollow, "Reopened hollow stubs.");
    s.reopenEmptyCStubs = repair(emptyC, "Reopened empty C bodies.");
    s.routeReadinessFailure = repair(routed, "Opened repair stub S000007.");
    s.reopenExhaustedTarget = [this](std::string& details) {
      if (!exhaustedReopens) return false;
      details = "Reopened S000003.";
      Changed();
      return true;
    };
    // A retry that passes counts as a change of the project, which is what lets the supervisor
    // send stubs:approve again. With stateChanges off the same passing retry ends the run with the
    // board's 5.
    s.stubsBoardRetry = [this](std::string&) {
      if (boardRetryPasses) Changed();
      return boardRetryPasses;
    };
    s.todosEscalationPending = [this] { return escalation; };
    // Two flags have to agree: an escalation that is pending, and clearsEscalation, which makes it
    // a stale one. A second call returns false, because the first has already reset escalation.
    s.clearStaleTodosEscalation = [this] {
      if (!escalation || !clearsEscalation) return false;
      escalation = false;
      return true;
    };
    // message is set on refusal as well, because the supervisor passes it on in both cases: behind
    // the milestone's name after a publication, on its own as the reason of the stop after a
    // refusal.
    s.publishCompletedResult = [this](std::string& message) {
      message = publishes ? published : "Nothing to publish.";
      return publishes;
    };
    s.lmStudioRouted = [this] { return lmStudio; };
    s.lmStudioPreflight = [this](std::string& message) {
      message = lmStudioPasses ? "LM Studio answered." : "LMSTUDIO is disabled.";
      return lmStudioPasses;
    };
    s.splitThresholdNeedsCap = [] { return false; };
    s.capSplitThreshold = [] {};
    s.roundStatusSummary = [] { return std::string("- Round: 1"); };
    s.forceApprovalSummary = [] { return std::string("- Blocked: 1"); };
    const SupervisorServices real = DefaultSupervisorServices();
    // Keeps each update in memory and then writes the real manifest, so the whole sequence can be
    // checked through manifests and items and the latest state through the file. `real` ends with
    // this function, hence its callback is held by value as record.
    s.manifest = [this, record = real.manifest](std::string_view item, std::string_view status, int code) {
      manifests.emplace_back(status);
      items.emplace_back(item);
      record(item, status, code);
    };
    // Equal texts mean an unchanged project. A new callback that is meant to change the project
    // has to call Changed, or the supervisor takes its work for a recovery that did nothing.
    s.stateFingerprint = [this] { return std::to_string(version); };
    s.lastRefusal = [this] { return refusal; };
    return s;
  }
};

// What the stubs ladders climb through before they touch a stub. Holding these three starts a test
// at the stubs stage instead of at the definition.
const char* const kFoundation[] = {"definition:approved", "structure:approved", "codecontext:ready"};

// GoogleTest builds a new object for every test, so project, world and message start afresh per
// test, not per table row. The rows of one test share the run `sup_run` and its records.
class SupervisorTest : public ::testing::Test {
 protected:
  // The run id has to be the one that Run gives to RunSupervisor and that Manifest and
  // HasStepReport read; with another id the checks would look at the records of another run.
  void SetUp() override { SetCliRunContext("sup_run", "velmaris --until", project.Workspace()); }
  void TearDown() override { ClearCliRunContext(); }

  // The default of 12 passes leaves room for the scripted sequences and still ends a run that goes
  // in circles, with code 3; 0 sets no limit. message belongs to the fixture and survives the
  // call, so table loops clear it before a row and a failure never prints the words of the row
  // before.
  int Run(const std::string& milestone, int maxIterations = 12) {
    return RunSupervisor(world.Services(), milestone, "", "sup_run", maxIterations, message);
  }
  // Reads the manifest file, where LastItem and LastExitCode describe the latest update. The
  // earlier ones are found in World::manifests and World::items.
  std::string Manifest(std::string_view key) const {
    return IniRead(RunManifestPath("sup_run"), "Run", key, "");
  }
  // Compares the complete status. A longer status that merely contains the wording does not match,
  // so an expected text has to include the repair's own words where the supervisor adds them.
  bool Recorded(std::string_view status) const {
    for (const std::string& m : world.manifests) {
      if (m == status) return true;
    }
    return false;
  }
  // The step number is part of a report's path and the tests do not know it, so the numbers from 1
  // to the count are tried in turn. Reports of earlier rows in the same test are found as well,
  // which is why some tests ask once, after their loop.
  bool HasStepReport(std::string_view stage, std::string_view action) const {
    for (int n = 1; n <= CountStepReports("sup_run"); ++n) {
      if (FileExists(StepReportPath("sup_run", n, stage, action))) return true;
    }
    return false;
  }
  void Foundation() {
    for (const char* m : kFoundation) world.holding.insert(m);
  }

  StageProject project;
  World world;
  std::string message;
};

// ---- ladders ----

struct LadderCase {
  std::string milestone;
  std::function<void(World&)> setup;
  std::string firstAction;  // empty: nothing dispatched
  int code;                 // the code with a limit of 1
};

// With a limit of 1 the supervisor makes a single pass, so the first dispatched action shows what
// the ladder chose for that state. Unscripted actions succeed and leave the World as it is, so a
// known milestone stays open and ends with 3, the code of the limit. An unknown name is refused
// with 2 before anything is dispatched.
TEST_F(SupervisorTest, EveryLadderPicksItsFirstAction) {
  // The same three milestones as Foundation(), written as a function of a World because the setup
  // of a row works on the World it is given.
  const auto all = [](World& w) { w.Hold({"definition:approved", "structure:approved", "codecontext:ready"}); };
  const std::vector<LadderCase> cases = {
      {"definition:approved", [](World&) {}, "definition:approve", 3},
      {"definition:approved", [](World& w) { w.refined = false; }, "definition:refine", 3},
      {"structure:approved", [](World& w) { w.Hold({"definition:approved"}); }, "structure:approve", 3},
      {"structure:approved", [](World& w) { w.Hold({"definition:approved"}); w.structureReady = false; },
       "structure:generate", 3},
      // A structure of an earlier brief is written again; runs it misses are asked for alone, approved or not.
      {"structure:approved", [](World& w) { w.Hold({"definition:approved"}); w.standing.need = StructureStanding::Need::kLists; },
       "structure:generate", 3},
      {"structure:approved", [](World& w) { w.Hold({"definition:approved"}); w.standing.need = StructureStanding::Need::kRuns; },
       "structure:expected-runs", 3},
      {"workflow:project-ready",
       [&](World& w) { all(w); w.Hold({"stubs:created"}); w.standing.need = StructureStanding::Need::kRuns; },
       "structure:expected-runs", 3},
      {"workflow:project-ready",
       [&](World& w) { all(w); w.Hold({"stubs:created"}); w.standing.need = StructureStanding::Need::kLists; },
       "structure:generate", 3},
      {"todos:implemented",
       [&](World& w) { all(w); w.Hold({"todos:prepared"}); w.standing.need = StructureStanding::Need::kRuns; },
       "structure:expected-runs", 3},
      {"codecontext:ready", [](World& w) { w.Hold({"definition:approved", "structure:approved"}); w.codeContextFile = false; },
       "codecontext:refresh", 3},
      {"codecontext:ready", [](World& w) { w.Hold({"definition:approved", "structure:approved"}); w.codeContextReady = false; },
       "codecontext:apply-preset", 3},
      {"codecontext:ready", [](World& w) { w.Hold({"definition:approved", "structure:approved"}); },
       "codecontext:mark-ready", 3},
      {"stubs:created", all, "stubs:create", 3},
      {"stubs:approved", [&](World& w) { all(w); w.Hold({"stubs:created"}); w.frontierRound = 2; }, "stubs:run-all", 3},
      {"stubs:approved", [&](World& w) { all(w); w.Hold({"stubs:created"}); }, "stubs:approve", 3},
      {"stubs:force-approved", [&](World& w) { all(w); w.frontierRound = 1; }, "stubs:force-all", 3},
      {"stubs:force-approved", [&](World& w) { all(w); w.Hold({"stubs:created"}); }, "stubs:force-approve", 3},
      {"stubs:force-approved", [&](World& w) { all(w); w.Hold({"stubs:created"}); w.placeholders = 2; },
       "stubs:force-all", 3},
      // On the program graph the force split goes one level at a time until the graph is frozen.
      {"stubs:force-approved", [&](World& w) { all(w); w.graphRoute = true; w.frontierRound = 1; w.frontierCount = 2; },
       "stubs:force-round", 3},
      {"stubs:force-approved",
       [&](World& w) { all(w); w.Hold({"stubs:created"}); w.graphRoute = true; w.frontierRound = 2; w.frontierCount = 1;
                       // Round 2 still has a stub on its frontier, which would call for another
                       // stubs:force-round. The expected graph:verify-level shows that a level
                       // waiting for verification goes first.
                       w.verifyLevel = 1; },
       "graph:verify-level", 3},
      {"stubs:force-approved", [&](World& w) { all(w); w.Hold({"stubs:created"}); w.graphRoute = true; w.placeholders = 2; },
       "stubs:force-round", 3},
      {"stubs:force-approved", [&](World& w) { all(w); w.Hold({"stubs:created"}); w.graphRoute = true; },
       "graph:freeze", 3},
      {"stubs:force-approved",
       [&](World& w) { all(w); w.Hold({"stubs:created"}); w.graphRoute = w.frozen = true; w.frontierRound = 1; },
       "stubs:force-all", 3},
      {"stubs:force-approved", [&](World& w) { all(w); w.Hold({"stubs:created"}); w.graphRoute = w.frozen = true; },
       "stubs:force-approve", 3},
      {"todos:prepared", [](World&) {}, "stubs:create", 3},
      {"todos:prepared", [](World& w) { w.Hold({"stubs:approved"}); w.completion["NotStarted"] = 1; }, "todos:prepare", 3},
      {"todos:prepared", [](World& w) { w.Hold({"stubs:force-approved"}); }, "readiness:check", 3},
      {"todos:implemented", [](World&) {}, "todos:prepare", 3},
      {"todos:implemented", [](World& w) { w.Hold({"todos:prepared"}); }, "todos:implement", 3},
      {"todos:completed", [](World& w) { w.Hold({"todos:prepared", "todos:implemented"}); }, "todos:approve", 3},
      {"workflow:next-completion-completed", [](World& w) { w.Hold({"todos:prepared"}); }, "todos:implement", 3},
      {"readiness:passed", [](World& w) { w.activeTargetImplemented = true; }, "todos:approve", 3},
      {"readiness:passed", [](World&) {}, "todos:prepare", 3},
      {"readiness:passed", [](World& w) { w.Hold({"todos:completed"}); }, "readiness:check", 3},
      {"workflow:project-completed", [&](World& w) { all(w); }, "graph:init", 3},
      {"workflow:project-completed", [&](World& w) { all(w); w.Hold({"stubs:created"}); w.registry += "open\r\n"; },
       "graph:freeze", 3},
      {"workflow:project-ready", [&](World& w) { all(w); w.Hold({"stubs:created"}); }, "readiness:check", 3},
      {"workflow:project-ready",
       [&](World& w) { all(w); w.Hold({"stubs:created", "todos:prepared"}); w.frozen = true; w.registry += "open\r\n"; },
       "todos:implement", 3},
      {"", [](World&) {}, "", 2},
      {"readiness:ready", [](World&) {}, "", 2},
  };
  for (const LadderCase& c : cases) {
    World fresh;
    world = fresh;
    c.setup(world);
    // "open" rows: a data line whose completion state is not done.
    if (world.registry.find("open") != std::string::npos) {
      // The bare marker has no completion field, and the state is read by its position in the row.
      // The full row carries NotStarted in its 24th field and therefore counts as open.
      world.registry = "h\r\nS1,a,b,,f,Leaf,Frozen,,,,0,0,0,,,0,,,,,0,,,NotStarted,,0,,No\r\n";
    }
    message.clear();
    EXPECT_EQ(Run(c.milestone, 1), c.code) << c.milestone << " / " << c.firstAction << ": " << message;
    if (c.firstAction.empty()) {
      EXPECT_TRUE(world.dispatched.empty()) << c.milestone;
      EXPECT_EQ(message, "Unknown until milestone.");
    } else {
      // ASSERT instead of EXPECT, because front() on an empty list is undefined behaviour.
      ASSERT_FALSE(world.dispatched.empty()) << c.milestone << " / " << c.firstAction;
      EXPECT_EQ(world.dispatched.front(), c.firstAction) << c.milestone;
    }
  }
}

// Declared early because the test about changed runs calls it ahead of its definition.
void FrozenOpenProject(World& w);

// The structure and its runs are made good before any coding: after a new brief the structure is written again
// instead of approved as it stands; a resume that finds the runs missing asks for them alone first; runs that do
// not parse, or that an ask leaves unusable, stop the run with the way on.
TEST_F(SupervisorTest, AStructureOfAnotherBriefOrWithoutRunsIsMadeGoodBeforeAnyCoding) {
  using Need = StructureStanding::Need;
  // Puts standing back to its default, in which the structure needs nothing. A step that succeeds
  // without this leaves its need in place, and the run cannot go on to the next step.
  const auto none = [](World& w) { w.standing = {}; };
  struct Case {
    const char* name;
    std::string milestone;
    std::function<void(World&)> setup;
    std::vector<std::string> dispatched;
    int code;
    std::string message;  // empty: not compared
  };
  // Each row is compared with its complete list of steps, so a step too many fails as much as a
  // missing one. In the first row structureReady is true throughout; it is the need kLists alone
  // that puts structure:generate between the two approvals.
  const std::vector<Case> cases = {
      {"a new brief after a finished run",
       "structure:approved",
       [&](World& w) {
         w.standing.need = Need::kLists;
         w.Then("definition:approve", {0, "Approved.", [](World& v) { v.Hold({"definition:approved"}); }});
         w.Then("structure:generate", {0, "Generated with runs.", none});
         w.Then("structure:approve", {0, "Approved.", [](World& v) { v.Hold({"structure:approved"}); }});
       },
       {"definition:approve", "structure:generate", "structure:approve"},
       0,
       ""},
      {"a resume after a kill inside the runs request",
       "codecontext:ready",
       [&](World& w) {
         // Both approvals are held, and still the missing runs are asked for ahead of
         // codecontext:mark-ready. The structure itself is neither written nor approved again,
         // because the need is kRuns and not kLists.
         w.Hold({"definition:approved", "structure:approved"});
         w.standing.need = Need::kRuns;
         w.Then("structure:expected-runs", {0, "Expected runs written.", none});
         w.Then("codecontext:mark-ready", {0, "Ready.", [](World& v) { v.Hold({"codecontext:ready"}); }});
       },
       {"structure:expected-runs", "codecontext:mark-ready"},
       0,
       ""},
      {"runs that do not parse",
       "workflow:project-ready",
       [](World& w) {
         w.Hold({"definition:approved", "structure:approved", "codecontext:ready"});
         // kRunsUnusable is not answered by an ask as kRuns is: nothing is dispatched, and the
         // message is the second value here, a space and the third.
         w.standing = {Need::kRunsUnusable, "The expected runs do not parse: /w/r.txt: Line 3: no END RUN.",
                       "Ask for the runs alone with structure:expected-runs.", ""};
       },
       {},
       3,
       "The expected runs do not parse: /w/r.txt: Line 3: no END RUN. Ask for the runs alone with "
       "structure:expected-runs."},
      {"runs still unusable after the ask",
       "codecontext:ready",
       [](World& w) {
         w.Hold({"definition:approved", "structure:approved"});
         w.standing = {Need::kRuns, "The expected runs /w/r.txt are missing.", "Ask again.", ""};
         // The empty effect bumps version but leaves the need at kRuns. The step therefore counts
         // as a change of the project, and the run stops for the standing itself, with its reason
         // and its way on appended to the opening words.
         w.Then("structure:expected-runs", {0, "Expected runs written.", [](World&) {}});
       },
       {"structure:expected-runs"},
       3,
       "Supervisor stopped after structure:expected-runs because the runs are still not usable: The expected runs "
       "/w/r.txt are missing. Ask again."},
      {"the runs request fails",
       "codecontext:ready",
       [](World& w) {
         w.Hold({"definition:approved", "structure:approved"});
         w.standing.need = Need::kRuns;
         // When the ask itself fails, its code 4 and its message are passed on as they are,
         // without the words about runs that are still not usable.
         w.Then("structure:expected-runs", {4, "Expected runs failed. Ask for the runs alone ...", nullptr});
       },
       {"structure:expected-runs"},
       4,
       "Expected runs failed. Ask for the runs alone ..."},
  };
  for (const Case& c : cases) {
    world = World{};
    c.setup(world);
    message.clear();
    EXPECT_EQ(Run(c.milestone), c.code) << c.name << ": " << message;
    EXPECT_EQ(world.dispatched, c.dispatched) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message) << c.name;
    }
  }
}

// The same with the real actions and the test provider: after a finished structure a new brief is refined and
// approved, and the structure and its runs are written again for it before the structure is approved.
TEST_F(SupervisorTest, ANewBriefGetsNewRunsWithTheRealActions) {
  // The real actions work through boards, so experts, boards and requirement rows are put in place
  // before a board is selected for the two stages this run passes through.
  EnsureBuiltInExperts();
  EnsureBuiltInBoards();
  InstallRequirementRows();
  project.SetProfile("MinGW64", "MINGW64", "");
  std::string text;
  for (const char* stage : {"Definition", "Structure"}) {
    ASSERT_TRUE(SelectStageBoard(stage, "TASK_SCRATCH_BOARD", text)) << text;
  }
  std::vector<std::string> prompts;
  // Answers from the fixture and keeps a copy of each prompt, so that the test can see afterwards
  // what was asked and for which brief.
  detail::SetScriptedProvider([&](int, std::string_view prompt, std::string_view, std::string& result, std::string&) {
    prompts.emplace_back(prompt);
    result = FixtureProviderAnswer(prompt);
    return 0;
  });
  // A failed ASSERT_EQ leaves this lambda, not the test, and it compiles here because the lambda
  // returns void.
  const auto seed = [&](const std::string& brief) {
    std::string details;
    ASSERT_EQ(CliRunAction("definition", "seed", "", "", "", "", "", brief, "", details, text), 0) << text;
  };
  // Recognises the request by one sentence of its prompt. If that wording changes, it has to
  // change here too, or the counts below drop to 0.
  const auto runsPrompts = [&] {
    std::vector<std::string> runs;
    for (const std::string& prompt : prompts) {
      if (prompt.find("Write the expected runs of the program") != std::string::npos) runs.push_back(prompt);
    }
    return runs;
  };
  seed("A tool that adds two numbers; --self-test prints \"SUM=5\".");
  // Brings the first brief to an approved structure with runs of its own, which is the finished
  // state the second brief then makes outdated.
  ASSERT_EQ(RunSupervisor(DefaultSupervisorServices(), "structure:approved", "", "sup_run", 12, message), 0) << message;
  ASSERT_EQ(runsPrompts().size(), 1u);

  seed("A tool that multiplies two numbers; --self-test prints \"PRODUCT=6\".");
  // Emptied after the second seed, so that the count below covers the second run alone; together
  // with the request for the first brief it would be 2.
  prompts.clear();
  EXPECT_EQ(RunSupervisor(DefaultSupervisorServices(), "structure:approved", "", "sup_run", 12, message), 0) << message;
  // The lambda refers to this test's local prompts, so it is taken out before they go out of
  // scope.
  detail::SetScriptedProvider({});
  const std::vector<std::string> runs = runsPrompts();
  ASSERT_EQ(runs.size(), 1u) << "the runs are asked for the new brief";
  // Each marker belongs to one brief. PRODUCT=6 has to be in the request and SUM=5 must be gone,
  // so a request that still carried the first definition would fail one of the two checks.
  EXPECT_NE(runs[0].find("PRODUCT=6"), std::string::npos);
  EXPECT_EQ(runs[0].find("SUM=5"), std::string::npos);
  EXPECT_EQ(JudgeStructureStanding().need, StructureStanding::Need::kNone);
  EXPECT_EQ(CurrentProject().StructureApproved, 1);
}

// Runs saved after the structure's approval are named in the step report of every step that judges the program.
TEST_F(SupervisorTest, RunsChangedAfterTheApprovalAreNamedInTheStepReportsThatUseThem) {
  FrozenOpenProject(world);
  world.Hold({"todos:prepared"});
  world.completion["InWork"] = 1;
  world.standing.changedNote = "The expected runs /w/r.txt were changed after the structure's approval.";
  // The 9 ends the run right after the step whose report is wanted.
  world.Then("todos:implement", {9, "stop", nullptr});
  EXPECT_EQ(Run("workflow:project-completed"), 9);
  ASSERT_TRUE(HasStepReport("todos", "implement"));
  std::string report;
  // The number of the step is not known, so the reports are searched; if the step ran more than
  // once, the last report is kept.
  for (int n = 1; n <= CountStepReports("sup_run"); ++n) {
    if (FileExists(StepReportPath("sup_run", n, "todos", "implement"))) {
      report = ReadTextFile(StepReportPath("sup_run", n, "todos", "implement"));
    }
  }
  // The note is added to the details of the step and does not replace them, so both are looked
  // for.
  EXPECT_NE(report.find("details of todos:implement"), std::string::npos) << report;
  EXPECT_NE(report.find(world.standing.changedNote), std::string::npos) << report;
}

// The fields carry the chain. Round 1 with 3 stubs calls for a split, whose effect closes the
// round and leaves level 1 to verify. The verification sets the level back to 0, and with nothing
// waiting the freeze is next. With frozen true the approval is chosen, and its effect holds the
// milestone, which ends the run with 0.
TEST_F(SupervisorTest, ForceApprovedOnTheProgramGraphSplitsVerifiesAndFreezesBeforeTheApproval) {
  Foundation();
  world.Hold({"stubs:created"});
  world.graphRoute = true;
  world.frontierRound = 1;
  world.frontierCount = 3;
  world.Then("stubs:force-round", {0, "Round 1 done.", [](World& w) {
                                     w.frontierRound = 0;
                                     w.frontierCount = 0;
                                     w.verifyLevel = 1;
                                   }});
  world.Then("graph:verify-level", {0, "Level 1 verified.", [](World& w) { w.verifyLevel = 0; }});
  world.Then("graph:freeze", {0, "Graph frozen.", [](World& w) { w.frozen = true; }});
  world.Then("stubs:force-approve", {0, "Stub structure force-approved. Generated coding may begin later.",
                                     [](World& w) { w.Hold({"stubs:force-approved"}); }});
  EXPECT_EQ(Run("stubs:force-approved"), 0) << message;
  EXPECT_EQ(world.dispatched, (std::vector<std::string>{"stubs:force-round", "graph:verify-level", "graph:freeze",
                                                         "stubs:force-approve"}));
}

// workflow:project-completed and workflow:project-ready are missing from the list on purpose: held
// or not, they go through the selector, so their message is another one.
TEST_F(SupervisorTest, ReachedMilestonesOfEveryLadderDispatchNothing) {
  const std::vector<std::string> simple = {"definition:approved", "structure:approved", "codecontext:ready",
                                           "stubs:created",       "stubs:approved",     "stubs:force-approved",
                                           "todos:prepared",      "todos:implemented",  "todos:completed",
                                           "workflow:next-completion-completed", "readiness:passed"};
  for (const std::string& milestone : simple) {
    world = World{};
    world.holding.insert(milestone);
    message.clear();
    EXPECT_EQ(Run(milestone), 0) << milestone;
    EXPECT_EQ(message, "Milestone already satisfied.") << milestone;
    EXPECT_TRUE(world.dispatched.empty()) << milestone;
  }
  // One question after the loop is enough, since the report lies in the run shared by the rows and
  // not in the World each row replaced.
  EXPECT_TRUE(HasStepReport("workflow", "already-satisfied"));
}

// Both milestones are held from the start, and still the message begins with `Milestone reached`
// and not with `Milestone already satisfied`. The words of the publication appear for
// project-completed; project-ready ends with 0 without them.
TEST_F(SupervisorTest, ProjectMilestonesAlwaysWalkTheSelectorBeforeReportingReached) {
  Foundation();
  world.Hold({"stubs:created", "workflow:project-completed", "workflow:project-ready"});
  world.readinessReady = true;
  EXPECT_EQ(Run("workflow:project-completed"), 0) << message;
  EXPECT_EQ(message, "Milestone reached: workflow:project-completed Published to Completed_Result_001.");
  EXPECT_EQ(Manifest("LastItem"), "workflow:project-completed");

  message.clear();
  EXPECT_EQ(Run("workflow:project-ready"), 0);
  EXPECT_EQ(message, "Milestone reached: workflow:project-ready");

  world.publishes = false;
  // A held milestone and a valid readiness are not enough for project-completed. When the
  // publication refuses, the code turns to 3 and its text becomes the message.
  EXPECT_EQ(Run("workflow:project-completed"), 3);
  EXPECT_EQ(message, "Nothing to publish.");

  // A caller that holds the publication for a check of its own after the workflow publishes itself.
  const PublicationHold callersHold;
  // publishes is still false, so a publication tried here would end with 3 again. The 0 and the
  // message without publication words show that none is tried while callersHold lives.
  EXPECT_EQ(Run("workflow:project-completed"), 0) << message;
  EXPECT_EQ(message, "Milestone reached: workflow:project-completed");
}

TEST_F(SupervisorTest, StopsOfTheLadders) {
  // With the refined description alone missing the ladder would pick definition:refine. With the
  // raw one gone as well there is nothing to refine, so the run stops and names definition:seed,
  // although the milestone asked for lies several steps higher.
  world.refined = false;
  world.raw = false;
  EXPECT_EQ(Run("stubs:created"), 3);
  EXPECT_EQ(message, "Definition is not seeded yet. Use definition:seed first.");

  world = World{};
  Foundation();
  // A blocked stub stops the forced ladder before it dispatches a step, and with 4, which sets
  // this stop apart from the 3 of a limit.
  world.lifecycle["Blocked"] = 1;
  EXPECT_EQ(Run("stubs:force-approved"), 4);
  EXPECT_EQ(message, "Force-approved run stopped because blocked stubs remain.");
  EXPECT_TRUE(world.dispatched.empty());
  EXPECT_TRUE(HasStepReport("stubs", "force-blocked"));

  world = World{};
  // Nothing of the foundation is held here, so a ladder that had begun would have dispatched a
  // step. The empty list shows that the preflight is made first.
  world.lmStudio = true;
  world.lmStudioPasses = false;
  EXPECT_EQ(Run("stubs:force-approved"), 4);
  EXPECT_EQ(message, "Force-approved run stopped before long processing because LM Studio preflight failed: "
                     "LMSTUDIO is disabled.");
  EXPECT_TRUE(world.dispatched.empty());
  EXPECT_TRUE(HasStepReport("provider", "lmstudio-preflight"));

  world = World{};
  Foundation();
  world.Hold({"stubs:created"});
  // readinessReady is false, and still the run ends with 0 as if the milestone were reached. The
  // message has to say that readiness and publication were withheld, because the code does not
  // show it.
  world.workflowOnly = true;
  EXPECT_EQ(Run("workflow:project-completed"), 0);
  EXPECT_EQ(message, "Offline workflow-only fixture completed all completion targets; readiness and publication are "
                     "intentionally withheld.");
  EXPECT_EQ(Manifest("LastItem"), "workflow:project-completed");
  EXPECT_EQ(Manifest("LastExitCode"), "0");
}

TEST_F(SupervisorTest, LmStudioPreflightRunsTheProviderSmokeTestFirst) {
  // The two LM Studio callbacks are replaced by the real ones below while the others stay
  // scripted, so the rows exercise the real lookup of the routes and the real preflight on top of
  // a scripted project.
  const SupervisorServices real = DefaultSupervisorServices();
  // The disabled entry is what the real preflight refuses, with the message the rows expect.
  Provider(ProviderIndexByKey("LMSTUDIO")).Enabled = 0;
  struct Case {
    std::string stubRoute;
    std::string inspectorRoute;
    int code;
  };
  // One of the two stages routed to LMSTUDIO is enough to require the preflight, and ` lmstudio `
  // shows that case and surrounding blanks do not matter. With neither routed there the disabled
  // entry is ignored: stubs:force-approve is dispatched and the limit of 1 gives 3.
  for (const Case& c : std::vector<Case>{{"LMSTUDIO", "KESTRUNE", 4}, {"KESTRUNE", " lmstudio ", 4},
                                         {"KESTRUNE", "KESTRUNE", 3}}) {
    SCOPED_TRACE(c.stubRoute + " / " + c.inspectorRoute);
    world = World{};
    Foundation();
    world.Hold({"stubs:created"});
    SupervisorServices s = world.Services();
    s.lmStudioRouted = real.lmStudioRouted;
    s.lmStudioPreflight = real.lmStudioPreflight;
    SetStageProviderKey("StubRefinement", c.stubRoute);
    SetStageProviderKey("Inspector", c.inspectorRoute);
    message.clear();
    EXPECT_EQ(RunSupervisor(s, "stubs:force-approved", "", "sup_run", 1, message), c.code);
    if (c.code == 4) {
      EXPECT_EQ(message, "Force-approved run stopped before long processing because LM Studio preflight failed: "
                         "LMSTUDIO is disabled.");
      EXPECT_TRUE(world.dispatched.empty());
    } else {
      EXPECT_EQ(world.dispatched, std::vector<std::string>{"stubs:force-approve"});
    }
  }
  EXPECT_TRUE(HasStepReport("provider", "lmstudio-preflight"));
}

TEST_F(SupervisorTest, IterationLimit) {
  // The approval is not scripted, so it returns 0 without holding its milestone, and the single
  // pass is used up with the milestone still open.
  EXPECT_EQ(Run("definition:approved", 1), 3);
  EXPECT_EQ(message, "Max iterations reached before milestone was satisfied.");
  EXPECT_EQ(world.dispatched, std::vector<std::string>{"definition:approve"});
  ASSERT_FALSE(world.items.empty());
  // The closing update checked further down is not in this list: it reaches the manifest file
  // without passing through the manifest callback. The last item seen here is therefore the limit,
  // while the file already names the milestone.
  EXPECT_EQ(world.items.back(), "supervisor:limit");
  EXPECT_EQ(world.manifests.back(), "Max iterations reached before milestone was satisfied.");
  // The closing update of the call names the milestone again.
  EXPECT_EQ(Manifest("LastItem"), "definition:approved");
  EXPECT_EQ(Manifest("LastExitCode"), "3");

  world = World{};
  // The same limit of 1, but now the effect holds the milestone. The supervisor looks at the
  // milestone once more after its last allowed pass and before it reports the limit, so this run
  // ends with 0.
  world.Then("definition:approve", {0, "Approved.", [](World& w) { w.Hold({"definition:approved"}); }});
  EXPECT_EQ(Run("definition:approved", 1), 0);
  EXPECT_EQ(message, "Milestone reached: definition:approved");
  EXPECT_EQ(CurrentCliRun().HeartbeatState, "Stopped");
}

// The real check and the real cap work on the project's own setting. A setting of 0 becomes 2048
// and 5000 is brought down to 2048, while 512 lies below the cap and stays. For stubs:created the
// 0 is left alone, because the milestone is not one of the project.
TEST_F(SupervisorTest, SplitThresholdIsCappedOnlyForProjectMilestones) {
  const SupervisorServices real = DefaultSupervisorServices();
  struct Case {
    std::string milestone;
    int before;
    int after;
  };
  for (const Case& c : std::vector<Case>{{"workflow:project-completed", 0, 2048},
                                         {"workflow:project-ready", 5000, 2048},
                                         {"workflow:project-completed", 512, 512},
                                         {"stubs:created", 0, 0}}) {
    world = World{};
    world.Hold({"stubs:created"});
    SupervisorServices s = world.Services();
    s.splitThresholdNeedsCap = real.splitThresholdNeedsCap;
    s.capSplitThreshold = real.capSplitThreshold;
    CurrentProject().SplitThresholdOverride = c.before;
    RunSupervisor(s, c.milestone, "", "sup_run", 1, message);
    EXPECT_EQ(CurrentProject().SplitThresholdOverride, c.after) << c.milestone << " " << c.before;
  }
}

// ---- recovery rules ----

TEST_F(SupervisorTest, BoardRetryOnceThenBoardEscalation) {
  Foundation();
  world.Hold({"stubs:created"});
  // The first 5 is answered by a board retry that passes, so the step is sent again; the second 5
  // is final, because the retry is given once. Both messages are empty, and the supervisor then
  // words the failure from the action and the code.
  world.Then("stubs:approve", {5, "", nullptr});
  world.Then("stubs:approve", {5, "", nullptr});
  EXPECT_EQ(Run("stubs:approved"), 5);
  EXPECT_EQ(message, "Supervisor action stubs:approve failed with exit code 5.");
  EXPECT_EQ(world.dispatched, (std::vector<std::string>{"stubs:approve", "stubs:approve"}));
  EXPECT_TRUE(Recorded("Board blocked on stub approval; auto-retrying board once."));

  world = World{};
  Foundation();
  world.Hold({"stubs:created"});
  // Now the retry itself is refused. The first 5 ends the run with the board's own message; a
  // second stubs:approve, being unscripted, would have succeeded and hidden it.
  world.boardRetryPasses = false;
  world.Then("stubs:approve", {5, "Board blocked.", nullptr});
  EXPECT_EQ(Run("stubs:approved"), 5);
  EXPECT_EQ(message, "Board blocked.");
}

TEST_F(SupervisorTest, StructureGuardStopsAtTheSecondFailingGeneration) {
  world.Hold({"definition:approved"});
  world.structureReady = false;
  // The empty effects still count as a change of the project, so this run is not ended by the stop
  // for missing progress. What ends it is the count of generations after which structureReady is
  // still false, at 2.
  world.Then("structure:generate", {0, "Generated.", [](World&) {}});
  world.Then("structure:generate", {0, "Generated.", [](World&) {}});
  EXPECT_EQ(Run("structure:approved"), 3);
  EXPECT_EQ(message, "Structure generation produced files but they still do not pass deterministic structure checks "
                     "after 2 attempts. Stop for prompt/normalization repair.");
  EXPECT_EQ(world.dispatched.size(), 2u);

  // A successful approval in between resets the count.
  world = World{};
  world.Hold({"definition:approved"});
  world.structureReady = false;
  world.Then("structure:generate", {0, "", [](World& w) { w.structureReady = true; }});
  // The approval succeeds without holding its milestone and turns structureReady off again, which
  // sends the ladder back to a second generation after the count was cleared.
  world.Then("structure:approve", {0, "", [](World& w) { w.structureReady = false; }});
  // structureReady is still false after this generation. The run ends with 0 because the milestone
  // is held now and the count carries nothing over from before the approval.
  world.Then("structure:generate", {0, "", [](World& w) { w.Hold({"structure:approved"}); }});
  EXPECT_EQ(Run("structure:approved"), 0) << message;
  EXPECT_EQ(world.dispatched,
            (std::vector<std::string>{"structure:generate", "structure:approve", "structure:generate"}));
}

TEST_F(SupervisorTest, ApprovalFollowUpMarksComplete) {
  // readiness:passed: todos:approve, then todos:mark-complete whose 7 counts as done when nothing is InWork.
  world.activeTargetImplemented = true;
  world.Then("todos:mark-complete", {7, "Nothing in work.", [](World& w) { w.Hold({"todos:completed"}); }});
  world.Then("readiness:check", {0, "", [](World& w) { w.Hold({"readiness:passed"}); }});
  EXPECT_EQ(Run("readiness:passed"), 0) << message;
  EXPECT_EQ(world.dispatched,
            (std::vector<std::string>{"todos:approve", "todos:mark-complete", "readiness:check"}));
  EXPECT_TRUE(HasStepReport("todos", "mark-complete"));

  // A pending Todos escalation stops with 5; a stale one (last attempt passed) is cleared first.
  world = World{};
  world.Hold({"todos:prepared", "todos:implemented"});
  // clearsEscalation is left false, so the escalation does not pass as stale and the run stops
  // with 5 instead of marking the target complete.
  world.escalation = true;
  EXPECT_EQ(Run("todos:completed"), 5);
  EXPECT_EQ(message, "Escalation required before completion can be marked complete.");

  world = World{};
  world.Hold({"todos:prepared", "todos:implemented"});
  world.escalation = true;
  world.clearsEscalation = true;
  world.Then("todos:mark-complete", {0, "Marked.", [](World& w) { w.Hold({"todos:completed"}); }});
  EXPECT_EQ(Run("todos:completed"), 0) << message;
  EXPECT_EQ(world.dispatched, (std::vector<std::string>{"todos:approve", "todos:mark-complete"}));

  // mark-complete refused outside a project milestone ends with its own code and message.
  world = World{};
  world.Hold({"todos:prepared", "todos:implemented"});
  world.Then("todos:mark-complete", {7, "Nothing to mark.", nullptr});
  EXPECT_EQ(Run("todos:completed"), 7);
  EXPECT_EQ(message, "Nothing to mark.");
}

/// A project frozen with open rows, readiness not valid: the post-freeze branch decides.
void FrozenOpenProject(World& w) {
  w.Hold({"definition:approved", "structure:approved", "codecontext:ready", "stubs:created"});
  w.frozen = true;
  // The fields are read by position, so the empty ones matter. The 24th is the completion state,
  // here NotStarted, and the 28th the revisit mark, here No; a comma more or less would move both.
  w.registry = "h\r\nS1,a,b,,f,Leaf,Frozen,,,,0,0,0,,,0,,,,,0,,,NotStarted,,0,,No\r\n";
}

// The last entry of dispatched is the step that follows the continue and is scripted with 9. The
// walk without a change expects the same list without that entry, so a new row has to end with
// such a step.
struct RuleCase {
  std::string name;
  std::string milestone;
  std::function<void(World&)> setup;  // also scripts the failing action
  std::vector<std::string> dispatched;
  std::string manifest;               // the manifest update the rule made
  int unchangedCode;                  // the stop when the rule changed nothing; 0: the rule does not continue
};

// Every rule that turns a result into another pass, walked twice: once with the repair or the failed action
// changing the project (the supervisor goes on to the next scripted step, which stops it with 9), once with the
// project files left as they were (the next pass would choose the same step again: the supervisor stops there).
TEST_F(SupervisorTest, EveryContinueFollowsAChangeOfTheProject) {
  // The same row as in FrozenOpenProject, kept apart because the readiness case empties the
  // registry and its effect puts the row back. The effect holds a reference to this string, so it
  // has to outlive the runs.
  const std::string open = "h\r\nS1,a,b,,f,Leaf,Frozen,,,,0,0,0,,,0,,,,,0,,,NotStarted,,0,,No\r\n";
  const std::vector<RuleCase> cases = {
      {"nothing to prepare", "workflow:project-completed",
       [](World& w) {
         FrozenOpenProject(w);
         w.Then("todos:prepare", {7, "Nothing to prepare.", [](World& v) { v.Hold({"todos:prepared"}); }});
         w.Then("todos:implement", {9, "stop", nullptr});
       },
       {"todos:prepare", "todos:implement"}, "Workflow still running after todos:prepare. Nothing to prepare.", 0},
      {"build failure with open rows", "workflow:project-completed",
       [](World& w) {
         FrozenOpenProject(w);
         w.Hold({"todos:prepared"});
         // A count of 1 in work is what makes a failed build worth another try. With both
         // completion counts at 0 the same code 6 ends the run at once.
         w.completion["InWork"] = 1;
         w.Then("todos:implement", {6, "Build failed.", [](World&) {}});
         w.Then("todos:implement", {9, "stop", nullptr});
       },
       {"todos:implement", "todos:implement"},
       "Implementation attempt failed build/test; supervisor will retry open completion work.", 6},
      {"provider attempts exhausted", "workflow:project-completed",
       [](World& w) {
         FrozenOpenProject(w);
         w.Hold({"todos:prepared"});
         w.exhaustedReopens = true;
         w.Then("todos:implement", {4, "Provider gave up.", nullptr});
         w.Then("todos:implement", {9, "stop", nullptr});
       },
       {"todos:implement", "todos:implement"},
       "Coding provider attempts exhausted; reopened target for the next sweep.", 4},
      {"graph freeze refused with frontier rows", "workflow:project-ready",
       [](World& w) {
         FrozenOpenProject(w);
         w.frozen = false;
         w.lifecycle["Frontier"] = 2;
         // The effect opens round 1 in both walks. With stateChanges off the fingerprint stays
         // equal all the same and the run stops with 3: the supervisor goes by the fingerprint,
         // not by the rows that became available.
         w.Then("graph:freeze", {3, "Frontier remains.", [](World& v) { v.frontierRound = 1; v.frontierCount = 2; }});
         w.Then("stubs:force-round", {9, "stop", nullptr});
       },
       {"graph:freeze", "stubs:force-round"},
       "Graph structural gate found frontier rows; continuing with the next force round.", 3},
      {"readiness opened NotStarted rows", "workflow:project-completed",
       [&](World& w) {
         FrozenOpenProject(w);
         w.registry = "h\r\n";
         w.Then("readiness:check", {3, "Not ready.", [&](World& v) {
                                      v.completion["NotStarted"] = 1;
                                      v.registry = open;
                                    }});
         w.Then("todos:prepare", {9, "stop", nullptr});
       },
       {"readiness:check", "todos:prepare"}, "Readiness opened repair work; continuing with todos:prepare.", 3},
      {"readiness routed a failure", "workflow:project-ready",
       [](World& w) {
         FrozenOpenProject(w);
         w.registry = "h\r\n";
         w.routed = 1;
         w.Then("readiness:check", {3, "Not ready.", nullptr});
         w.Then("readiness:check", {9, "stop", nullptr});
       },
       {"readiness:check", "readiness:check"}, "Readiness opened failure repair work; Opened repair stub S000007.", 3},
      {"readiness reopened empty C bodies", "workflow:project-completed",
       [](World& w) {
         FrozenOpenProject(w);
         w.registry = "h\r\n";
         w.emptyC = 1;
         // The check answers 0, but readinessReady stays false, so the project still counts as not
         // ready and the repairs are tried. That is why the stop without a change carries 3 and
         // not the 0 of the action.
         w.Then("readiness:check", {0, "Checked.", nullptr});
         w.Then("readiness:check", {9, "stop", nullptr});
       },
       {"readiness:check", "readiness:check"}, "Readiness failed; Reopened empty C bodies.", 3},
      {"board retry", "stubs:approved",
       [](World& w) {
         w.Hold({"definition:approved", "structure:approved", "codecontext:ready", "stubs:created"});
         w.Then("stubs:approve", {5, "Board blocked.", nullptr});
         w.Then("stubs:approve", {9, "stop", nullptr});
       },
       {"stubs:approve", "stubs:approve"}, "Board blocked on stub approval; auto-retrying board once.", 5},
      {"mark-complete refused, target reopened", "readiness:passed",
       [](World& w) {
         w.activeTargetImplemented = true;
         w.exhaustedReopens = true;
         w.Then("todos:mark-complete", {3, "Evidence missing.", nullptr});
         w.Then("todos:approve", {0, "Approved.", nullptr});
         w.Then("todos:approve", {9, "stop", nullptr});
       },
       {"todos:approve", "todos:mark-complete", "todos:approve"},
       "Completion evidence gate refused the target; reopened for re-coding.", 3},
      {"selector reopened hollow rows", "workflow:project-completed",
       [](World& w) {
         FrozenOpenProject(w);
         w.registry = "h\r\n";
         // The selector makes this repair before it dispatches anything, so the walk without a
         // change ends with an empty list. In the other walk the counter is used up, the registry
         // has no rows, and readiness:check follows.
         w.hollow = 2;
         w.Then("readiness:check", {9, "stop", nullptr});
       },
       {"readiness:check"}, "Readiness reopened hollow completed stubs; continuing with todos:prepare.", 3},
      {"selector reopened C skeletons", "workflow:project-completed",
       [](World& w) {
         FrozenOpenProject(w);
         // With cLive on, the selector itself asks for empty C bodies, before any dispatch. The
         // earlier case with the same counter and cLive off comes to that repair after
         // readiness:check.
         w.cLive = true;
         w.emptyC = 1;
         w.Then("todos:prepare", {9, "stop", nullptr});
       },
       {"todos:prepare"}, "Readiness reopened completed C skeletons; continuing with todos:prepare.", 3},
  };
  for (const RuleCase& c : cases) {
    world = World{};
    c.setup(world);
    message.clear();
    EXPECT_EQ(Run(c.milestone), 9) << c.name << ": " << message;
    EXPECT_EQ(world.dispatched, c.dispatched) << c.name;
    EXPECT_TRUE(Recorded(c.manifest)) << c.name;
    if (c.unchangedCode == 0) continue;
    // Guards the table itself: if version had stayed at 0, the first walk would have gone on
    // without a change and the comparison with the second would prove nothing.
    EXPECT_GT(world.version, 0) << c.name << ": the continue followed a change of the project";

    world = World{};
    c.setup(world);
    // Set after the setup, on a World that has not run yet. Repairs and effects still do and
    // report their work; only the fingerprint stands still.
    world.stateChanges = false;
    message.clear();
    // A limit reached would give 3 as well, so for rows that expect 3 the code alone proves
    // little. The limit of 50 lies far above the few steps needed, and the message checked below
    // names the missing change.
    EXPECT_EQ(Run(c.milestone, 50), c.unchangedCode) << c.name << ": " << message;
    const std::vector<std::string> beforeContinue(c.dispatched.begin(), c.dispatched.end() - 1);
    EXPECT_EQ(world.dispatched, beforeContinue) << c.name;
    EXPECT_TRUE(Recorded(c.manifest)) << c.name;
    EXPECT_NE(message.find("because the recovery changed no project state; repeating it cannot make progress."),
              std::string::npos)
        << c.name << ": " << message;
  }
  EXPECT_TRUE(HasStepReport("readiness", "reopen-c-skeletons"));
  EXPECT_TRUE(HasStepReport("readiness", "reopen-hollow"));
}
// A refusal whose repair changes files but not its cause (an owner file outside 40_Source) would make the passes
// alternate for ever: the second identical refusal of the same action stops the call with its code.
TEST_F(SupervisorTest, ARepeatedIdenticalRefusalStops) {
  const std::string refusal = "Owner file of the target does not lie inside 40_Source: ../../x.c";
  struct Case {
    const char* name;
    std::vector<Result> answers;  // the answers of todos:implement, in order
    int code;
    std::vector<std::string> dispatched;
  };
  // Each list ends with a 9, so a run that the rule does not stop ends there and shows itself by
  // its code. A refusal is compared with the one just before it: another text or a success in
  // between starts the comparison again. Failed builds with code 6 are not held to this rule.
  const Case cases[] = {
      {"the same refusal twice", {{4, refusal, nullptr}, {4, refusal, nullptr}, {9, "stop", nullptr}}, 4,
       {"todos:implement", "todos:implement"}},
      {"another refusal in between",
       {{4, refusal, nullptr}, {4, "Provider gave up.", nullptr}, {4, refusal, nullptr}, {9, "stop", nullptr}}, 9,
       {"todos:implement", "todos:implement", "todos:implement", "todos:implement"}},
      {"a success in between",
       {{4, refusal, nullptr}, {0, "Implemented.", nullptr}, {4, refusal, nullptr}, {9, "stop", nullptr}}, 9,
       {"todos:implement", "todos:implement", "todos:implement", "todos:implement"}},
      {"failed builds are retried",
       {{6, "Build failed.", [](World&) {}}, {6, "Build failed.", [](World&) {}}, {9, "stop", nullptr}},
       9, {"todos:implement", "todos:implement", "todos:implement"}},
  };
  for (const Case& c : cases) {
    world = World{};
    FrozenOpenProject(world);
    world.Hold({"todos:prepared"});
    world.completion["InWork"] = 1;
    // The reopening bumps version after a refusal, which keeps the stop for missing progress out
    // of play. No answer records a refusal in world.refusal either, so what can stop the run is
    // the comparison of the messages.
    world.exhaustedReopens = true;
    for (const Result& answer : c.answers) world.Then("todos:implement", answer);
    message.clear();
    EXPECT_EQ(Run("workflow:project-completed", 50), c.code) << c.name << ": " << message;
    EXPECT_EQ(world.dispatched, c.dispatched) << c.name;
    if (c.code == 4) {
      EXPECT_EQ(message, "Supervisor stopped after todos:implement was refused twice with the same message; "
                         "repeating it cannot make progress: " + refusal);
    }
  }
}

// An inspection whose verdict could not be read, even when asked once more, ends the run at once with its message:
// the target is not reopened for another sweep that would ask the same inspector again.
TEST_F(SupervisorTest, AnInspectionStoppedOnAnUnreadableVerdictEndsTheRunAtOnce) {
  const std::string stopped = "Inspection stopped. The verdict of the inspector could not be read. First line of the "
                              "answer: \"Build failed? No, it looks right.\". Raw answer: /w/inspect_result_again.md.";
  const std::string refusalFile = RunRefusalPath("sup_run");
  // Removed first, so that the text read at the end was written by this run.
  DeleteFileIfAny(refusalFile);
  world = World{};
  FrozenOpenProject(world);
  world.Hold({"todos:prepared"});
  world.completion["InWork"] = 1;
  world.exhaustedReopens = true;
  world.Then("todos:implement", {4, stopped, nullptr});
  world.Then("todos:implement", {9, "stop", nullptr});
  EXPECT_EQ(Run("workflow:project-completed", 50), 4) << message;
  EXPECT_EQ(world.dispatched, std::vector<std::string>{"todos:implement"});
  EXPECT_EQ(message, stopped);
  EXPECT_EQ(Trim(ReadTextFile(refusalFile)), stopped);
  DeleteFileIfAny(refusalFile);
}

/// A failed test of S000001 that records its refusal, as the attempt does.
/// With `drawn`, the names the refusing check drew.
Result RefusedTest(const std::string& reason, bool timedOut = false, std::vector<std::string> drawn = {}) {
  // The answer carries the failure twice: as the message of the action and as the record that
  // lastRefusal returns. The sequence grows by 1 with each failure, so a refusal with the same
  // words is still seen as a new one, while a failure that leaves the record alone is not. The
  // arguments are captured by value, so they outlive this call.
  return {6, "Test command failed for S000001. " + reason, [reason, timedOut, drawn](World& w) {
            w.refusal = {w.refusal.sequence + 1, "S000001", reason, "/w/test_stdout.txt", timedOut, drawn};
          }};
}

TEST_F(SupervisorTest, ATargetRefusedTwiceForTheSameReasonStopsAndSaysWhy) {
  struct Case {
    const char* name;
    std::vector<Result> answers;  // the answers of todos:implement, in order
    int code;
    size_t dispatched;
    const char* message;
  };
  // The count of dispatches tells where a row stopped: 1 when the first refusal is enough, as for
  // a hang, 2 when the second matches the first, and one more than the refusals when the final 9
  // was reached. In the row with drawn folders, setting aside each refusal's own names leaves both
  // paths alike, so the two count as the same reason.
  const Case cases[] = {
      {"the same reason twice", {RefusedTest("exit code 1"), RefusedTest("exit code 1"), {9, "stop", nullptr}}, 6, 2,
       "Supervisor stopped because the same target was refused twice for the same reason; repeating it cannot make "
       "progress: S000001 was refused: exit code 1 Output: /w/test_stdout.txt"},
      {"a hang stops at once", {RefusedTest("timed out", true), {9, "stop", nullptr}}, 6, 1,
       "Supervisor stopped because the program did not end within its time limit; repeating it cannot make "
       "progress: S000001 was refused: timed out The program did not end within its time limit. Output: "
       "/w/test_stdout.txt"},
      {"another reason in between",
       {RefusedTest("exit code 1"), RefusedTest("exit code 3"), RefusedTest("exit code 1"), {9, "stop", nullptr}}, 9,
       4, "stop"},
      // The same exit code with another failing line is progress; the same failing line again is not.
      {"the same exit code, another failing line",
       {RefusedTest("Command failed with exit code 1. First failing line: \"CHECK 2: FAIL\"."),
        RefusedTest("Command failed with exit code 1. First failing line: \"SUM=6 FAIL\"."), {9, "stop", nullptr}},
       9, 3, "stop"},
      {"the same failing line twice",
       {RefusedTest("Command failed with exit code 1. First failing line: \"CHECK 2: FAIL\"."),
        RefusedTest("Command failed with exit code 1. First failing line: \"CHECK 2: FAIL\"."), {9, "stop", nullptr}},
       6, 2,
       "Supervisor stopped because the same target was refused twice for the same reason; repeating it cannot make "
       "progress: S000001 was refused: Command failed with exit code 1. First failing line: \"CHECK 2: FAIL\". "
       "Output: /w/test_stdout.txt"},
      // A crash whose text changes with every run (addresses, thread ids, a temporary folder) is the same fault.
      {"a crash with other addresses",
       {RefusedTest("Command failed with exit code 3221225477. Last line: \"wine: Unhandled page fault on write "
                    "access to 0000000000000000 at address 0000000140001590 (thread 0024), starting debugger...\" "
                    "in /tmp/velmaris_run_a1/main64.exe"),
        RefusedTest("Command failed with exit code 3221225477. Last line: \"wine: Unhandled page fault on write "
                    "access to 0000000000000000 at address 00000001400015B0 (thread 0130), starting debugger...\" "
                    "in /tmp/velmaris_run_b7/main64.exe"),
        {9, "stop", nullptr}},
       6, 2, nullptr},
      // The wrong argument an oracle drew differs from check to check; the fault it shows does not.
      {"another drawn argument, the same fault",
       {RefusedTest("Negative case: the wrong argument \"--s\" (a shorter form of the test command's argument) was "
                    "accepted with exit code 0."),
        RefusedTest("Negative case: the wrong argument \"--self\" (a shorter form of the test command's argument) "
                    "was accepted with exit code 0."),
        {9, "stop", nullptr}},
       6, 2, nullptr},
      // A run the program fails twice the same way may be wrong itself: the stop names it and where to correct it.
      {"the same expected run twice",
       {RefusedTest("Expected run 3 (\"adds two numbers\"): the program ended with exit code 1 where the expected "
                    "runs give \"EXIT: 0\"."),
        RefusedTest("Expected run 3 (\"adds two numbers\"): the program ended with exit code 1 where the expected "
                    "runs give \"EXIT: 0\"."),
        {9, "stop", nullptr}},
       6, 2,
       "Supervisor stopped because the same target was refused twice for the same reason; repeating it cannot make "
       "progress: S000001 was refused: Expected run 3 (\"adds two numbers\"): the program ended with exit code 1 "
       "where the expected runs give \"EXIT: 0\". Output: /w/test_stdout.txt Expected run 3 (\"adds two numbers\") "
       "may itself be wrong, asking what the definition does not say; if so, correct it in the Structure window's "
       "Expected Runs (/w/26_Expected_Runs.txt), then go on with START."},
      // A held-back run is corrected where the held-back runs are.
      {"the same held-back run twice",
       {RefusedTest("Expected run 5 (\"body temperature\"): line 1 of standard output is \"F=98\" where the expected "
                    "runs allow only \"F=99\"."),
        RefusedTest("Expected run 5 (\"body temperature\"): line 1 of standard output is \"F=98\" where the expected "
                    "runs allow only \"F=99\"."),
        {9, "stop", nullptr}},
       6, 2,
       "Supervisor stopped because the same target was refused twice for the same reason; repeating it cannot make "
       "progress: S000001 was refused: Expected run 5 (\"body temperature\"): line 1 of standard output is \"F=98\" "
       "where the expected runs allow only \"F=99\". Output: /w/test_stdout.txt Expected run 5 (\"body "
       "temperature\") may itself be wrong, asking what the definition does not say; if so, it is a held-back run; "
       "correct it in the Structure window's Held-Back Runs (/w/26_Held_Back_Runs.txt), then go on with START."},
      // A program that prints its own path from a folder the check drew: each check draws other names.
      {"the program's own path in drawn folders",
       {RefusedTest("Expected run 1 (\"t\") made from another folder without the checks' own settings: line 1 of "
                    "standard output is \"Z:\\tmp\\qwertyu\\asdfgh\\main64.exe\" where the expected runs allow "
                    "only \"PASS\".",
                    false, {"qwertyu", "zxcvbnm", "asdfgh", "--kdjfhey"}),
        RefusedTest("Expected run 1 (\"t\") made from another folder without the checks' own settings: line 1 of "
                    "standard output is \"Z:\\tmp\\mnbvcxz\\poiuyt\\main64.exe\" where the expected runs allow "
                    "only \"PASS\".",
                    false, {"mnbvcxz", "lkjhgfd", "poiuyt", "--wqpzmxa"}),
        {9, "stop", nullptr}},
       6, 2, nullptr},
      // A failure that records no new refusal is not taken for the last one again.
      {"no new refusal", {RefusedTest("exit code 1"), {6, "Build failed.", [](World&) {}}, {9, "stop", nullptr}}, 9, 3,
       "stop"},
  };
  for (const Case& c : cases) {
    world = World{};
    FrozenOpenProject(world);
    world.Hold({"todos:prepared"});
    world.completion["InWork"] = 1;
    world.completion["NotStarted"] = 1;
    // A refusal left by an earlier run does not count as the first of this one.
    world.refusal = {7, "S000001", "exit code 1", "/w/old.txt", false, {}};
    for (const Result& answer : c.answers) world.Then("todos:implement", answer);
    message.clear();
    // No iteration limit: the stop on the same reason is what ends the run.
    EXPECT_EQ(Run("workflow:project-completed", 0), c.code) << c.name << ": " << message;
    // Other steps may be dispatched in between, so the coding attempts are counted by name and the
    // length of the list is not used.
    EXPECT_EQ(std::count(world.dispatched.begin(), world.dispatched.end(), "todos:implement"),
              static_cast<long>(c.dispatched))
        << c.name;
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message) << c.name;
    } else {
      // A null message marks a row whose refusals differ in parts of their text, so just the fixed
      // opening is compared. rfind with position 0 finds the text at the very start or not at all.
      EXPECT_EQ(message.rfind("Supervisor stopped because the same target was refused twice for the same reason; ", 0),
                0u)
          << c.name << ": " << message;
    }
  }
  // The iteration limit names the last refusal of the run.
  world = World{};
  FrozenOpenProject(world);
  world.Hold({"todos:prepared"});
  world.completion["InWork"] = 1;
  // The failed test has one open target and would be tried again, but the single pass is used up.
  // The code is therefore the 3 of the limit and not the 6 of the test, and the recorded reason is
  // added to the message.
  world.Then("todos:implement", RefusedTest("exit code 1"));
  EXPECT_EQ(Run("workflow:project-completed", 1), 3);
  EXPECT_EQ(message, "Max iterations reached before milestone was satisfied. Last refusal: S000001 was refused: exit "
                     "code 1 Output: /w/test_stdout.txt");
}

/// A project whose one target in work is refused twice for `reason`, then stopped.
World RefusedTwiceForTheSameRun(const std::string& reason) {
  // Built as a local and returned by value. This holds because Services is not called here: its
  // callbacks would keep the address of this World, while the scripted effects get theirs as an
  // argument.
  World w;
  FrozenOpenProject(w);
  w.Hold({"todos:prepared"});
  w.completion["InWork"] = 1;
  w.Then("todos:implement", RefusedTest(reason));
  w.Then("todos:implement", RefusedTest(reason));
  // The tests that use this World run without a limit. Should the second refusal not stop the run,
  // this 9 does; after it the unscripted action would succeed again and again.
  w.Then("todos:implement", {9, "stop", nullptr});
  return w;
}

// The stop on an expected run refused twice names the run as possibly wrong only where the run fixes a value the
// program did not give (an exit code, a line it gives); where the program printed what no run allows, reported a
// failed check or left a process running, the fault is the program's alone.
TEST_F(SupervisorTest, AStopOnAnExpectedRunBlamesTheRunOnlyWhereItFixesAValue) {
  // reason is the part behind the run's number and name, which the loop puts in front. In the row
  // with hex escapes the string is split before the D, because a hex escape takes in each hex
  // digit that follows it, and D is one.
  const struct {
    const char* name;
    const char* reason;
    bool runMayBeWrong;
  } cases[] = {
      {"another exit code", "the program ended with exit code 1 where the expected runs give \"EXIT: 0\".", true},
      {"another line", "line 1 of standard output is \"420\" where the expected runs allow only \"441\".", true},
      {"a line missing", "standard output has no line \"Total: 5\".", true},
      {"fewer lines", "standard output ends after line 1 where the expected runs give line 2 \"Done\".", true},
      {"a line no run allows",
       "line 2 of standard output is \"debug: 3\" where the expected runs allow no more lines.", false},
      {"a leaf that prints", "line 1 of standard output is \"Ready\" where the expected runs allow nothing.", false},
      {"a failed check reported", "reports a failed check on standard output (run_4_output.txt): \"B\xC5\x81\xC4\x84" "D: 2\".",
       false},
      {"a process left running",
       "left a process running after it ended: main64.exe (after the program ended it printed \"late\"). A "
       "program's processes end with it: the run's output ends with the program.",
       false},
  };
  for (const auto& c : cases) {
    const std::string reason = std::string("Expected run 3 (\"adds two numbers\"): ") + c.reason;
    world = RefusedTwiceForTheSameRun(reason);
    message.clear();
    Run("workflow:project-completed", 0);
    // Equal positions mean that the full reason stands directly behind the first `was refused: `,
    // not cut and not reworded.
    EXPECT_EQ(message.find("S000001 was refused: " + reason), message.find("S000001 was refused: ")) << c.name;
    // Both directions are checked: a row that expects no blame fails when the sentence about the
    // run appears, and the others fail when it is missing.
    EXPECT_EQ(message.find("Expected run 3 (\"adds two numbers\") may itself be wrong") != std::string::npos,
              c.runMayBeWrong)
        << c.name << ": " << message;
  }
}

// The stop of an A-to-Z run on a run refused twice, with the project's own pair of runs on disk: a run that fixes a
// value the program did not give is named as possibly wrong with the part of the Structure window and the file that
// hold it, shown or held back; a program that printed a report or a line no run allows is named alone.
TEST_F(SupervisorTest, AnAToZStopOnARunNamesThePartyAtFault) {
  // The correction text is taken from the project's files in this test, so a complete project with
  // its runs is written before the two paths are used. The run context of SetUp is then replaced
  // by one that names the acceptance run.
  WriteConverterProject(project);
  SetCliRunContext("sup_run", "velmaris --run acceptance:a2z", project.Workspace());
  // Built from the real path functions, so the expected words follow the sandbox of this test. In
  // this project run 2 is a shown run and run 3 a held-back one.
  const std::string shownPlace =
      "it is a shown run; correct it in the Structure window's Expected Runs (" + ExpectedRunsPath() + ")";
  const std::string heldBackPlace =
      "it is a held-back run; correct it in the Structure window's Held-Back Runs (" + HeldBackRunsPath() + ")";
  const struct {
    const char* name;
    std::string reason;
    std::string blame;  // what the stop adds after the refusal; empty: the program alone is at fault
  } cases[] = {
      {"a shown run's value", "Expected run 2 (\"boiling water\"): line 1 of standard output is \"F=211\" where the "
                              "expected runs allow only \"F=212\".",
       "Expected run 2 (\"boiling water\") may itself be wrong, asking what the definition does not say; if so, " +
           shownPlace},
      {"a held-back run's exit code", "Expected run 3 (\"body temperature\"): the program ended with exit code 1 "
                                      "where the expected runs give \"EXIT: 0\".",
       "Expected run 3 (\"body temperature\") may itself be wrong, asking what the definition does not say; if so, " +
           heldBackPlace},
      {"a report of a failed check", "Expected run 2 (\"boiling water\") reports a failed check on standard error "
                                     "(run_2_error.txt): \"\xD0\x9A\xD0\xBE\xD0\xBD\xD1\x82\xD1\x80\xD0\xBE\xD0\xBB"
                                     "\xD1\x8C 2: \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0\xD0\xBB\xD0\xB5\xD0\xBD\".",
       ""},
      {"a line no held-back run allows", "Expected run 3 (\"body temperature\"): line 2 of standard output is "
                                         "\"debug\" where the expected runs allow no more lines.",
       ""},
  };
  for (const auto& c : cases) {
    world = RefusedTwiceForTheSameRun(c.reason);
    SupervisorServices services = world.Services();
    // Replaces the scripted answer, in which run 5 is the held-back one. With the real text the
    // run number has to be looked up in the project to find the right part of the window and the
    // right file.
    services.expectedRunsCorrection = [](int run) { return ExpectedRunsCorrectionText(run); };
    message.clear();
    RunSupervisor(services, "workflow:project-completed", "", "sup_run", 0, message);
    const size_t refusal = message.find("S000001 was refused: " + c.reason);
    ASSERT_NE(refusal, std::string::npos) << c.name << ": " << message;
    if (c.blame.empty()) {
      EXPECT_EQ(message.find("may itself be wrong"), std::string::npos) << c.name << ": " << message;
    } else {
      // The search begins at the refusal, so the sentence about the run has to come after it.
      EXPECT_NE(message.find(c.blame, refusal), std::string::npos) << c.name << ": " << message;
      // A stop must point to one place. For a shown run the name of the held-back part must not
      // appear; for a held-back run the other part is looked for with its opening parenthesis, as
      // it stands in front of a path.
      const std::string otherPlace =
          c.blame.find("Held-Back") == std::string::npos ? "Held-Back Runs" : "Expected Runs (";
      EXPECT_EQ(message.find(otherPlace), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST_F(SupervisorTest, EveryStopSaysWhyForTheTerminal) {
  const std::string refusalFile = RunRefusalPath("sup_run");
  const std::string noteFile = RunNotePath("sup_run");
  // Shared by the setup, which scripts it as the message of the check, and by the expected last
  // line, which puts a fixed opening before it and the details of the step behind it.
  const std::string readinessWords =
      "Readiness failed. See readiness report. First failing gate: Semantic test evidence ready: Entry case: the "
      "whole run (\"--self-test\") never ran these completed procedures: VL_S000002_Sum. Readiness report: /w/r.md";
  struct Case {
    const char* name;
    // A plain function pointer, to which a lambda converts when it captures nothing; that is why
    // the readiness words come in as an argument.
    void (*setUp)(World& w, const std::string& readinessWords);
    const char* milestone;
    int code;
    std::string lastLine;  // what the terminal's last line adds; empty: nothing
    std::string note;      // the line before it; empty: none
  };
  // lastLine is compared with the refusal file and note with the note file. The blocked board's
  // message has a line break after `parser`, and the expected text has a space there: the reason
  // is brought onto one line for the terminal.
  const Case cases[] = {
      {"a readiness refusal names its first failing check and the report",
       [](World& w, const std::string& words) {
         FrozenOpenProject(w);
         w.registry = "h\r\n";
         w.Then("readiness:check", {3, words, nullptr});
       },
       "workflow:project-completed", 3,
       "Readiness check ran but project is not ready. " + readinessWords + " details of readiness:check", ""},
      {"a blocked board gives its reason",
       [](World& w, const std::string&) {
         w.Hold({"definition:approved", "structure:approved", "codecontext:ready", "stubs:created"});
         w.boardRetryPasses = false;
         w.Then("stubs:approve", {5, "Board rejected after 2 retries and self-correction failed: QA_REVIEWER: "
                                     "the split leaves the parser\r\nwithout a caller.", nullptr});
       },
       "stubs:approved", 5,
       "Board rejected after 2 retries and self-correction failed: QA_REVIEWER: the split leaves the parser "
       "without a caller.", ""},
      {"a result already published says so before the last line",
       [](World& w, const std::string&) {
         w.Hold({"definition:approved", "structure:approved", "codecontext:ready", "stubs:created",
                 "workflow:project-completed"});
         w.readinessReady = true;
         w.published = "Completed result already published to /p/Completed_Result_001; the project has not changed "
                       "since.";
       },
       "workflow:project-completed", 0, "",
       "Completed result already published to /p/Completed_Result_001; the project has not changed since."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed for each row, so a row that expects nothing does not read what the
    // row before it wrote.
    DeleteFileIfAny(refusalFile);
    DeleteFileIfAny(noteFile);
    world = World{};
    c.setUp(world, readinessWords);
    EXPECT_EQ(Run(c.milestone), c.code) << message;
    EXPECT_EQ(Trim(ReadTextFile(refusalFile)), c.lastLine);
    EXPECT_EQ(Trim(ReadTextFile(noteFile)), c.note);
  }
  DeleteFileIfAny(refusalFile);
}

TEST_F(SupervisorTest, ReadinessCheckOutcomes) {
  // Valid readiness after the check: reached; published only for project-completed.
  world = World{};
  FrozenOpenProject(world);
  world.registry = "h\r\n";
  // The check turns the project ready, and the run ends with 0 although its milestone was never
  // put into holding: readiness is asked for directly.
  world.Then("readiness:check", {0, "Ready.", [](World& w) { w.readinessReady = true; }});
  EXPECT_EQ(Run("workflow:project-ready"), 0);
  EXPECT_EQ(message, "Milestone reached: workflow:project-ready");

  // Not ready and nothing to repair: 3 with the repair's text.
  world = World{};
  FrozenOpenProject(world);
  world.registry = "h\r\n";
  // The repair counters are all 0, so the refusal opens no new work and its 3 is final.
  world.Then("readiness:check", {3, "Not ready.", nullptr});
  EXPECT_EQ(Run("workflow:project-completed"), 3);
  EXPECT_EQ(message.rfind("Readiness check ran but project is not ready. ", 0), 0u) << message;

  // An implementation failure after the last open rows are gone is not retried.
  world = World{};
  FrozenOpenProject(world);
  world.Hold({"todos:prepared"});
  // Row S1 in the registry still reads NotStarted, but both completion counts are 0. The same code
  // with InWork at 1 is tried again, here it ends the run, and the empty message is replaced by
  // one made from the action and the code.
  world.Then("todos:implement", {6, "", nullptr});
  EXPECT_EQ(Run("workflow:project-completed"), 6);
  EXPECT_EQ(message, "Supervisor action todos:implement failed with exit code 6.");
  EXPECT_EQ(Manifest("LastExitCode"), "6");
}

TEST_F(SupervisorTest, PreFreezeReopensBlockedRowsForAForceRound) {
  // Pre-freeze: blocked rows reopened lead to a force round whose success asks for level verification.
  FrozenOpenProject(world);
  // Without the freeze the selector is in the phase of the stubs, where blocked rows are reopened
  // for another split. In the frozen state the same project would be sent to the completion work.
  world.frozen = false;
  world.lifecycle["Blocked"] = 1;
  world.blockedReopen = 1;
  // The effect clears the blocked count, so the next pass finds nothing to reopen and no frontier
  // and goes on to graph:freeze, where the 9 ends the run.
  world.Then("stubs:force-round", {0, "Round done.", [](World& w) { w.blockedReopen = 0; w.lifecycle["Blocked"] = 0; }});
  world.Then("graph:freeze", {9, "stop", nullptr});
  EXPECT_EQ(Run("workflow:project-completed"), 9);
  EXPECT_EQ(world.dispatched, (std::vector<std::string>{"stubs:force-round", "graph:freeze"}));
  EXPECT_TRUE(HasStepReport("stubs", "reopen-blocked"));
  EXPECT_TRUE(Recorded("Workflow still running after stubs:force-round. Program graph level expansion completed. Workflow will "
            "verify this level before expanding the next level."));
}

TEST(HasOpenCompletionRow, RowsThatStillNeedWork) {
  const std::string header = "StubID,...\r\n";
  // The layout of the row in FrozenOpenProject with two fields left free: the completion state in
  // the 24th place and the revisit mark in the 28th.
  const auto row = [](const std::string& state, const std::string& revisit) {
    return "S1,a,b,,f,Leaf,Frozen,,,,0,0,0,,,0,,,,,0,,," + state + ",,0,," + revisit + "\r\n";
  };
  struct Case {
    std::string rows;
    bool open;
  };
  // An empty state counts as open, so a row that was never given one is not taken for finished.
  // Completed with a revisit mark is open again, while Blocked stays out even with that mark.
  // Lines of blanks are passed over.
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"\r\n  \r\n", false},
                                         {row("Completed", "No"), false},
                                         {row("NotStarted", "No"), true},
                                         {row("", "No"), true},
                                         {row("InWork", "No"), true},
                                         {row("Completed", "Yes"), true},
                                         {row("Blocked", "Yes"), false}}) {
    EXPECT_EQ(HasOpenCompletionRow(header + c.rows), c.open) << c.rows;
  }
  // The row is an open one, but it stands where the header belongs and is skipped. A text without
  // its header line would lose its first row in this way.
  EXPECT_FALSE(HasOpenCompletionRow(row("NotStarted", "No")));  // the first line is the header
}

}  // namespace
}  // namespace velmaris
