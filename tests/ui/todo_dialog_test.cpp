// The Todo / Interfaces dialog on a fake host: the engine calls are scripted and recorded, the board state is the
// real Todos routing and runtime record of the open project.
#include "ui/todo_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/action_test_support.h"
#include "boards/board_gates.h"
#include "completion/completion_services.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/clipboard.h"
#include "platform/environment.h"
#include "completion/completion_fixture.h"
#include "foundation/provider_table.h"
#include "providers/provider_dispatch.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_digest.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/csv_data_records.h"
#include "stubs/productive_evidence.h"
#include "stubs/quoted_csv.h"
#include "support/fake_platform_services.h"
#include "support/foreign_run_lock.h"
#include "support/stage_project.h"
#include "ui/stage_board_block.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velmaris {
namespace {

constexpr const char* kBoard = "TASK_SCRATCH_BOARD";
constexpr const char* kPreview = "Selected master-list target: S000002 Parse";
constexpr const char* kRetryApproved = "Board retry approved the active completion target.";
constexpr const char* kOverrideApproved = "Board override approved the active completion target.";

/// The engine as the test scripts it: each call is recorded; the results come from the fields.
struct ScriptedEngine {
  std::vector<std::string> calls;
  bool prepare_ok = true, attempt_ok = true, review_ok = true, once_ok = true, mark_ok = true;
  std::string prepare_message = "Prepared S000002.";
  std::string attempt_message = "Attempt passed.";
  std::string review_message = "Board approved.";
  std::string mark_message = "Marked.";
  bool review_escalates = false;  // a refused review leaves an escalation pending

  TodoDialogEngine Calls() {
    TodoDialogEngine engine;
    engine.prepare = [this](std::string& message, std::string_view target) {
      calls.push_back("prepare '" + std::string(target) + "'");
      message = prepare_message;
      return prepare_ok;
    };
    engine.attempt = [this](std::string_view guidance, std::string& message) {
      calls.push_back("attempt '" + std::string(guidance) + "'");
      message = attempt_message;
      return attempt_ok;
    };
    engine.mark_complete = [this](std::string& message) {
      calls.push_back("mark");
      message = mark_message;
      return mark_ok;
    };
    engine.preview = [this] {
      calls.push_back("preview");
      return std::string(kPreview);
    };
    engine.protocol = [this](bool errors_only, std::string_view preview) {
      EXPECT_EQ(preview, kPreview);  // the preview just taken, not a second one
      calls.push_back(errors_only ? "protocol 1" : "protocol 0");
      return std::string(errors_only ? "Protocol mode: Errors only\r\nERROR one" : "Protocol mode: All info\r\nline");
    };
    engine.review_with_retries = [this](std::string_view stage, std::string& message, const BoardReviewWatch&) {
      calls.push_back("review " + std::string(stage));
      message = review_message;
      if (!review_ok && review_escalates) Escalate();
      return review_ok;
    };
    engine.review_once = [this](std::string_view stage, std::string& message, const BoardReviewWatch&) {
      calls.push_back("once " + std::string(stage));
      message = review_message;
      return once_ok;
    };
    engine.approve_override = [this](std::string_view stage, std::string& message) {
      calls.push_back("override " + std::string(stage));
      return ApproveBoardOverride(stage, message);  // the real override clears the escalation
    };
    return engine;
  }
  static void Escalate() {
    BoardRuntimeRecord record;
    record.PendingEscalation = true;
    record.LastBoardId = kBoard;
    record.LastVerdict = "Reject";
    WriteBoardRuntimeState("Todos", record);
  }
};

class FakeClipboard : public ClipboardBackend {
 public:
  bool SetText(const std::u16string& value) override {
    text = value;
    return true;
  }
  bool GetText(std::u16string& value) override {
    value = text;
    return true;
  }
  std::u16string text;
};

class TodoDialogTest : public ::testing::Test {
 protected:
  TodoDialogTest() {
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
    CurrentSettings().ReliabilityEnabled = 0;
    SetTodoDialogEngine(engine.Calls());
    SetStageStepSeams({true, ""});  // the scripted attempt runs here
  }
  ~TodoDialogTest() override {
    SetStageStepSeams({});
    SetTodoDialogEngine({});
    SetClipboardBackend(nullptr);
  }

