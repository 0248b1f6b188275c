/*
 * Runs force rounds against a project on disk while a table of scripted answers takes the place of
 * the provider. A test writes the registry, scripts the answers by request tag, starts RunForceAll
 * or RunForceOne, and then reads back the message, the registry rows and the run manifest. The
 * exchange seams and the run context are shared by the whole process, so the fixture sets them on
 * creation and resets them on destruction. A request without a scripted answer fails, which is how
 * tests make a dialog block.
 */
#include "rounds/force_round.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "rounds/force_dialog_records.h"
#include "rounds/force_fixture.h"
#include "round_fixture.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr const char* kRegistry = kRoundRegistry;

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The answer that lets a leaf end without a split: it says yes and brings a full contract plus the
// reason.
constexpr std::string_view kMaxRefinedYes =
    "===MAXREFINED===\r\nyes\r\n===PURPOSE===\r\nSums a list.\r\n===INTERFACE===\r\nFUNCTION Deep() AS LONG\r\n"
    "===DEPENDENCIES===\r\nnone\r\n===CALLERS===\r\nS000001\r\n===SPLITNOTES===\r\nOne loop.\r\n"
    "===GUIDANCE===\r\nLoop once.\r\n===MAXREFINED_REASON===\r\nOne loop cannot be split.\r\n";

// A complete contract for child n. The owner file section is present but empty, so the answer
// proposes no file name.
std::string ChildAnswer(int n) {
  const std::string name = "Part" + std::to_string(n);
  return "===NAME===\r\n" + name + "\r\n===ESTIMATEDSIZE===\r\n120\r\n===PURPOSE===\r\nComputes step " +
         std::to_string(n) + ".\r\n===INTERFACE===\r\nFUNCTION CmdExecute" + name +
         "(BYVAL StateRef AS LONG) AS LONG\r\n===DEPENDENCIES===\r\nnone\r\n===CALLERS===\r\nCalcMain\r\n"
         "===GUIDANCE===\r\nKeep it small.\r\n===OWNERFILE===\r\n\r\n";
}

StubRegistryRow Stub(std::string id, std::string lifecycle, int32_t round, bool leaf) {
  // S000001 becomes the root without a parent, and every other id a FEATURE below it. Names take
  // only the last digit of the id, so S000007 is Calc7; ids above S000009 would repeat names.
  StubRegistryRow row;
  // The id is moved into the row first, so the lines below must read row.StubID and not the
  // emptied parameter. The same holds for the lifecycle further down.
  row.StubID = std::move(id);
  row.StubName = row.StubID == "S000001" ? "Main" : "Calc" + row.StubID.substr(6);
  row.StubType = row.StubID == "S000001" ? "ROOT" : "FEATURE";
  row.ParentID = row.StubID == "S000001" ? "" : "S000001";
  row.OwnerFile = "20_Calc.inc";
  row.NodeRole = leaf ? "Leaf" : "Coordinator";
  row.LifecycleState = std::move(lifecycle);
  row.CompletenessState = "Incomplete";
  row.QaState = "Pending";
  row.NeedsSplit = leaf ? "No" : "Yes";
  row.RoundCreated = round;
  row.RoundAssigned = round;
  row.EstimatedSize = 300;
  row.PurposeSummary = "Sums numbers";
  row.InterfaceSummary = "SUB Calc()";
  // A recognisable old reason lets tests tell an untouched Blocked row from one that was processed
  // and blocked again.
  row.BlockedReason = row.LifecycleState == "Blocked" ? "earlier failure" : "";
  return row;
}

