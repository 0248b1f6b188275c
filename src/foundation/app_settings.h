#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/fixed_text.h"

namespace velmaris {

/// The process-wide application settings, loaded from and saved to Config/Velmaris-App.cfg.
struct AppSettings {
  // [App]
  PathText ProjectsRoot;
  PathText ArtifactRoot;
  int32_t DefaultSplitThreshold = 1024;
  int32_t MaxSourceFileSizeKB = 60;
  int32_t BoardMaxRetryCycles = 2;
  int32_t MaxStubRounds = 0;
  int32_t ParallelEnabled = 1;
  FixedText<32> ParallelMergeMode{"StableOrder"};
  FixedText<32> PreferredProviderKey{"AGNES"};
  PathText ActiveProjectFolder;
  std::string RecentProjects;
  // [Window]
  int32_t MainLeft = 0;
  int32_t MainTop = 0;
  int32_t MainWidth = 0;
  int32_t MainHeight = 0;
  // [StageRouting]: provider key per stage
  FixedText<32> RouteDefinition{"AGNES"};
  FixedText<32> RouteStructure{"AGNES"};
  FixedText<32> RouteStubRefinement{"AGNES"};
  FixedText<32> RouteCoding{"AGNES"};
  FixedText<32> RouteInspector{"AGNES"};
  FixedText<32> RoutePresetAssist{"AGNES"};
  // [StageParallel]: queue width per stage, 1 to 4
  int32_t StageParallelDefinition = 1;
  int32_t StageParallelStructure = 1;
  int32_t StageParallelStubRefinement = 1;
  int32_t StageParallelForceDialog = 1;
  int32_t StageParallelCompletion = 1;
  int32_t StageParallelBoardReviews = 1;
  // [Speech]
  int32_t SpeechEnabled = 1;
  FixedText<256> SpeechApiKey;  // never written to the settings file
  FixedText<64> SpeechModel{"gpt-4o-mini-transcribe"};
  FixedText<32> SpeechLanguage;
  // [BMAD]
  int32_t BmadEnabled = 0;
  int32_t BmadTier = 1;
  // [Reliability]
  int32_t ReliabilityEnabled = 1;
  // [Sandbox] (the section is written only when a key differs from its default): generated programs run without
  // the sandbox, a risk the user accepts by setting it to 1.
  int32_t RunUnconfined = 0;
  // The limits of a generated program and the processes it starts, 0 for the default (in brackets): the memory it
  // writes in MB (4096), the size of any one file it writes in MB (1024), its processes and threads (512), its
  // processor time in seconds (600), what it writes in total in the folders it may write, in MB (1024); and of each
  // compile of generated code: the memory of each compiler process in MB (2048) and its time in seconds (300).
  int32_t MemoryLimitMB = 0;
  int32_t FileSizeLimitMB = 0;
  int32_t ProcessLimit = 0;
  int32_t CpuTimeLimitSeconds = 0;
  int32_t WriteLimitMB = 0;
  int32_t CompileMemoryLimitMB = 0;
  int32_t CompileTimeLimitSeconds = 0;
  // The size of any one file a compile of generated code writes, in MB (256): an object, the program.
  int32_t CompileOutputLimitMB = 0;
  // The host user and group id generated programs, their Wine sessions and compiles run as when velmaris runs as
  // root (never root itself); 0 for the default, an id no account has (platform/confinement/program_user.h).
  int32_t ProgramUserId = 0;
  // Not saved: the provider the settings dialog shows first.
  int32_t SettingsDialogProvider = 7;
};

/// The [Sandbox] limit keys, in the order of the platform's limit variables (memory, file size, processes, CPU time,
/// written in total, a compile's memory, time and output size).
inline constexpr int32_t AppSettings::*kSandboxLimitFields[] = {
    &AppSettings::MemoryLimitMB,       &AppSettings::FileSizeLimitMB, &AppSettings::ProcessLimit,
    &AppSettings::CpuTimeLimitSeconds, &AppSettings::WriteLimitMB,    &AppSettings::CompileMemoryLimitMB,
    &AppSettings::CompileTimeLimitSeconds, &AppSettings::CompileOutputLimitMB};
inline constexpr std::string_view kSandboxLimitKeys[] = {
    "MemoryLimitMB", "FileSizeLimitMB",      "ProcessLimit",           "CpuTimeLimitSeconds",
    "WriteLimitMB",  "CompileMemoryLimitMB", "CompileTimeLimitSeconds", "CompileOutputLimitMB"};

namespace detail {
/// The stage-routing slots: the key in [StageRouting], which upper-cased is also the stage word.
struct StageRouteSlot {
  std::string_view key;
  FixedText<32> AppSettings::*field;
};
inline constexpr StageRouteSlot kStageRouteSlots[] = {
    {"Definition", &AppSettings::RouteDefinition},         {"Structure", &AppSettings::RouteStructure},
    {"StubRefinement", &AppSettings::RouteStubRefinement}, {"Coding", &AppSettings::RouteCoding},
    {"Inspector", &AppSettings::RouteInspector},           {"PresetAssist", &AppSettings::RoutePresetAssist},
};
}  // namespace detail

/// The process-wide settings record.
AppSettings& CurrentSettings();

/// Application root + Config/Velmaris-App.cfg.
std::string AppConfigPath();

/// The folder new projects are created in: `ProjectsRoot` as an absolute path, a relative one taken from the
/// application root (as every project folder is, `ResolveAppPath`), a blank one replaced by its default.
std::string ProjectsRootFolder();

/// Sets every setting and the provider table to its default.
void ApplyDefaultSettings();

/// Loads the settings and the provider table, fills keys, repairs, and saves back what it repaired
/// (only in a run without command-line arguments). Always true.
bool LoadAppConfig();

/// Writes the whole settings file atomically; keys found in it move to the credential file first.
bool SaveAppConfig();

bool IsReliabilityEnabled();

/// True when the user allowed generated programs to run without the sandbox ([Sandbox] RunUnconfined=1).
bool AreUnconfinedRunsAllowed();

/// How many folders the recent-projects list keeps (as many as the dashboard's list shows).
inline constexpr int kRecentProjectsKept = 10;
/// Puts `folder` at the top of the in-memory `RecentProjects` ("|"-separated, most recent first): an earlier entry
/// of the same folder goes, the list ends at the first empty field and keeps kRecentProjectsKept folders.
void PutRecentProjectFirst(std::string_view folder);

/// Detection of the providers on a first start and the refresh of their model lists, through the detection services of
/// foundation/project_services.h. Always true.
bool FirstStartDetection(std::string& message);

/// The settings text with the ApiKey value of [Speech] and every [Provider.<KEY>] section emptied.
std::string BlankApiKeysInText(std::string_view text);

/// Records whether the process was started with command-line arguments (a command-line run never
/// saves the settings from LoadAppConfig). main() sets it before loading.
void SetStartedWithArguments(bool started);
/// True when the process was started with command-line arguments (command-line mode).
bool StartedWithArguments();

}  // namespace velmaris