  void Route() {
    std::string message;
    ASSERT_TRUE(SelectStageBoard("Todos", kBoard, message)) << message;
  }
  void Open(const std::function<void(FakeDialogHost&)>& script) {
    desktop.QueueDialog(script);
    EXPECT_EQ(ShowTodoInterfacesDialog(), 0);
  }
  /// The "Todo UI | " lines of the completion log, without their time stamps.
  std::vector<std::string> TodoLogLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(ReadTextFile(CompletionLogPath()))) {
      const std::size_t at = line.find("Todo UI | ");
      if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
  }
  /// The message first, where a long preview cannot push it out of sight, then the preview.
  static std::string Shown(std::string_view message) { return std::string(message) + "\r\n\r\n" + std::string(kPreview); }

  StageProject project;
  FakePlatformServices desktop;
  ScriptedEngine engine;
};

TEST_F(TodoDialogTest, OpensWithTheRoutedBoardAndAllInfoAndTheFilterPicksTheProtocolAndTheSaveName) {
  Route();
  ASSERT_TRUE(MakeFolderTree(CompletionFolder()));  // the picker starts only in an existing folder
  Open([&](FakeDialogHost& d) {
    EXPECT_EQ(d.Spec().title, "Todo / Interfaces");
    EXPECT_EQ(d.Spec().width, 1060);
    EXPECT_EQ(d.Spec().height, 664);
    EXPECT_TRUE(d.IconSet());
    EXPECT_EQ(ComboSelectedBoardId(&d, kTodoBoardListId), kBoard);
    EXPECT_EQ(d.Text(kTodoBoardStatusId), StageBoardStatusText("Todos"));
    EXPECT_EQ(d.ItemCount(kTodoFilterId), 2);
    EXPECT_EQ(d.ItemText(kTodoFilterId, 0), "All info");
    EXPECT_EQ(d.ItemText(kTodoFilterId, 1), "Errors only");
    EXPECT_EQ(d.SelectedIndex(kTodoFilterId), 0);
    EXPECT_EQ(d.Text(kTodoPreviewId), kPreview);
    EXPECT_EQ(d.Text(kTodoProtocolId), "Protocol mode: All info\r\nline");
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"preview", "protocol 0"}));

    engine.calls.clear();
    d.Choose(kTodoFilterId, 1);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"preview", "protocol 1"}));
    EXPECT_EQ(d.Text(kTodoPreviewId), kPreview);
    EXPECT_EQ(d.Text(kTodoProtocolId), "Protocol mode: Errors only\r\nERROR one");
    d.Click(kTodoSaveId);  // nothing queued: the picker is cancelled
    EXPECT_EQ(d.Text(kTodoProtocolId), "Protocol mode: Errors only\r\nERROR one");
    EXPECT_EQ(d.Text(kTodoPreviewId), Shown("Protocol save canceled."));
    d.Choose(kTodoFilterId, 0);
    d.Click(kTodoSaveId);
    d.Click(kTodoCloseId);
    EXPECT_TRUE(d.Ended());
  });
  ASSERT_EQ(desktop.picks.size(), 2u);
  for (const auto& pick : desktop.picks) {
    EXPECT_EQ(pick.kind, "save");
    EXPECT_EQ(pick.start, CompletionFolder());
    EXPECT_EQ(pick.title, "Save completion protocol");
    EXPECT_EQ(pick.filter, "Text files (*.txt)|*.txt|All files (*.*)|*.*");
  }
  EXPECT_EQ(desktop.picks[0].default_name, "Completion-Protocol-Errors.txt");
  EXPECT_EQ(desktop.picks[1].default_name, "Completion-Protocol-All.txt");
}