/// Both round stages routed to an enabled provider; the StubRefinement answers come from a table keyed by the
/// whole request tag (stub id and suffix).
class ForceRoundProject : public ForceProject {
 public:
  ForceRoundProject() {
    // The stubs built above have size 300, well below this threshold, so their size alone does not
    // call for a split.
    CurrentProject().SplitThresholdOverride = 1000;
    RouteRoundStagesToOneProvider();
    // The lambda holds a pointer to this fixture, so the seam must not outlive it; the destructor
    // resets it. The hook runs before the lookup, which lets a test change files on disk in the
    // middle of a dialog. An unknown tag returns 5 with an error text.
    ForceExchangeSeams().request = [this](int, std::string_view, std::string_view, std::string_view tag,
                                          std::string& answer, std::string& error) {
      if (onRequest) onRequest();
      const auto found = answers.find(std::string(tag));
      if (found == answers.end()) {
        error = "no answer scripted";
        return 5;
      }
      answer = found->second;
      return 0;
    };
    // Waiting is replaced by nothing, so failed requests that are tried again do not slow the
    // tests down.
    ForceExchangeSeams().sleep = [](int) {};
    SetCliRunContext("force_run", "--run stubs:force-round", Workspace());
  }
  ~ForceRoundProject() {
    // This runs before the base class is destroyed, so the seams and the run context are released
    // while the project still exists.
    ResetForceExchangeSeams();
    ClearCliRunContext();
  }
  void WriteRegistry(const std::vector<StubRegistryRow>& rows) const { Write(kRegistry, BuildStubRegistryText(rows)); }
  std::vector<StubRegistryRow> Rows() const { return RegistryRowsOf(*this); }
  void ScriptSplit(std::string_view id) {
    // Scripts every step of a split dialog. The count of 3, the three list lines and the three
    // child answers belong together: changing one means changing the others. The "_force_child_0"
    // tags fit one-digit child numbers only.
    const std::string stub(id);
    answers[stub + "_force_split_count"] = "===CHILD_COUNT===\r\n3\r\n===RATIONALE===\r\nsteps\r\n";
    answers[stub + "_force_child_list"] = "===CHILDREN===\r\nPart1 | one\r\nPart2 | two\r\nPart3 | three\r\n";
    answers[stub + "_force_parent"] =
        "===PARENT_PURPOSE===\r\nCoordinates the sum.\r\n===PARENT_INTERFACE===\r\nFUNCTION CalcMain() AS LONG\r\n"
        "===PARENT_SPLITNOTES===\r\nThree steps.\r\n===PARENT_GUIDANCE===\r\nCall each child in order.\r\n";
    for (int n = 1; n <= 3; ++n) answers[stub + "_force_child_0" + std::to_string(n)] = ChildAnswer(n);
  }

  std::map<std::string, std::string> answers;
  // Empty by default, and then skipped; it is called on each request, including those that fail.
  std::function<void()> onRequest;
};

TEST(ForceRoundEntries, RefusalsBeforeThePass) {
  ForceRoundProject project;
  std::string message;
  // No registry has been written yet, which is reported before anything else is looked at.
  EXPECT_FALSE(RunForceAll(message));
  EXPECT_EQ(message, "Create the initial stub batch first.");

  project.WriteRegistry({Stub("S000001", "Frozen", 1, false), Stub("S000007", "Frozen", 2, true),
                         Stub("S000008", "Frontier", 3, true)});
  // Kept to show that a refused request leaves the registry exactly as it was.
  const std::string before = project.Read(kRegistry);
  EXPECT_FALSE(RunForceOne("  ", message));
  EXPECT_EQ(message, "Stub identifier is empty.");
  EXPECT_FALSE(RunForceOne("S000099", message));
  EXPECT_EQ(message, "Stub not found for force-one: S000099");
  // The id is given in lower case, yet the message uses the registry's spelling. The round shown
  // is 3, that of the only Frontier stub, and not round 2 of the requested one.
  EXPECT_FALSE(RunForceOne("s000007", message));
  EXPECT_EQ(message, "S000007 is not a Frontier or retryable Blocked stub.\r\n- Requested stub: S000007\r\n"
                     "- Current frontier round: 3\r\n- Requested lifecycle: Frozen\r\n- Requested node role: Leaf\r\n"
                     "- Frontier stubs: 1\r\n- S000008 Calc8\r\n- Blocked stubs: 0\r\n"
                     "- Next action: run stubs:force-all or force-one on a listed frontier stub.\r\n");
  EXPECT_EQ(project.Read(kRegistry), before);

  // Only the frozen root is left, so there is nothing to force. The test compares just the start
  // of the message, and this outcome has its own step exit code, 7.
  project.WriteRegistry({Stub("S000001", "Frozen", 1, false)});
  EXPECT_FALSE(RunForceAll(message));
  EXPECT_TRUE(message.rfind("No frontier stubs remain. Force approval may be possible.\r\n- Requested stub: (none)", 0) ==
              0)
      << message;
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "7");
}

TEST(ForceRound, AWholeRoundTakesTheFrontierStubsOfItsRoundInRegistryOrder) {
  ForceRoundProject project;
  // The round taken is 3. S000004 waits because it belongs to round 4, and S000003 belongs to
  // round 3 but is Blocked.
  project.WriteRegistry({Stub("S000001", "Frozen", 1, false), Stub("S000002", "Frontier", 3, true),
                         Stub("S000003", "Blocked", 3, true), Stub("S000005", "Frontier", 3, false),
                         Stub("S000004", "Frontier", 4, true)});
  project.answers["S000002_force_leaf_maxrefined"] = std::string(kMaxRefinedYes);
  // Scripted although it must go unused: if the round did take S000003, the dialog could succeed
  // and the row would change, which the checks below would notice.
  project.answers["S000003_force_leaf_maxrefined"] = std::string(kMaxRefinedYes);
  project.ScriptSplit("S000005");

  std::string message;
  ASSERT_TRUE(RunForceAll(message)) << message;
  EXPECT_EQ(message, "Dialogic force round completed.");
  std::string order;
  // Builds one token per row from the last two digits of the id and the first two letters of the
  // state. "Fr" fits both Frozen and Frontier, so the string shows the row order and the Blocked
  // row, not which of the two a row is.
  for (const StubRegistryRow& row : project.Rows()) order += row.StubID.substr(5) + row.LifecycleState.substr(0, 2) + " ";
  // The new children get the ids after the highest one in use, S000005, and stand directly before
  // their parent. That moves the parent to index 6 and S000004 to index 7.
  EXPECT_EQ(order, "01Fr 02Fr 03Bl 06Fr 07Fr 08Fr 05Fr 04Fr ");
  const auto rows = project.Rows();
  EXPECT_EQ(rows[1].QaState, "MaxRefined");
  EXPECT_EQ(rows[2].BlockedReason, "earlier failure");  // a whole round never takes a Blocked stub
  EXPECT_EQ(rows[6].ChildIDs, "S000006;S000007;S000008");
  EXPECT_EQ(rows[7].RoundAssigned, 4);
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Max-refined accepted");
  // S000002 and S000005 count; the Blocked stub and the one of the later round do not.
  EXPECT_EQ(RunManifestValue("ProcessedStubs", ""), "2");
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "0");
  EXPECT_TRUE(FileExists(AllForceDialogsPath()));
}

