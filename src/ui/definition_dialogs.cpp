// The Definition and Structure dialogs.
#include <array>

#include "definition/definition_stage.h"
#include "definition/expected_runs_stage.h"
#include "definition/stage_approvals.h"
#include "definition/runs_contract.h"
#include "definition/structure_brief.h"
#include "definition/structure_stage.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "ui/stage_board_block.h"
#include "ui/stage_dialogs.h"

namespace velmaris {
namespace {

/// The texts of one stage's approval step, by board pass (Approve, Retry, Override).
struct ApprovalTexts {
  // In each row the position is the numeric value of a BoardPass, so the three texts must stay in
  // the order Approve, Retry, Override.
  std::array<const char*, 3> missing;   // the stage's files are not there yet
  std::array<const char*, 3> note;      // the milestone checkpoint's note
  std::array<const char*, 3> approved;  // shown after the approval
};

// The brace groups fill missing, note and approved in that order. For example, an Override while
// the refined brief is absent shows the third text of the first group, "Board override granted,
// but no refined brief is available yet."
constexpr ApprovalTexts kDefinitionTexts{
    {"Run AI refinement first.", "Board retry passed, but no refined brief is available yet.",
     "Board override granted, but no refined brief is available yet."},
    {"Definition approved.", "Definition approved after board retry.", "Definition approved by board override."},
    {"Approved description saved.", "Board retry approved the definition and saved the approved brief.",
     "Board override approved the definition."}};

constexpr ApprovalTexts kStructureTexts{
    {"Complete the structure files first.", "Board retry passed, but structure artifacts are still incomplete.",
     "Board override granted, but structure artifacts are still incomplete."},
    {"Structure approved.", "Structure approved after board retry.", "Structure approved by board override."},
    {"Structure approved and code-context templates refreshed.",
     "Board retry approved the structure and refreshed code-context templates.",
     "Board override approved the structure."}};

/// The approval after a passed board: the fixed text for missing files, the engine's refusal, or the pass's
/// success text.
void ApproveStage(BoardPass pass, std::string& message, const ApprovalTexts& texts, bool files_present,
                  bool (*approve)(std::string&, std::string_view)) {
  // The enum value is used directly as the array index and operator[] does not check it, so a
  // further BoardPass value would need a further text in every row of both tables.
  const auto index = static_cast<std::size_t>(pass);
  // The files are tested before the engine is asked, so with files missing approve is never called
  // and no milestone note is handed over.
  if (!files_present) {
    message = texts.missing[index];
    return;
  }
  // On a refusal approve returns false and the message stays as the engine wrote it, so the user
  // reads the engine's reason. Only a success replaces it with the pass's own text.
  if (approve(message, texts.note[index])) message = texts.approved[index];
}

// The block is built afresh on each call and captures nothing, so the layout, the opening of the
// window and the command handler can each take their own copy and still agree on ids and
// positions.
StageBoardBlock DefinitionBoard() {
  StageBoardBlock block{"Definition", kDefStatusId, StageBoardLayout(346, 338, 500), kDefBoardListId,
                        kDefBoardStatusId, kDefOpenReviewId, kDefRetryId, kDefOverrideId, {}, {}, {}, {}};
  // The refined brief is looked for when the approval runs, not when the block is built, so a
  // brief written by Run AI while the window is open counts. Unlike the Structure block, this one
  // sets no gate_before_review.
  block.approve = [](BoardPass pass, std::string& message) {
    ApproveStage(pass, message, kDefinitionTexts, FileExists(RefinedDescriptionPath()), ApproveDefinition);
  };
  return block;
}

/// False when the Structure window was opened (or last read) for another approved brief than the one on disk: the
/// message says so, and the window takes the brief on disk as read, so the next Approve judges the structure as
/// it stands.
bool WindowReadsBriefOnDisk(DialogHost& dialog, std::string& message) {
  // The digest is computed anew on each call, while the label kStructBriefId holds the one this
  // window last took as read. That label is the window's only memory of the brief.
  const std::string onDisk = ApprovedBriefDigest();
  if (dialog.Text(kStructBriefId) == onDisk) return true;
  // The label is updated before the refusal, otherwise each later Approve would be refused too.
  // Example: the label holds A and the disk B; the first Approve stores B and is refused, the
  // second compares B with B and goes on, unless the brief changed again.
  dialog.SetText(kStructBriefId, onDisk);
  message = "Not approved: the approved description changed after this window read it, so what it showed belongs "
            "to an earlier brief. The window has read the project again.";
  // The step that can be taken now: without an approved description nothing of this window can go on.
  if (CurrentProject().DescriptionApproved == 0) {
    // This way out comes before the structure is checked, so the message names one next step
    // instead of adding complaints about a structure that has to be written anew anyway.
    message += " The description itself is no longer approved: approve it first in the Definition window (Run AI "
               "there when the raw brief changed, then Approve); then Run AI here writes the structure for it.";
    return false;
  }
  // The check writes into its own string because message already holds the explanation of the
  // changed brief. When the structure stands, that string is ignored and a fixed request to review
  // is added; otherwise the reason found is appended.
  std::string standing;
  message += CheckStructureStanding(standing) ? " Review the structure and its expected runs, then Approve again."
                                              : " " + standing;
  // The answer is false even when the structure still stands: the user has to look at it against
  // the new brief before an approval counts.
  return false;
}

/// The Structure window's board block; `dialog` (absent while the window is laid out) makes Approve, Retry and
/// Override refuse for a window older than the brief on disk, and the board is not asked about a structure the
/// approval would refuse.
StageBoardBlock StructureBoard(DialogHost* dialog = nullptr) {
  StageBoardBlock block{"Structure", kStructStatusId, StageBoardLayout(214, 208, 248),
                        kStructBoardListId, kStructBoardStatusId, kStructOpenReviewId,
                        kStructRetryId, kStructOverrideId, {}, {}, {}, {}};
  // The lambda keeps the bare pointer, so the dialog must outlive every use of the block's
  // callbacks. With a null pointer the brief comparison is skipped.
  block.approve = [dialog](BoardPass pass, std::string& message) {
    // The brief is compared here as well as in gate_before_review, because it can change on disk
    // between the two calls. Without this test a pass given for the earlier brief could approve
    // the structure for the new one.
    if (dialog != nullptr && !WindowReadsBriefOnDisk(*dialog, message)) return;
    ApproveStage(pass, message, kStructureTexts, StructureFilesExist(), ApproveStructure);
  };
  // The brief comparison goes first: its message already includes the structure's standing, so
  // calling CheckStructureStanding after a mismatch would overwrite the explanation. A false
  // result leaves the reason in message.
  block.gate_before_review = [dialog](std::string& message) {
    if (dialog != nullptr && !WindowReadsBriefOnDisk(*dialog, message)) return false;
    return CheckStructureStanding(message);
  };
  return block;
}

constexpr std::string_view kRawChangedAfterApproval =
    "The raw brief changed after the description was approved: the approved brief, and every approval after it, "
    "still come from the old text. Run AI and Approve again to carry the change forward.";

constexpr const char* kDefinitionIntro =
    "Step 1: edit the raw description in the internal editor or dictate it. Step 2: run AI refinement. Step 3: "
    "approve the refined brief.";
constexpr const char* kStructureIntro =
    "Approved description drives these canonical files. Each file opens in the internal editor with dictation "
    "support.";

/// One structure editor button: title, file, hint and closing text.
struct StructureEditor {
  int id;
  const char* title;
  // A function rather than a stored string, so the path is worked out when the button is pressed
  // and not when the constant table is set up.
  std::string (*path)();
  const char* hint;
  const char* closing;
};

// StructureDialogSpec pairs these entries with its captions by index and loops over the size of
// this table. An added or moved entry therefore needs the same change in captions: index 2, for
// instance, joins kStructEditSubsystemsId with "Edit &Subsystems".
constexpr StructureEditor kStructureEditors[] = {
    {kStructEditFeaturesId, "Structure Features", FeatureListPath, "Describe the approved feature list.",
     "Features editor closed."},
    {kStructEditFlowId, "Structure Flow", ProcessFlowPath, "Describe the end-to-end flow.", "Flow editor closed."},
    {kStructEditSubsystemsId, "Structure Subsystems", SubsystemsListPath, "Describe the main subsystems.",
     "Subsystem editor closed."},
    {kStructEditCommandsId, "Structure Commands", CommandsListPath, "List or describe the key commands.",
     "Commands editor closed."},
    {kStructEditLanguagesId, "Structure Languages", LanguagesListPath,
     "Describe the target languages and toolchains.", "Languages editor closed."},
};

/// Edit Raw; a brief changed after its approval is not changed silently: the approved brief (and what was approved
/// after it) still come from the old text until Run AI and Approve carry the change forward.
void EditRawBrief(DialogHost& dialog) {
  // The whole text is kept from before the edit, so the later comparison goes by content: saving
  // the same text again, or undoing a change before closing, brings no warning. It relies on the
  // edit being over when EditStageDocument returns.
  const std::string before = ReadTextFile(UserDescriptionPath());
  EditStageDocument(dialog, kDefStatusId, "Definition Raw Description", UserDescriptionPath(),
                    "Write or dictate the original project brief here.", "Definition editor closed.");
  // Without an approval there is no approved brief that could fall behind, so the first test ends
  // the method before the file is read a second time.
  if (CurrentProject().DescriptionApproved == 0 || ReadTextFile(UserDescriptionPath()) == before) return;
  // The warning is added to what the status already shows, so the outcome of the edit remains
  // readable in front of it.
  dialog.SetText(kDefStatusId, dialog.Text(kDefStatusId) + " " + std::string(kRawChangedAfterApproval));
}

void OnDefinitionCommand(DialogHost& dialog, const DialogMessage& message) {
  const StageBoardBlock block = DefinitionBoard();
  // The board block sees the command first, and a true result means it was dealt with. Its own
  // buttons (open review, retry, override) therefore have no case in the switch below.
  if (HandleBoardBlockCommand(dialog, block, message)) return;
  switch (message.id) {
    case kDefEditRawId:
      EditRawBrief(dialog);
      break;
    case kDefOpenRefinedId:
      EditStageDocument(dialog, kDefStatusId, "Definition Refined Brief", RefinedDescriptionPath(),
                        "Review the AI-refined brief before approval.", "Refined brief editor closed.");
      break;
    case kDefRunAiId:
      // RefineDefinition is handed over as a callable instead of being called here, which leaves
      // it to RunCheckpointedAction to place the checkpoint before the model's work.
      RunCheckpointedAction(dialog, kDefStatusId, "BeforeDefinitionAI", "Definition", 0, "Before Definition Run AI.",
                            {"definition:refine", [](std::string& text) { return RefineDefinition(text, ""); }});
      break;
    case kDefApproveId:
      // ApproveDefinition is not called from here: the approval is reached through the block's
      // approve callback, which picks the texts for the pass.
      RunStageApprove(dialog, block);
      break;
    case kDefCloseId:
      dialog.EndDialog(0);
      break;
    default:
      break;
  }
}

void OnStructureCommand(DialogHost& dialog, const DialogMessage& message) {
  // Passing the dialog turns on the comparison with the brief on disk, which the block used for
  // the layout leaves out.
  const StageBoardBlock block = StructureBoard(&dialog);
  if (HandleBoardBlockCommand(dialog, block, message)) return;
  // The table serves the five editor buttons of the top row; a match returns at once, so the
  // switch handles only the remaining ids.
  for (const StructureEditor& editor : kStructureEditors) {
    if (editor.id == message.id) {
      EditStageDocument(dialog, kStructStatusId, editor.title, editor.path(), editor.hint, editor.closing);
      return;
    }
  }
  switch (message.id) {
    case kStructEditExpectedRunsId:
      // The two runs editors have their own cases because kStructureEditors also lays out the top
      // row, while their buttons sit in the second row.
      EditStageDocument(dialog, kStructStatusId, "Structure Expected Runs", ExpectedRunsPath(),
                        "The shown runs: the coding prompt repeats them and the program is judged by them. Saved "
                        "with the held-back runs as one pair.",
                        "Expected runs editor closed.");
      break;
    case kStructEditHeldBackRunsId:
      EditStageDocument(dialog, kStructStatusId, "Structure Held-Back Runs", HeldBackRunsPath(),
                        "Kept from the programmer: the coding model does not see these runs, yet the program is "
                        "judged by them. Saved with the shown runs as one pair.",
                        "Held-back runs editor closed.");
      break;
    case kStructAskRunsId:
      // This asks for the runs alone through RequestExpectedRunsAlone, whereas Run AI below goes
      // through GenerateStructure. Each has its own checkpoint name.
      RunCheckpointedAction(dialog, kStructStatusId, "BeforeExpectedRuns", "Structure", 0,
                            "Before Structure Ask for Runs.",
                            {"structure:expected-runs", [](std::string& text) { return RequestExpectedRunsAlone(text); }});
      break;
    case kStructRunAiId:
      RunCheckpointedAction(dialog, kStructStatusId, "BeforeStructureAI", "Structure", 0, "Before Structure Run AI.",
                            {"structure:generate", [](std::string& text) { return GenerateStructure(text, ""); }});
      break;
    case kStructApproveId:
      RunStageApprove(dialog, block);
      break;
    case kStructCloseId:
      dialog.EndDialog(0);
      break;
    default:
      break;
  }
}

}  // namespace

// An empty result means there is nothing to show; the Structure window writes it as it is, which
// clears an older line.
std::string ExpectedRunsStandingText() {
  if (!IsProjectOpen()) return {};
  // The standing is taken before the approval is tested, so a project to which runs do not apply
  // stays silent even while its description is unapproved.
  const RunsContractState state = RunsContractStandingNow();
  // A project without expected runs (not a C program) has no line; one whose structure is not written yet has one.
  if (state.standing == RunsContractStanding::kNotJudged && state.wayOn.empty()) return {};
  // Nothing of the runs can be done before the description is approved: that is the step named.
  if (CurrentProject().DescriptionApproved == 0) {
    return "Expected runs: written with the structure once the description is approved (the Definition window's "
           "Approve).";
  }
  // The way on is added with a space only when there is one: line "L" with way on "W" gives
  // "Expected runs: L W", and with an empty way on it ends after "L" with no trailing space.
  return "Expected runs: " + state.line + (state.wayOn.empty() ? "" : " " + state.wayOn);
}

DialogSpec DefinitionDialogSpec() {
  DialogSpec spec;
  spec.title = "Definition";
  spec.close_button_id = kDefCloseId;  // also stops a board review that is running
  spec.width = 900;
  spec.height = 424;  // room for the board status's wrapped lines
  // The paths are put into the label's text when the spec is built, so they are those of the
  // project open at that moment. ShowDefinitionDialog builds a new spec for each opening.
  const std::string files = "Raw: " + UserDescriptionPath() + "\r\nRefined: " + RefinedDescriptionPath() +
                            "\r\nApproved: " + ApprovedDescriptionPath();
  // The fixed labels carry negative ids, each used once, which keeps them apart from the controls
  // that the handlers address by name.
  spec.Add(-1, ControlKind::Label, "Definition Workflow", {16, 14, 150, 16})
      .Add(-2, ControlKind::Label,
           "Turn the raw project idea into a short, approved description that Structure can use as the canonical "
           "starting point.",
           {170, 14, 700, 28})
      .Add(kDefEditRawId, ControlKind::Button, "&Edit Raw", {16, 52, 130, 30}, kStyleTabStop)
      .Add(-3, ControlKind::Label,
           "Write or dictate the user version of the project idea in the internal editor. Sample: Build a compiler "
           "that translates BASIC-like syntax into bytecode.",
           {170, 52, 700, 34})  // two lines: the sample wraps
      .Add(kDefRunAiId, ControlKind::Button, "&Run AI", {16, 96, 130, 30}, kStyleTabStop)
      .Add(-4, ControlKind::Label,
           "Send the raw brief to the selected Definition provider so it becomes shorter, clearer, and more precise "
           "without losing intent.",
           {170, 98, 700, 24})
      .Add(kDefOpenRefinedId, ControlKind::Button, "&Open Refined", {16, 140, 130, 30}, kStyleTabStop)
      .Add(-5, ControlKind::Label,
           "Review the AI result before approval. Sample outcome: a compact brief with concrete goals, inputs, "
           "outputs, and scope.",
           {170, 142, 700, 24})
      .Add(kDefApproveId, ControlKind::Button, "&Approve", {16, 184, 130, 30}, kStyleTabStop)
      .Add(-6, ControlKind::Label,
           "Lock the refined description as the approved source brief. Only after approval does the Structure stage "
           "become active.",
           {170, 186, 700, 24})
      .Add(-7, ControlKind::Label, "Files", {16, 228, 60, 14})
      .Add(-8, ControlKind::Label, files, {16, 246, 620, 92})
      .Add(kDefStatusId, ControlKind::EditBox, "", {640, 228, 230, 104}, kStatusLineStyle);
  // The board's controls come from the same DefinitionBoard that handles their commands, so ids
  // and positions are set in one place.
  AddBoardBlockControls(spec, DefinitionBoard());
  spec.Add(kDefCloseId, ControlKind::Button, "&Close", {770, 346, 100, 24}, kStyleTabStop);
  spec.free_while_busy.push_back(kDefOpenRefinedId);  // it only shows the refined brief
  return spec;
}

DialogSpec StructureDialogSpec() {
  DialogSpec spec;
  spec.title = "Structure";
  spec.close_button_id = kStructCloseId;
  spec.width = 680;
  spec.height = 284;
  const char* captions[] = {"Edit &Features", "Edit Fl&ow", "Edit &Subsystems", "Edit Co&mmands",
                            "Edit &Languages"};
  int x = 16;
  // Each button is 110 wide and starts 120 after the one before, leaving a gap of 10. The fifth
  // starts at 16 + 4 * 120 = 496 and ends at 606, inside the width of 680; a sixth would end at
  // 726 and no longer fit.
  for (std::size_t i = 0; i < std::size(kStructureEditors); ++i, x += 120) {
    spec.Add(kStructureEditors[i].id, ControlKind::Button, captions[i], {x, 24, 110, 24}, kStyleTabStop);
  }
  // The second row ends at 528 + 136 = 664, the same right edge as the two text boxes below (16 +
  // 648). The label kStructBriefId has no size because it stores the brief's digest for the window
  // and is not meant to be seen.
  spec.Add(kStructRunAiId, ControlKind::Button, "&Run AI", {16, 62, 120, 24}, kStyleTabStop)
      .Add(kStructApproveId, ControlKind::Button, "&Approve", {144, 62, 120, 24}, kStyleTabStop)
      .Add(kStructEditExpectedRunsId, ControlKind::Button, "Expected R&uns", {272, 62, 120, 24}, kStyleTabStop)
      .Add(kStructAskRunsId, ControlKind::Button, "As&k for Runs", {400, 62, 120, 24}, kStyleTabStop)
      .Add(kStructEditHeldBackRunsId, ControlKind::Button, "&Held-Back Runs", {528, 62, 136, 24}, kStyleTabStop)
      .Add(kStructBriefId, ControlKind::Label, "", {0, 0, 0, 0})
      .Add(kStructRunsStandingId, ControlKind::EditBox, "", {16, 96, 648, 44}, kStatusLineStyle)
      .Add(kStructStatusId, ControlKind::EditBox, "", {16, 148, 648, 58}, kStatusLineStyle);
  // No dialog exists yet while the spec is built, so the block is made without one; only its ids
  // and layout matter here.
  AddBoardBlockControls(spec, StructureBoard());
  spec.Add(kStructCloseId, ControlKind::Button, "&Close", {564, 248, 100, 24}, kStyleTabStop);
  return spec;
}

int ShowDefinitionDialog() { return RunStageDialog(DefinitionDialogSpec(), DefinitionDialogCallback); }
int ShowStructureDialog() { return RunStageDialog(StructureDialogSpec(), StructureDialogCallback); }

void DefinitionDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  // The shared frame handling gets every message first, before the window's own reactions to
  // Opened and Command.
  StageDialogFrame(dialog, message);
  if (message.event == DialogEvent::Opened) OpenBoardBlock(dialog, DefinitionBoard(), kDefinitionIntro);
  if (message.event == DialogEvent::Command) OnDefinitionCommand(dialog, message);
}

void StructureDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  StageDialogFrame(dialog, message);
  if (message.event == DialogEvent::Opened) {
    // This sets the digest that later approvals are compared with. Left empty, the label would
    // differ from any non-empty digest and the first Approve would be refused as if the brief had
    // changed.
    dialog.SetText(kStructBriefId, ApprovedBriefDigest());
    dialog.Show(kStructBriefId, false);
    OpenBoardBlock(dialog, StructureBoard(&dialog), kStructureIntro);
  }
  // The command runs before the standing is written, so the line below reflects what the command
  // changed. Close ends the dialog in here, and the Ended test then keeps the window's controls
  // from being written to afterwards.
  if (message.event == DialogEvent::Command) OnStructureCommand(dialog, message);
  // The runs' standing as the project stands now: after each action, and once the window is in front again.
  if (!dialog.Ended() && (message.event == DialogEvent::Opened || message.event == DialogEvent::Command ||
                          message.event == DialogEvent::Activated)) {
    // Activated is included because the project may have changed while another window was in
    // front. Only this line is renewed then: the stored digest stays, so a changed brief is still
    // noticed at the next Approve.
    dialog.SetText(kStructRunsStandingId, ExpectedRunsStandingText());
  }
}

}  // namespace velmaris