TEST_F(TodoDialogTest, PrepareAndRefreshShowTheirMessageUnderThePreview) {
  struct Case {
    int button;
    bool prepare_ok;
    const char* prepare_message;
    std::string shown;
  };
  const Case cases[] = {
      {kTodoPrepareNextId, true, "Prepared.", Shown("Active completion package prepared.")},
      {kTodoPrepareNextId, false, "All completion targets are finished.", Shown("All completion targets are finished.")},
      {kTodoPrepareNextId, false, "   ", kPreview},  // a blank message leaves the preview alone
      {kTodoRefreshId, true, "", Shown("Completion preview refreshed.")},
  };
  Open([&](FakeDialogHost& d) {
    for (const Case& c : cases) {
      engine.prepare_ok = c.prepare_ok;
      engine.prepare_message = c.prepare_message;
      engine.calls.clear();
      d.Click(c.button);
      EXPECT_EQ(d.Text(kTodoPreviewId), c.shown) << c.prepare_message;
      const std::vector<std::string> expected =
          c.button == kTodoPrepareNextId ? std::vector<std::string>{"prepare ''", "preview", "protocol 0"}
                                         : std::vector<std::string>{"preview", "protocol 0"};
      EXPECT_EQ(engine.calls, expected) << c.prepare_message;
    }
  });
}

TEST_F(TodoDialogTest, OpenReviewNeedsARoutedBoardAndRetryAndOverrideNeedAPendingEscalation) {
  // A review folder on disk but no board routed: Open Review stays disabled.
  const std::string reviews = project.Workspace() + "/90_Logs/BoardReviews/Todos_run";
  ASSERT_TRUE(MakeFolderTree(reviews));
  BoardRuntimeRecord record;
  record.LastReviewFolder = reviews;
  ASSERT_TRUE(WriteBoardRuntimeState("Todos", record));
  Open([&](FakeDialogHost& d) {
    EXPECT_EQ(d.SelectedIndex(kTodoBoardListId), 0);  // "(None)"
    for (int id : {kTodoOpenReviewId, kTodoRetryId, kTodoOverrideId}) EXPECT_FALSE(d.IsEnabled(id)) << id;
  });

  Route();
  ScriptedEngine::Escalate();
  Open([&](FakeDialogHost& d) {
    EXPECT_TRUE(d.IsEnabled(kTodoRetryId));
    EXPECT_TRUE(d.IsEnabled(kTodoOverrideId));
    engine.calls.clear();
    d.Click(kTodoRetryId);  // attempt, one review, mark
    EXPECT_EQ(d.Text(kTodoPreviewId), Shown(kRetryApproved));
    EXPECT_EQ(engine.calls,
              (std::vector<std::string>{"attempt ''", "once Todos", "mark", "preview", "protocol 0"}));

    engine.calls.clear();
    engine.attempt_ok = false;  // a failed attempt runs no review
    d.Click(kTodoRetryId);
    EXPECT_EQ(d.Text(kTodoPreviewId), Shown("Attempt passed."));
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"attempt ''", "preview", "protocol 0"}));

    d.Click(kTodoOverrideId);
    EXPECT_EQ(d.Text(kTodoPreviewId), Shown(kOverrideApproved));
    EXPECT_EQ(d.Text(kTodoBoardStatusId), StageBoardStatusText("Todos"));
    EXPECT_FALSE(d.IsEnabled(kTodoRetryId));
    EXPECT_FALSE(d.IsEnabled(kTodoOverrideId));
  });
  EXPECT_FALSE(IsBoardEscalationPending("Todos"));
}

TEST_F(TodoDialogTest, MarkActiveCompleteRunsTheAttemptThenTheBoardThenTheMarking) {
  Route();
  struct Case {
    const char* name;
    bool attempt_ok, review_ok, mark_ok;
    std::string shown;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"attempt fails", false, true, true, Shown("Attempt passed."), {"attempt ''", "preview", "protocol 0"}},
      {"board refuses", true, false, true, Shown("Board approved."),
       {"attempt ''", "review Todos", "preview", "protocol 0"}},
      {"marked", true, true, true, Shown("Active completion target marked complete."),
       {"attempt ''", "review Todos", "mark", "preview", "protocol 0"}},
      {"mark fails", true, true, false, Shown("Marked."),
       {"attempt ''", "review Todos", "mark", "preview", "protocol 0"}},
  };
  engine.attempt_message = "Attempt passed.";
  engine.review_message = "Board approved.";
  engine.mark_message = "Marked.";
  engine.review_escalates = true;
  Open([&](FakeDialogHost& d) {
    for (const Case& c : cases) {
      engine.attempt_ok = c.attempt_ok;
      engine.review_ok = c.review_ok;
      engine.mark_ok = c.mark_ok;
      engine.calls.clear();
      d.Click(kTodoMarkCompleteId);
      EXPECT_EQ(d.Text(kTodoPreviewId), c.shown) << c.name;
      EXPECT_EQ(engine.calls, c.calls) << c.name;
      if (std::string(c.name) == "attempt fails") {
        EXPECT_FALSE(d.IsEnabled(kTodoRetryId));
      }
      if (std::string(c.name) == "board refuses") {
        // The refusal refreshed the board status and armed Retry and Override.
        EXPECT_EQ(d.Text(kTodoBoardStatusId), StageBoardStatusText("Todos"));
        EXPECT_TRUE(d.IsEnabled(kTodoRetryId));
        EXPECT_TRUE(d.IsEnabled(kTodoOverrideId));
      }
    }
    // Another process's run holds the project: no attempt, no review, no marking; the preview says which run.
    ForeignRunLock other(project.Workspace(), "gui_other_window");
    ASSERT_TRUE(other.held());
    engine.calls.clear();
    d.Click(kTodoMarkCompleteId);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"preview", "protocol 0"}));
    EXPECT_EQ(d.Text(kTodoPreviewId).rfind("A run is already going on for this project (run gui_other_window", 0), 0u)
        << d.Text(kTodoPreviewId);
  });
}

