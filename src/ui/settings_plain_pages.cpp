// Settings pages 1 General, 3 Stage Routing, 4 Stub Defaults and 5 Paths / Artifacts: plain values of the settings
// record, loaded from memory and stored back into it.

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/app_settings.h"
#include "foundation/number_text.h"
#include "foundation/provider_table.h"
#include "foundation/text_helpers.h"
#include "ui/dialog_controls.h"
#include "ui/settings_pages.h"

namespace velmaris {
namespace {

constexpr int kBoardRetryCyclesId = 3018;
constexpr int kSplitThresholdId = 1107;
constexpr int kMaxSourceSizeId = 1159;
constexpr int kArtifactRootId = 1108;

// One stage route: its label, its list and the settings field.
struct RouteRow {
  int label_id;
  std::string_view caption;
  int list_id;
  Rect label_rect;
  Rect list_rect;
  // A pointer to member lets one loop load, store and reset every route. The field holds a
  // provider key such as "AGNES", not the name the list shows.
  FixedText<32> AppSettings::*field;
};

// The routing page's create, load, store and reset loops all run over this table, so a new route
// needs just a row and a higher count. A count raised without a row leaves a zero-filled entry
// whose null member pointer those loops would dereference.
constexpr std::array<RouteRow, 6> kRouteRows{{
    {1149, "Definition", 1134, {232, 122, 160, 16}, {232, 142, 360, 140}, &AppSettings::RouteDefinition},
    {1150, "Structure", 1135, {232, 194, 160, 16}, {232, 214, 360, 140}, &AppSettings::RouteStructure},
    {1151, "Stub Refinement", 1136, {232, 266, 160, 16}, {232, 286, 360, 140}, &AppSettings::RouteStubRefinement},
    {1152, "Coding", 1137, {642, 122, 160, 16}, {642, 142, 360, 140}, &AppSettings::RouteCoding},
    {1153, "Inspector", 1138, {642, 194, 160, 16}, {642, 214, 360, 140}, &AppSettings::RouteInspector},
    {1157, "Preset Assist", 1156, {642, 266, 160, 16}, {642, 286, 360, 140}, &AppSettings::RoutePresetAssist},
}};

// One stage width: its label, its text box and the settings field.
struct WidthRow {
  int label_id;
  std::string_view caption;
  int box_id;
  Rect label_rect;
  Rect box_rect;
  // StoreRoutingPage keeps the value within 1 to 4; loading shows whatever the settings hold.
  int32_t AppSettings::*field;
};

// Works like the route table: the same rows create, fill, read and reset the width boxes.
constexpr std::array<WidthRow, 6> kWidthRows{{
    {3601, "Definition Width", 3602, {432, 358, 135, 16}, {572, 376, 54, 22}, &AppSettings::StageParallelDefinition},
    {3603, "Structure Width", 3604, {662, 358, 135, 16}, {802, 376, 54, 22}, &AppSettings::StageParallelStructure},
    {3605, "Stub Width", 3606, {432, 420, 135, 16}, {572, 438, 54, 22}, &AppSettings::StageParallelStubRefinement},
    {3607, "Force Width", 3608, {662, 420, 135, 16}, {802, 438, 54, 22}, &AppSettings::StageParallelForceDialog},
    {3609, "Completion Width", 3610, {432, 482, 135, 16}, {572, 500, 54, 22}, &AppSettings::StageParallelCompletion},
    {3611, "Board Width", 3612, {662, 482, 135, 16}, {802, 500, 54, 22}, &AppSettings::StageParallelBoardReviews},
}};

constexpr unsigned kBoxStyle = kStyleTabStop | kStyleBorder;

void SetNumber(DialogHost& dialog, int id, int value) { dialog.SetText(id, std::to_string(value)); }

}  // namespace

// Since a blank box and one holding "abc" both give 0, a caller cannot tell them from a typed 0
// and has to choose its own replacement for values that make no sense.
int SettingsNumber(const DialogHost& dialog, int id) { return RoundedNumber(dialog.Text(id)); }

// The four empty labels get their text from LoadGeneralPage, because it quotes settings that can
// change while the dialog is open.
void AddGeneralPageControls(DialogSpec& spec) {
  const ControlKind label = ControlKind::Label;
  spec.Add(1117, label, "General Setup", {240, 126, 760, 24})
      .Add(1118, label, "", {240, 178, 860, 58})
      .Add(1119, label, "", {240, 260, 860, 78})
      .Add(1120, label, "", {240, 362, 860, 58})
      .Add(1121, label, "", {240, 444, 860, 74});
}

// The lists start empty; LoadRoutingPage adds the providers and selects the current one.
void AddRoutingPageControls(DialogSpec& spec) {
  for (const RouteRow& row : kRouteRows) {
    spec.Add(row.label_id, ControlKind::Label, std::string(row.caption), row.label_rect)
        .Add(row.list_id, ControlKind::DropDownList, "", row.list_rect, kStyleTabStop | kStyleVerticalScrollBar);
  }
  spec.Add(3017, ControlKind::Label, "Board Max Retry Cycles", {232, 358, 190, 16})
      .Add(kBoardRetryCyclesId, ControlKind::TextBox, "", {232, 378, 90, 22}, kBoxStyle);
  for (const WidthRow& row : kWidthRows) {
    spec.Add(row.label_id, ControlKind::Label, std::string(row.caption), row.label_rect)
        .Add(row.box_id, ControlKind::TextBox, "", row.box_rect, kBoxStyle);
  }
}

// StubDefaultsPageProblem repeats both captions in its messages, so a caption changed here has to
// be changed there too.
void AddStubDefaultsPageControls(DialogSpec& spec) {
  spec.Add(1148, ControlKind::Label, "Default Split Threshold", {232, 122, 190, 16})
      .Add(kSplitThresholdId, ControlKind::TextBox, "", {232, 144, 140, 22}, kBoxStyle)
      .Add(1599, ControlKind::Label, "Max Source File Size (KB)", {432, 122, 210, 16})
      .Add(kMaxSourceSizeId, ControlKind::TextBox, "", {432, 144, 140, 22}, kBoxStyle);
}

void AddPathsPageControls(DialogSpec& spec) {
  spec.Add(1147, ControlKind::Label, "Artifact Root", {232, 122, 140, 16})
      .Add(kArtifactRootId, ControlKind::TextBox, "", {232, 144, 760, 22}, kBoxStyle);
}

// Also fills the projects root box, which belongs to the frame and not to this page. The summaries
// are built from the settings in memory, so they show edits of other pages once those have been
// stored.
void LoadGeneralPage(DialogHost& dialog) {
  const AppSettings& settings = CurrentSettings();
  dialog.SetText(kSettingsProjectsRootId, settings.ProjectsRoot.str());
  dialog.SetText(1117, "General Setup");
  dialog.SetText(1118,
                 "Target projects\nNew Velmaris projects are created under the Projects Root shown in the blue bar.");
  dialog.SetText(1119, "Provider routing\nDefinition: " + settings.RouteDefinition + "    Structure: " +
                           settings.RouteStructure + "\nCoding: " + settings.RouteCoding +
                           "    Inspector: " + settings.RouteInspector);
  dialog.SetText(1120, "Stub defaults\nSplit threshold: " + std::to_string(settings.DefaultSplitThreshold) +
                           "    Max source file size: " + std::to_string(settings.MaxSourceFileSizeKB) + " KB");
  dialog.SetText(1121, "Before starting a task\nOpen Providers to check API keys, models, and local CLI paths.");
}

// The root is the page's one input; its labels are derived text and are not read back.
void StoreGeneralPage(DialogHost& dialog) { CurrentSettings().ProjectsRoot = dialog.Text(kSettingsProjectsRootId); }

void LoadRoutingPage(DialogHost& dialog) {
  const AppSettings& settings = CurrentSettings();
  for (const RouteRow& row : kRouteRows) {
    // The page can be loaded many times, so the list is emptied first; otherwise each load would
    // add the providers again.
    dialog.ClearItems(row.list_id);
    for (int index = 1; index <= kProviderCount; ++index) dialog.AddItem(row.list_id, ProviderDisplayName(index));
    const int chosen = ProviderIndexByKey((settings.*row.field).str());
    // Provider numbers start at 1 and list positions at 0, so provider 3 is selected at position
    // 2. A key that matches no provider selects nothing.
    dialog.SetSelectedIndex(row.list_id, IsProviderIndex(chosen) ? chosen - 1 : -1);
  }
  SetNumber(dialog, kBoardRetryCyclesId, settings.BoardMaxRetryCycles);
  for (const WidthRow& row : kWidthRows) SetNumber(dialog, row.box_id, settings.*row.field);
}

void StoreRoutingPage(DialogHost& dialog) {
  AppSettings& settings = CurrentSettings();
  for (const RouteRow& row : kRouteRows) {
    // The way back goes through the displayed name, so ProviderIndexByName has to recognise what
    // ProviderDisplayName put into the list.
    const int chosen = ProviderIndexByName(ComboSelectedText(&dialog, row.list_id));
    // A text that names no provider leaves the stored route as it was instead of blanking it.
    if (IsProviderIndex(chosen)) settings.*row.field = ProviderKeyOf(chosen);
  }
  const int retries = SettingsNumber(dialog, kBoardRetryCyclesId);
  // Blank, zero and negative input become 2, the value the reset uses too. There is no upper
  // limit: 50 stays 50.
  settings.BoardMaxRetryCycles = retries <= 0 ? 2 : retries;
  // Out-of-range widths are pulled to the nearest end: blank or 0 becomes 1, 3 stays 3 and 9
  // becomes 4. The box keeps the typed text until the page is loaded again.
  for (const WidthRow& row : kWidthRows) settings.*row.field = std::clamp(SettingsNumber(dialog, row.box_id), 1, 4);
}

void LoadStubDefaultsPage(DialogHost& dialog) {
  SetNumber(dialog, kSplitThresholdId, CurrentSettings().DefaultSplitThreshold);
  SetNumber(dialog, kMaxSourceSizeId, CurrentSettings().MaxSourceFileSizeKB);
}

// Looks at the raw text because SettingsNumber would hide the mistake: "abc" would read as 0 and
// be stored as the default. Only the form is checked, so "-5" passes here and
// StoreStubDefaultsPage replaces it. The first bad box is the one reported.
std::string StubDefaultsPageProblem(const DialogHost& dialog) {
  const std::pair<int, const char*> boxes[] = {{kSplitThresholdId, "Default Split Threshold"},
                                               {kMaxSourceSizeId, "Max Source File Size (KB)"}};
  for (const auto& [id, name] : boxes) {
    const std::string text = Trim(dialog.Text(id));
    // One leading sign is allowed and skipped, so for "-20" the digit check starts at position 1.
    const std::size_t digits = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    // The size test rejects an empty box and a lone sign, which have no digit after the skipped
    // part; "12 KB" fails at its space.
    const bool whole = text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
    if (!whole) return std::string(name) + " must be a whole number: \"" + text + "\". Nothing was stored.";
  }
  return {};
}

// Does not validate by itself: text that is not a number silently ends as a default, so
// StubDefaultsPageProblem has to be asked beforehand.
void StoreStubDefaultsPage(DialogHost& dialog) {
  const int threshold = SettingsNumber(dialog, kSplitThresholdId);
  const int max_size = SettingsNumber(dialog, kMaxSourceSizeId);
  // The fallbacks 1024 and 60 are the same values ResetStubDefaultsPage sets; keep the two places
  // in step.
  CurrentSettings().DefaultSplitThreshold = threshold <= 0 ? 1024 : threshold;
  CurrentSettings().MaxSourceFileSizeKB = max_size <= 0 ? 60 : max_size;
}

void LoadPathsPage(DialogHost& dialog) { dialog.SetText(kArtifactRootId, CurrentSettings().ArtifactRoot.str()); }

void StorePathsPage(DialogHost& dialog) { CurrentSettings().ArtifactRoot = dialog.Text(kArtifactRootId); }

// As in the other resets here, memory is set first and the page loaded after it. Without the
// reload the boxes would keep the old text, and the next store would bring the old values back.
std::string ResetGeneralPage(DialogHost& dialog) {
  CurrentSettings().ProjectsRoot = JoinPath(AppRoot(), "TargetProjects/Testing");
  LoadGeneralPage(dialog);
  return "General page reset to defaults.";
}

std::string ResetRoutingPage(DialogHost& dialog) {
  AppSettings& settings = CurrentSettings();
  // This must be a key ProviderIndexByKey knows, or the lists would come up without a selection
  // after the reset.
  for (const RouteRow& row : kRouteRows) settings.*row.field = "AGNES";
  settings.BoardMaxRetryCycles = 2;
  // 1 is the lower end of the range StoreRoutingPage allows, so storing the page right after a
  // reset changes nothing.
  for (const WidthRow& row : kWidthRows) settings.*row.field = 1;
  LoadRoutingPage(dialog);
  return "Stage Routing reset to Agnes defaults.";
}

std::string ResetStubDefaultsPage(DialogHost& dialog) {
  CurrentSettings().DefaultSplitThreshold = 1024;
  CurrentSettings().MaxSourceFileSizeKB = 60;
  LoadStubDefaultsPage(dialog);
  return "Stub Defaults reset.";
}

std::string ResetPathsPage(DialogHost& dialog) {
  // Built from the application's folder at the moment of the reset, so the stored path follows
  // where the program is located.
  CurrentSettings().ArtifactRoot = JoinPath(AppRoot(), "Build/Artifacts");
  LoadPathsPage(dialog);
  return "Paths / Artifacts reset.";
}

}  // namespace velmaris