TEST(ForceRound, ProcessedButNothingAcceptedSaysSo) {
  ForceRoundProject project;  // nothing scripted: the requested Blocked stub's dialog blocks again
  project.WriteRegistry({Stub("S000001", "Frozen", 1, false), Stub("S000003", "Blocked", 2, true),
                         Stub("S000004", "Frontier", 2, true)});
  std::string message;
  EXPECT_FALSE(RunForceOne("S000003", message));
  // The message carries why the first stub was refused (here: its split count question got no answer).
  EXPECT_EQ(message.rfind("Dialogic force round made no usable progress. First cause: S000003 ", 0), 0u) << message;
  // The message has to fit on one line, so the cause must not bring line breaks along.
  EXPECT_EQ(message.find("\r"), std::string::npos) << message;
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Blocked");
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "4");
  EXPECT_EQ(RunManifestValue("ProcessedStubs", ""), "1");
  const auto rows = project.Rows();
  // The new reason takes the place of "earlier failure", so the row shows the latest attempt.
  EXPECT_TRUE(Has(rows[1].BlockedReason, "Dialogic force split did not reach a complete contract package.")) << rows[1].BlockedReason;
  EXPECT_EQ(rows[2].LifecycleState, "Frontier");  // only the requested stub was taken
}

TEST(ForceRound, ARequestedStubOutsideTheRoundIsNotProcessed) {
  struct Case {
    bool fixture;
    bool result;
    const char* message;
  };
  // The same registry is run as a plain project and with a target manifest. The requested stub has
  // round 0 while the Frontier stub has round 4, so nothing is processed; only the plain project
  // treats that as a failure.
  for (const Case& c : {Case{false, false, "No frontier stubs were processed in force mode.\r\n"},
                        Case{true, true, "Target fixture force round completed."}}) {
    ForceRoundProject project;
    if (c.fixture) project.UseTargetManifest("[Target]\r\nTargetId=calc\r\n");
    project.WriteRegistry({Stub("S000001", "Frozen", 1, false), Stub("S000002", "Blocked", 0, true),
                           Stub("S000004", "Frontier", 4, true)});
    std::string message;
    EXPECT_EQ(RunForceOne("S000002", message), c.result);
    // Compares just the start, since the plain message goes on after its first line.
    EXPECT_EQ(message.substr(0, std::string_view(c.message).size()), c.message);
    EXPECT_EQ(project.Rows().at(1).BlockedReason, "earlier failure");
    EXPECT_EQ(project.Exists("40_Source/00_PBMAIN.bas"), !c.fixture);  // the fixture round renders nothing
  }
}

TEST(ForceRound, AFailedRegistryWriteBlocksTheRound) {
  ForceRoundProject project;
  project.WriteRegistry({Stub("S000001", "Frozen", 1, false), Stub("S000002", "Frontier", 1, true)});
  const std::string registry = project.Workspace() + "/" + kRegistry;
  // During the first request the registry file is replaced by a directory of the same name, after
  // the round has already read its rows. The inner directory keeps it from being empty, so a file
  // cannot simply take its place. The regular-file check makes later requests leave it alone.
  project.onRequest = [&registry] {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(registry)) return;
    std::filesystem::remove(registry, ignored);
    std::filesystem::create_directories(registry + "/inside", ignored);
  };
  // The answer itself is acceptable, so the failure can only come from writing the result.
  project.answers["S000002_force_leaf_maxrefined"] = std::string(kMaxRefinedYes);
  std::string message;
  EXPECT_FALSE(RunForceAll(message));
  EXPECT_EQ(message, "Could not write the force round registry checkpoint.");
  EXPECT_EQ(RunManifestValue("LastStatus", ""), "Blocked");
  EXPECT_EQ(RunManifestValue("StepExitCode", ""), "4");
}

}  // namespace
}  // namespace velmaris