TEST_F(TodoDialogTest, CopyAndSaveTheProtocolPane) {
  const std::string chosen = project.folder.File("protocol.txt");
  const std::string locked = project.folder.File("locked");
  ASSERT_TRUE(MakeFolderTree(locked));
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  // Targets no write reaches: a read-only folder (root is not held by its mode bits), a folder where the file
  // should be, and the kernel's read-only /proc.
  std::vector<std::string> unwritable = {project.folder.File("is-a-folder"), "/proc/Completion-Protocol-All.txt"};
  ASSERT_TRUE(MakeFolderTree(unwritable[0]));
  if (::geteuid() != 0) unwritable.push_back(locked + "/Completion-Protocol-All.txt");
  FakeClipboard clipboard;
  Open([&](FakeDialogHost& d) {
    d.Click(kTodoCopyId);  // no clipboard backend
    EXPECT_EQ(d.Text(kTodoPreviewId), Shown("Could not copy the protocol to the clipboard."));
    SetClipboardBackend(&clipboard);
    d.Click(kTodoCopyId);
    EXPECT_EQ(d.Text(kTodoPreviewId), Shown("Protocol copied to the clipboard."));
    EXPECT_EQ(clipboard.text, u"Protocol mode: All info\r\nline");

    desktop.QueuePick(chosen);
    d.Click(kTodoSaveId);
    EXPECT_EQ(d.Text(kTodoPreviewId), Shown("Protocol saved to " + chosen));
    for (const std::string& path : unwritable) {
      desktop.QueuePick(path);
      d.Click(kTodoSaveId);
      EXPECT_EQ(d.Text(kTodoPreviewId), Shown("Could not save the protocol to " + path + ".")) << path;
    }
    EXPECT_EQ(project.folder.Read("protocol.txt"), d.Text(kTodoProtocolId));  // byte for byte, CR LF kept
  });
  ::chmod(locked.c_str(), 0755);
  EXPECT_EQ(TodoLogLines(), (std::vector<std::string>{"Todo UI | Protocol copied to clipboard.",
                                                      "Todo UI | Protocol saved to " + chosen}));
}

TEST_F(TodoDialogTest, TheOpenButtonsLogAndOpenTheirFilesAndEveryRequestIsLoggedInOrder) {
  Open([&](FakeDialogHost& d) {
    for (int id : {kTodoPrepareNextId, kTodoOpenPackageId, kTodoOpenDossiersId, kTodoOpenUpstreamId,
                   kTodoMarkCompleteId, kTodoRefreshId}) {
      d.Click(id);
    }
  });
  EXPECT_EQ(TodoLogLines(), (std::vector<std::string>{
                                "Todo UI | Prepare Next requested.", "Todo UI | Open completion package.",
                                "Todo UI | Open dossiers folder.", "Todo UI | Open upstream TODO list.",
                                "Todo UI | Mark Active Complete requested.", "Todo UI | Refresh requested."}));
  EXPECT_TRUE(FileExists(ActiveCompletionPackagePath()));  // created empty to be opened
  EXPECT_TRUE(FolderExists(ProjectPath("32_StubDossiers")));
}

