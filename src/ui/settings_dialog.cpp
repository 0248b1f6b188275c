/*
 * Runs the settings window: one dialog holding a fixed frame and the controls of all pages, of
 * which one page is visible at a time. A table gives each page its button and its load, store and
 * reset functions, and commands go through the page number kept in a shared state. Typed values
 * move from the controls into the current settings when a page is left, saved or closed, and from
 * there to disk on save. A copy of the last saved settings with its digest lets closing detect
 * changes and take them back.
 */
#include "ui/settings_dialog.h"

#include <array>
#include <string_view>

#include "foundation/app_settings.h"
#include "foundation/local_credentials.h"
#include "foundation/provider_table.h"
#include "foundation/settings_digest.h"
#include "foundation/text_helpers.h"
#include "foundation/window_helpers.h"
#include "platform/platform_services.h"
#include "ui/dialog_controls.h"
#include "ui/settings_pages.h"
#include "ui/speech_recorder.h"

namespace velmaris {
namespace {

constexpr ControlColors kBlueBar{{24, 54, 86}, {214, 230, 246}};
constexpr ControlColors kRootBox{{24, 54, 86}, {236, 244, 251}};
constexpr ControlColors kGeneralHeading{{24, 54, 86}, {247, 238, 204}};
constexpr ControlColors kPageLabels{{92, 70, 16}, {247, 238, 204}};
constexpr ControlColors kGeneralBlocks{{36, 66, 48}, {236, 248, 241}};
constexpr ControlColors kBottomBar{{24, 88, 58}, {219, 240, 228}};
constexpr ControlColors kUpperPresetPanel{{92, 70, 16}, {248, 240, 214}};
constexpr ControlColors kLowerPresetPanel{{24, 88, 58}, {223, 241, 231}};
constexpr ControlColors kSpeechStatus{{24, 88, 58}, {247, 238, 204}};

// Colors are assigned by control id, so a new control gets none from here until its id is added to
// a row.
const std::vector<ColorRow>& ColorTable() {
  static const std::vector<ColorRow> table{
      {kBlueBar, {3010, 3024, 3025, 1146}},
      {kRootBox, {1106}},
      {kGeneralHeading, {1117}},
      {kPageLabels, {3011, 3026, 3027, 3028, 3029, 3030, 3031, 3032, 1122, 1124, 1142, 1143, 1154, 3019, 3613, 3021,
                     1139, 1141, 1144, 1128, 1145, 1129, 1149, 1150, 1151, 1152, 1153, 1157, 3601, 3603, 3605, 3607,
                     3609, 3611, 3017, 1148, 1599, 1147, 1160, 3002, 3004, 3006}},
      {kGeneralBlocks, {1118, 1119, 1120, 1121}},
      {kBottomBar, {3012, 1111}},
      {kUpperPresetPanel, {3013, 1166, 1168, 1170, 1172, 1175, 1177, 1180, 1182, 1184, 1186}},
      {kLowerPresetPanel, {3014, 1188, 3022, 3023}},
      {kSpeechStatus, {3009}},
  };
  return table;
}

using PageAction = void (*)(DialogHost&);
using PageReset = std::string (*)(DialogHost&);

// What the frame needs to know about a page: load fills its controls from the settings, store
// takes them back, reset returns a message for the status line, and help is the text shown on
// arrival.
struct PageEntry {
  int button;
  PageAction load;
  PageAction store;
  PageReset reset;
  std::string_view help;
};

void LoadPresetPage(DialogHost& dialog) {
  FillPresetCombo(dialog);
  LoadPresetFields(dialog);
}

// The frame stores the preset page silently: its message is not shown.
void StorePresetPage(DialogHost& dialog) {
  std::string ignored;
  SavePresetFields(dialog, ignored);
}

// The position is the page number minus one and must match kPageBuilders. Other code tests numbers
// directly: 1 for General, 4 for Stub Defaults and 6 for Language Presets, so inserting or moving
// a row means changing those tests too.
constexpr std::array<PageEntry, kSettingsPageCount> kPages{{
    {1101, LoadGeneralPage, StoreGeneralPage, ResetGeneralPage,
     "General: choose where Velmaris creates target projects."},
    {1102, LoadProviderPage, StoreProviderPage, ResetProviderPage,
     "Providers: configure each backend, test safely, and refresh LM Studio models."},
    {1103, LoadRoutingPage, StoreRoutingPage, ResetRoutingPage,
     "Stage Routing: choose providers and safe parallel widths. Widths are clamped to 1..4; CLI providers stay "
     "sequential."},
    {1104, LoadStubDefaultsPage, StoreStubDefaultsPage, ResetStubDefaultsPage,
     "Stub Defaults: define the global split threshold."},
    {1105, LoadPathsPage, StorePathsPage, ResetPathsPage,
     "Paths / Artifacts: keep app-side artifacts organized outside target project roots."},
    {1158, LoadPresetPage, StorePresetPage, ResetPresetPage,
     "Language Presets: manage reusable compiler, command, and rule presets. 'Complete With AI' generates a "
     "proposal preview first."},
    {3000, LoadSpeechPage, StoreSpeechPage, ResetSpeechPage,
     "Speech / OpenAI: enter an OpenAI API key, then test to load transcription models from the server."},
    {3500, LoadBmadPage, StoreBmadPage, ResetBmadPage,
     "BMAD: enable BMAD-inspired prompt wrapping. Auto tier guesses from provider model size."},
}};

const PageEntry& CurrentPage() {
  int page = SettingsState().page;
  // A number outside the range falls back to the General page, which keeps the index below within
  // the array.
  if (page < 1 || page > kSettingsPageCount) page = 1;
  return kPages[static_cast<std::size_t>(page - 1)];
}

// The page number of a navigation button, 0 for any other id.
int PageOfButton(int id) {
  for (int page = 1; page <= kSettingsPageCount; ++page) {
    if (kPages[static_cast<std::size_t>(page - 1)].button == id) return page;
  }
  return 0;
}

// These controls are added outside the page loop of BuildSpec, so they belong to no page and stay
// visible through page switches. The ids of the navigation buttons must equal those in kPages, or
// a click finds no page.
void AddFrameControls(DialogSpec& spec) {
  const ControlKind label = ControlKind::Label;
  const ControlKind button = ControlKind::Button;
  spec.Add(3010, label, " ", {12, 12, 1156, 74})
      .Add(3011, label, " ", {12, 96, 1156, 570})
      .Add(3012, label, " ", {12, 676, 1156, 70})
      .Add(3024, label, "Velmaris Settings", {28, 24, 190, 18})
      .Add(3025, label,
           "Choose a section on the left. The blue bar keeps the target-project root available while you work.",
           {240, 24, 760, 18})
      .Add(1146, label, "Projects Root", {28, 58, 110, 16})
      .Add(kSettingsProjectsRootId, ControlKind::TextBox, "", {150, 54, 850, 22}, kStyleTabStop | kStyleBorder)
      .Add(kSettingsBrowseId, button, "&Browse...", {1014, 52, 130, 26}, kStyleTabStop)
      .Add(1101, button, "&General", {28, 114, 170, 30}, kStyleTabStop)
      .Add(3026, label, "Target-project root and shared defaults.", {28, 148, 170, 34})
      .Add(1102, button, "&Providers", {28, 188, 170, 30}, kStyleTabStop)
      .Add(3027, label, "Configure backends, models, keys, and tests.", {28, 222, 170, 38})
      .Add(1103, button, "Stage &Routing", {28, 268, 170, 30}, kStyleTabStop)
      .Add(3028, label, "Assign providers to workflow stages.", {28, 302, 170, 34})
      .Add(1104, button, "Stub &Defaults", {28, 342, 170, 30}, kStyleTabStop)
      .Add(3029, label, "Split thresholds for generated stub work.", {28, 376, 170, 34})
      .Add(1105, button, "P&aths / Artifacts", {28, 416, 170, 30}, kStyleTabStop)
      .Add(3030, label, "Keep Velmaris artifacts outside target roots.", {28, 450, 170, 34})
      .Add(1158, button, "&Language Presets", {28, 490, 170, 30}, kStyleTabStop)
      .Add(3031, label, "Compiler commands and reusable AI rules.", {28, 524, 170, 34})
      .Add(3000, button, "Speech / &OpenAI", {28, 564, 170, 30}, kStyleTabStop)
      .Add(3032, label, "OpenAI transcription settings and server models.", {28, 598, 170, 38})
      .Add(3500, button, "B&MAD Prompt", {28, 626, 170, 30}, kStyleTabStop)
      .Add(3501, label, "Prompt wrapping tiers.", {28, 660, 170, 14});
}

void AddBottomControls(DialogSpec& spec) {
  spec.Add(kSettingsStatusId, ControlKind::Label, "", {28, 690, 620, 42})
      .Add(kSettingsResetId, ControlKind::Button, "Re&set Page", {676, 704, 140, 28}, kStyleTabStop)
      .Add(kSettingsSaveId, ControlKind::Button, "Save Se&ttings", {830, 704, 140, 28}, kStyleTabStop)
      .Add(kSettingsCloseId, ControlKind::Button, "&Close", {984, 704, 140, 28}, kStyleTabStop);
}

using PageBuilder = void (*)(DialogSpec&);
// Same order as kPages. A mismatch would show one page's controls while another page's load and
// store run.
constexpr std::array<PageBuilder, kSettingsPageCount> kPageBuilders{
    AddGeneralPageControls, AddProviderPageControls, AddRoutingPageControls, AddStubDefaultsPageControls,
    AddPathsPageControls,   AddPresetPageControls,   AddSpeechPageControls,  AddBmadPageControls,
};

// Builds the dialog spec and notes which controls each page added.
DialogSpec BuildSpec(std::array<std::vector<int>, kSettingsPageCount>* page_controls) {
  DialogSpec spec;
  spec.title = "Velmaris Settings";
  spec.escape_closes = false;  // Escape must not drop the text typed here
  spec.width = kSettingsWidth;
  spec.height = kSettingsHeight;
  AddFrameControls(spec);
  for (std::size_t page = 0; page < kPageBuilders.size(); ++page) {
    // Marks where this page's controls begin. If the spec holds 30 controls before page 1 and 42
    // after it, the ids at positions 30 to 41 are noted for page 1.
    const std::size_t first = spec.controls.size();
    kPageBuilders[page](spec);
    if (page_controls == nullptr) continue;
    for (std::size_t i = first; i < spec.controls.size(); ++i) (*page_controls)[page].push_back(spec.controls[i].id);
  }
  // Added after the loop so that the status line and the Reset, Save and Close buttons are counted
  // to no page and are not hidden with one.
  AddBottomControls(spec);
  return spec;
}

void BrowseProjectsRoot(DialogHost& dialog) {
  std::string folder = Trim(dialog.Text(kSettingsProjectsRootId));
  // An empty box starts the picker at the application root. If the picker is cancelled, the box
  // keeps its text.
  if (folder.empty()) folder = AppRoot();
  if (!PickFolder(folder, &dialog)) return;
  // Changes only the box; the setting follows at the next store, which reads the General fields
  // whichever page is open.
  dialog.SetText(kSettingsProjectsRootId, folder);
  SetSettingsStatus(dialog, "Projects root selected.");
}

/// The settings and provider table as last saved (or as the dialog found them), so that Close can tell what the user
/// changed and Discard can put it back.
struct SavedSettings {
  AppSettings app;
  std::array<ProviderSettings, kProviderCount> providers;
  std::string digest;
};

SavedSettings& LastSaved() {
  static SavedSettings saved;
  return saved;
}

// Call after each successful save. Otherwise Close would ask about changes that are already on
// disk, and Discard would bring back older values.
void RememberSavedSettings() {
  LastSaved() = SavedSettings{CurrentSettings(), ProviderTable(), SettingsDigest()};
}

// The settings file, and the speech key (never written to that file) in the local credential file.
bool SaveSettings(DialogHost& dialog) {
  if (!SaveAndShowSettings(dialog)) {
    SetSettingsStatus(dialog, kSettingsNotSaved);
    return false;
  }
  RememberSavedSettings();
  std::string problem;
  // A credential problem is added to the message but does not make the save fail, since the
  // settings file has been written by then. The caller still gets true.
  SetSettingsStatus(dialog, KeepTypedCredentials(problem) ? std::string("Settings saved.") : "Settings saved. " + problem);
  return true;
}

/// A Stub Defaults page holding a text that is not a number is neither stored nor saved nor left: the status line
/// says which field (the store would otherwise put a default in its place without a word). True when refused.
bool RefusedPageProblem(DialogHost& dialog, int id) {
  // Only the page buttons and Save are held back. Reset Page passes, so a wrong number can always
  // be cleared that way, and Close handles the case itself.
  if (SettingsState().page != 4 || (PageOfButton(id) == 0 && id != kSettingsSaveId)) return false;
  const std::string problem = StubDefaultsPageProblem(dialog);
  if (problem.empty()) return false;
  SetSettingsStatus(dialog, problem);
  return true;
}

/// Close and the close box. What the open page holds counts as typed (the page switch would store it); a change
/// not saved yet is dropped only when the user says so, and Discard puts the saved settings back in place. The
/// Language Presets page keeps its own files and is not part of this.
void CloseSettings(DialogHost& dialog) {
  // Storing a text that is not a number would put a default in its place, so the page is left
  // unstored here and counted as unsaved instead.
  const bool numbersRefused = SettingsState().page == 4 && !StubDefaultsPageProblem(dialog).empty();
  if (!numbersRefused && SettingsState().page != 6) StoreCurrentSettingsPage(dialog);
  // Compared after the store above, so text just typed on the open page is part of the digest.
  const bool unsaved = numbersRefused || SettingsDigest() != LastSaved().digest;
  // Starts true when there is something to lose and is cleared once saving is chosen. With unsaved
  // changes, leaving without saving keeps it true and the old values return; saving makes it false
  // and the new ones stay.
  bool discarded = unsaved;
  if (!MayCloseWithInput(dialog, unsaved, "Velmaris Settings", "the settings", [&] {
        discarded = false;
        // The number check comes first, so a bad Stub Defaults field stops the save and its
        // message stays in the status line.
        return !RefusedPageProblem(dialog, kSettingsSaveId) && SaveSettings(dialog);
      })) {
    return;
  }
  if (discarded) {
    // Undoes the changes in memory only. The file needs nothing, because these are the values last
    // saved or found at opening.
    CurrentSettings() = LastSaved().app;
    ProviderTable() = LastSaved().providers;
  }
  // A speech test window still recording would write into a dialog that is gone: it is cancelled first.
  CancelRunningSpeechTest();
  dialog.EndDialog(0);
}

void OnOpened(DialogHost& dialog) {
  ApplySettingsColors(dialog);
  SettingsDialogState& state = SettingsState();
  // The state outlives the dialog, so the page is set back to the first one, while the provider
  // and preset chosen last time are kept if they are still usable.
  state.page = 1;
  if (!IsProviderIndex(state.provider)) state.provider = kProviderAgnes;
  if (Trim(state.preset_key).empty()) state.preset_key = "POWERBASIC";
  LoadGeneralPage(dialog);
  LoadStubDefaultsPage(dialog);
  LoadPathsPage(dialog);
  LoadRoutingPage(dialog);
  FillBmadTierList(dialog);
  ShowSettingsPage(dialog);
  // Comes last, so the snapshot describes the settings as they stand once the pages are loaded,
  // and Close compares against that.
  RememberSavedSettings();
}

void OnCommand(DialogHost& dialog, int id, ControlNotice notice) {
  // The preset page sees each notice first, whatever its kind; the rest of this function runs only
  // for what it does not claim.
  if (HandlePresetCommand(dialog, id, notice)) return;
  if (notice == ControlNotice::SelectionChanged) {
    HandleProviderCommand(dialog, id);  // a model picked on the Providers page
    return;
  }
  if (notice != ControlNotice::Clicked) return;
  // Must come before the page switch and the save below, both of which store the open page.
  if (RefusedPageProblem(dialog, id)) return;
  if (const int page = PageOfButton(id); page != 0) {
    // The store has to run while the state still names the old page; after the next line it would
    // read the controls of the new one.
    StoreCurrentSettingsPage(dialog);
    SettingsState().page = page;
    ShowSettingsPage(dialog);
    return;
  }
  // Buttons the provider page claims do not reach the switch, so an id handled there must not be
  // given a case below.
  if (HandleProviderCommand(dialog, id)) return;
  switch (id) {
    case kSettingsBrowseId:
      BrowseProjectsRoot(dialog);
      break;
    case 3008:
      TestSpeechFromSettings(dialog);
      break;
    case kSettingsResetId:
      ResetSettingsPage(dialog);
      break;
    case kSettingsSaveId:
      StoreCurrentSettingsPage(dialog);
      SaveSettings(dialog);
      break;
    case kSettingsCloseId:
      CloseSettings(dialog);
      break;
    default:
      break;
  }
}

// An empty function until SetModelTestDialog installs one; ShowModelTestDialogSeam checks for that
// before calling it.
ModelTestDialogFunction& ModelTestDialog() {
  static ModelTestDialogFunction show;
  return show;
}

}  // namespace

void SetSettingsStatus(DialogHost& dialog, std::string_view text) { dialog.SetText(kSettingsStatusId, text); }

// For a save made outside this dialog's own Save and Reset: it moves the comparison point, so
// Close does not ask about those values.
void NoteSettingsSaved() { RememberSavedSettings(); }

SettingsDialogState& SettingsState() {
  static SettingsDialogState state;
  return state;
}

int SettingsPageButton(int page) {
  return page >= 1 && page <= kSettingsPageCount ? kPages[static_cast<std::size_t>(page - 1)].button : 0;
}

const std::vector<int>& SettingsPageControls(int page) {
  // Built once by running all page builders and keeping only the ids. Both this table and the
  // empty list are static, so the returned reference stays valid, also for a page number out of
  // range.
  static const std::array<std::vector<int>, kSettingsPageCount> controls = [] {
    std::array<std::vector<int>, kSettingsPageCount> ids;
    BuildSpec(&ids);
    return ids;
  }();
  static const std::vector<int> none;
  return page >= 1 && page <= kSettingsPageCount ? controls[static_cast<std::size_t>(page - 1)] : none;
}

// Boxes left with the values from before the other window's save would be stored and written over its values at
// the next save.
bool SaveAndShowSettings(DialogHost& dialog) {
  const std::string before = SettingsDigest();
  if (!SaveAppConfig()) return false;
  // A digest that differs after saving means the save itself changed the settings in memory, so
  // the boxes are loaded again.
  if (SettingsDigest() != before) {
    LoadGeneralPage(dialog);
    // General is reloaded in any case because its projects root box is visible on each page; when
    // it is the open page, this avoids loading it twice.
    if (SettingsState().page != 1) CurrentPage().load(dialog);
  }
  return true;
}

DialogSpec SettingsDialogSpec() { return BuildSpec(nullptr); }

void ApplySettingsColors(DialogHost& dialog) { ApplyColorRows(&dialog, ColorTable()); }

void ShowSettingsPage(DialogHost& dialog) {
  // The projects root label and box sit in the frame and are shown whatever page is chosen.
  dialog.Show(1146, true);
  dialog.Show(kSettingsProjectsRootId, true);
  const int current = SettingsState().page;
  for (int page = 1; page <= kSettingsPageCount; ++page) {
    for (int id : SettingsPageControls(page)) dialog.Show(id, page == current);
  }
  // Hidden first and left to the page's load, which runs next and so has the last word on which of
  // them appear.
  for (int id : ProviderDependentControls()) dialog.Show(id, false);
  const PageEntry& entry = CurrentPage();
  entry.load(dialog);
  // Set after the load, so the help text replaces any status the load has written.
  SetSettingsStatus(dialog, entry.help);
}

void StoreCurrentSettingsPage(DialogHost& dialog) {
  // The General fields are stored from each page because the projects root box can be edited from
  // each page.
  StoreGeneralPage(dialog);
  CurrentPage().store(dialog);
}

// A reset is saved at once and does not wait for Save Settings, so Discard cannot bring the former
// values back. The page's own message is shown only after the save has succeeded.
void ResetSettingsPage(DialogHost& dialog) {
  std::string message = CurrentPage().reset(dialog);
  std::string problem;
  if (!SaveAndShowSettings(dialog)) {
    SetSettingsStatus(dialog, kSettingsNotSaved);
    return;
  }
  RememberSavedSettings();
  if (!KeepTypedCredentials(problem)) {
    // Joins the reset message and the credential problem; Trim removes the leading blank when the
    // page gave no message.
    SetSettingsStatus(dialog, Trim(message + " " + problem));
  } else if (!message.empty()) {
    SetSettingsStatus(dialog, message);
  }
}

void SettingsDialogCallback(DialogHost& dialog, const DialogMessage& message) {
  // The shared frame handling sees each message before this dialog acts on it.
  HandleDialogFrame(dialog, message);
  switch (message.event) {
    case DialogEvent::Opened:
      OnOpened(dialog);
      break;
    case DialogEvent::Command:
      OnCommand(dialog, message.id, message.notice);
      break;
    case DialogEvent::CloseRequest:
      CloseSettings(dialog);
      break;
    case DialogEvent::Destroyed:
      // Covers a dialog that goes away without passing through CloseSettings, so no speech test is
      // left writing to it.
      CancelRunningSpeechTest();
      break;
    default:
      break;
  }
}

int ShowSettingsDialog() {
  // Without platform services no window can be shown and the call returns at once. The result is 0
  // either way, so it says nothing about whether anything was saved.
  if (PlatformServices* services = CurrentPlatformServices()) {
    services->RunModal(SettingsDialogSpec(), SettingsDialogCallback, MainWindowHandle());
  }
  return 0;
}

void SetModelTestDialog(ModelTestDialogFunction show) { ModelTestDialog() = std::move(show); }

int ShowModelTestDialogSeam(int provider, bool& shown) {
  // A test may itself return 0, so callers must look at shown to tell that result from no dialog
  // being installed.
  shown = static_cast<bool>(ModelTestDialog());
  return shown ? ModelTestDialog()(provider) : 0;
}

}  // namespace velmaris