// The completion tests' MINGW64 C project ready for a real run: one leaf S000004 in node.c, the approved
// description and structure lists of a word counter with the acceptance ledger derived from them, MinGW builds
// and Wine test runs through velmaris-probe beside the executable, the scripted Coding provider that answers with
// a body, and an Inspector and a Todos board whose members all approve.
class RealRunProject {
 public:
  RealRunProject() {
    project.UseTestProviders(false);  // a test provider's code never counts as production evidence
    EnsureBuiltInExperts();
    EnsureBuiltInBoards();
    CurrentSettings().ReliabilityEnabled = 0;
    FixtureStub stub;
    stub.id = "S000004";
    stub.index = 1;
    project.SetRegistry({stub});
    project.Write("40_Source/node.c",
                  "#include \"project_stubs.h\"\r\n/* Stub ID: S000004 */\r\nvoid VL_S000004_Name004(void) {\r\n}\r\n");
    WriteWordCounterStructure(project);
    CurrentProject().StructureApproved = 1;
    EXPECT_TRUE(SaveProjectState());  // the window's actions read the project from disk again
    std::string message;
    EXPECT_TRUE(GenerateAcceptanceLedger(message)) << message;
    std::error_code error;
    const std::filesystem::path probe =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "velmaris-probe";
    if (!std::filesystem::exists(probe)) {
      missing = "velmaris-probe is not built";
    } else if (!FileExists("/usr/bin/x86_64-w64-mingw32-gcc")) {
      missing = "MinGW is missing: run scripts/setup.sh";
    } else {
      std::filesystem::create_symlink(probe, JoinPath(ExecutableFolder(), "velmaris-probe"), error);
      EXPECT_FALSE(error) << error.message();
    }
    SetStageProviderKey("CODING", "CODEX");
    SetStageProviderKey("INSPECTOR", "CODEX");
    Provider(kProviderCodex).Enabled = 1;
    Provider(kProviderCodex).PathOrUrl = "codex";
    detail::SetScriptedProvider([this](int, std::string_view prompt, std::string_view tag, std::string& result,
                                       std::string&) {
      if (tag.substr(0, 19) == "completion_inspect_") {
        result = "===VERDICT===\r\nAPPROVE\r\n===SUMMARY===\r\nCounts rows for real.\r\n";
      } else if (std::string(prompt).find("Board of Experts. Review") != std::string::npos) {
        result = "===VERDICT===\r\nApprove\r\n===SUMMARY===\r\nFine.\r\n===IMPROVEMENTS===\r\n- none\r\n";
      } else {
        ++coding_requests;
        result = "=TARGETFILE\r\n40_Source\\node.c\r\n=MODE\r\nReplaceProcedureBody\r\n=SYMBOL\r\n"
                 "VL_S000004_Name004\r\n=CODE\r\nint rows = 3;\r\nprintf(\"%d\\n\", rows);\r\n=BUILD_NOTES\r\n"
                 "Counts rows.\r\n";
      }
      return 0;
    });
    EXPECT_TRUE(SelectStageBoard("Todos", kBoard, message)) << message;
    SetStageStepSeams({true, ""});  // the attempt here, answered by the scripted provider
  }
  ~RealRunProject() {
    SetStageStepSeams({});
    detail::SetScriptedProvider({});
  }

  /// What the independent oracle run leaves once it has passed for the prepared target: the behaviour manifest
  /// from the acceptance ledger (which binds the assignment hash into the completion runtime) and a passed oracle
  /// naming every requirement and the target, at the project version of the preparation.
  void PassIndependentOracle() const {
    std::string message;
    ASSERT_TRUE(WriteIndependentBehaviorManifest(message)) << message;
    std::string ids;
    for (const std::string& record : CsvDataRecords(ReadCsvFile(AcceptanceLedgerPath()))) {
      ids += CsvField(record, 1) + ";";
    }
    ASSERT_FALSE(ids.empty());
    project.Write("70_Readiness/IndependentBehavior/IndependentOracle.cfg",
                  "[IndependentOracle]\r\nOracleStatus=Passed\r\nManifestHash=" +
                      Sha256Hex(ReadTextFile(IndependentBehaviorManifestPath())) +
                      "\r\nProjectVersion=" + std::to_string(ReadProjectVersion()) +
                      "\r\nTargetId=S000004\r\nRequirementIDs=" + ids +
                      "\r\nCandidateOrigin=Provider\r\nPositiveTest=Passed\r\nNegativeTest=Passed\r\nEdgeTest=Passed\r\n"
                      "IntegrationTest=Passed\r\nDeterminism=Passed\r\n");
  }

  /// The registry with the LastCompletedAt stamps blanked, for comparing two runs.
  std::string RegistryWithoutStamps() const {
    std::string text = StubRegistryHeader() + "\r\n";
    for (const std::string& row : StubRegistryDataRows(project.Registry())) {
      StubRegistryRow r = ParseStubRegistryRow(row);
      EXPECT_FALSE(r.StubID == "S000004" && r.LastCompletedAt.empty());
      r.LastCompletedAt.clear();
      AppendStubRegistryRow(text, r);
    }
    return text;
  }

  FrozenCompletionProject project;
  std::string missing;  // why the tool chain cannot run here
  int coding_requests = 0;
};

// The real engine on the completion tests' MINGW64 C project: Prepare Next puts the target in work, the
// independent oracle passes for it, and Mark Active Complete runs the attempt (MinGW build, Wine test run,
// Inspector), the Todos board and the marking, leaving the registry row Completed. The todos: actions (prepare,
// implement, board-retry, mark-complete) do the same on a copy of the project, built afresh the same way, with
// the same registry, source and runtime results.
TEST(TodoDialogRealRun, PrepareNextThenMarkActiveCompleteLeavesTheRowCompletedAsTheTodosActionsDo) {
  std::string dialog_registry;
  std::string dialog_source;
  {
    RealRunProject run;
    if (!run.missing.empty()) GTEST_SKIP() << run.missing;
    FakePlatformServices desktop;
    desktop.QueueDialog([&](FakeDialogHost& d) {
      d.Click(kTodoPrepareNextId);
      EXPECT_NE(d.Text(kTodoPreviewId).find("Active completion package prepared."), std::string::npos)
          << d.Text(kTodoPreviewId);
      EXPECT_EQ(run.project.StateOf("S000004"), "InWork");
      run.PassIndependentOracle();
      d.Click(kTodoMarkCompleteId);
      EXPECT_NE(d.Text(kTodoPreviewId).find("Active completion target marked complete.\r\n\r\n"), std::string::npos)
          << d.Text(kTodoPreviewId);
      EXPECT_NE(d.Text(kTodoProtocolId).find("Marked S000004 complete."), std::string::npos);
    });
    EXPECT_EQ(ShowTodoInterfacesDialog(), 0);
    EXPECT_EQ(run.coding_requests, 1);
    EXPECT_EQ(ExecutionRuntimeValue("BuildResult"), "Passed");
    EXPECT_EQ(ExecutionRuntimeValue("TestResult"), "Passed");
    EXPECT_EQ(ExecutionRuntimeValue("InspectResult"), "Approve");
    EXPECT_TRUE(IsStageBoardApproved("Todos"));
    EXPECT_EQ(run.project.StateOf("S000004"), "Completed");
    dialog_source = run.project.Read("40_Source/node.c");
    EXPECT_NE(dialog_source.find("int rows = 3;"), std::string::npos);
    dialog_registry = run.RegistryWithoutStamps();
  }

  RealRunProject copy;
  for (const char* action : {"prepare", "implement", "board-retry", "mark-complete"}) {
    if (std::string_view(action) == "implement") copy.PassIndependentOracle();
    const ActionOutcome outcome = DispatchAction(std::string("todos:") + action);
    EXPECT_EQ(outcome.code, 0) << action << ": " << outcome.message;
  }
  EXPECT_EQ(copy.coding_requests, 1);
  EXPECT_EQ(ExecutionRuntimeValue("InspectResult"), "Approve");
  EXPECT_EQ(copy.project.StateOf("S000004"), "Completed");
  EXPECT_EQ(copy.project.Read("40_Source/node.c"), dialog_source);
  EXPECT_EQ(copy.RegistryWithoutStamps(), dialog_registry);
}

}  // namespace
}  // namespace velmaris
