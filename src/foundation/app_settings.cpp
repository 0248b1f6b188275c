#include "foundation/app_settings.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "foundation/internal_log.h"
#include "foundation/config_text.h"
#include "foundation/local_credentials.h"
#include "foundation/number_text.h"
#include "foundation/project_services.h"
#include "foundation/provider_table.h"
#include "foundation/settings_digest.h"
#include "foundation/text_digest.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/path_kind_words.h"

namespace velmaris {
namespace {

constexpr std::string_view kApiKey = "ApiKey";
constexpr std::string_view kSpeech = "Speech";

/// The built-in language presets are seeded by their owner, once it has installed its service.
void SeedBuiltInPresets() {
  if (ProjectServices().seedBuiltInPresets) ProjectServices().seedBuiltInPresets();
}

struct SettingsOwner {
  AppSettings settings;
  bool startedWithArguments = true;
  // The settings text as this process last loaded or saved it: what it believes the file says. A save writes the
  // values changed since then onto the file as it is now, so that another process's save in between is kept.
  std::string baseText;
};

SettingsOwner& Owner() {
  static SettingsOwner owner;
  return owner;
}

/// A [StageParallel] key and its settings field.
struct StageWidth {
  std::string_view key;
  int32_t AppSettings::*field;
};
constexpr StageWidth kStageWidths[] = {
    {"Definition", &AppSettings::StageParallelDefinition},   {"Structure", &AppSettings::StageParallelStructure},
    {"StubRefinement", &AppSettings::StageParallelStubRefinement},
    {"ForceDialog", &AppSettings::StageParallelForceDialog}, {"Completion", &AppSettings::StageParallelCompletion},
    {"BoardReviews", &AppSettings::StageParallelBoardReviews},
};

constexpr std::string_view kAgnesModelAliases[] = {"DEFAULT", "2.5", "AGNES-2.5-FLASH", "AGNES-FLASH-2.5",
                                                   "AGNES FLASH 2.5"};

/// Reads the settings file with the current field values as defaults.
class SettingsReader {
 public:
  explicit SettingsReader(std::string_view path) : file_(path) {}

  template <std::size_t Capacity>
  void Text(std::string_view section, std::string_view key, FixedText<Capacity>& field) const {
    field = file_.Read(section, key, field);
  }
  void Text(std::string_view section, std::string_view key, std::string& field) const {
    field = file_.Read(section, key, field);
  }
  void Number(std::string_view section, std::string_view key, int32_t& field) const {
    field = RoundedNumber(file_.Read(section, key, std::to_string(field)));
  }
  std::string Raw(std::string_view section, std::string_view key) const { return file_.Read(section, key, ""); }
  bool HasSection(std::string_view section) const { return file_.HasSection(section); }
  const IniSnapshot& File() const { return file_; }

 private:
  IniSnapshot file_;
};

class SettingsText {
 public:
  void Section(std::string_view name) {
    if (!text_.empty()) text_ += "\r\n";
    text_ += "[";
    text_ += name;
    text_ += "]\r\n";
  }
  void Line(std::string_view key, std::string_view value) { AddConfigLine(text_, key, value); }
  void Line(std::string_view key, int32_t value) { Line(key, std::to_string(value)); }
  void Append(std::string_view block) { text_ += block; }
  std::string& str() { return text_; }

 private:
  std::string text_;
};

std::string BuildSettingsText(const AppSettings& s) {
  SettingsText out;
  out.Section("App");
  out.Line("ProjectsRoot", s.ProjectsRoot);
  out.Line("ArtifactRoot", s.ArtifactRoot);
  out.Line("DefaultSplitThreshold", s.DefaultSplitThreshold);
  out.Line("MaxSourceFileSizeKB", s.MaxSourceFileSizeKB);
  out.Line("BoardMaxRetryCycles", s.BoardMaxRetryCycles);
  out.Line("MaxStubRounds", s.MaxStubRounds);
  out.Line("Parallel.Enabled", s.ParallelEnabled);
  out.Line("Parallel.MergeMode", s.ParallelMergeMode);
  out.Line("PreferredProviderKey", s.PreferredProviderKey);
  out.Line("ActiveProjectFolder", s.ActiveProjectFolder);
  out.Line("RecentProjects", s.RecentProjects);
  out.Section("Window");
  out.Line("MainLeft", s.MainLeft);
  out.Line("MainTop", s.MainTop);
  out.Line("MainWidth", s.MainWidth);
  out.Line("MainHeight", s.MainHeight);
  out.Section("StageRouting");
  for (const detail::StageRouteSlot& route : detail::kStageRouteSlots) out.Line(route.key, s.*route.field);
  out.Section("StageParallel");
  for (const StageWidth& width : kStageWidths) out.Line(width.key, s.*width.field);
  out.Section("Speech");
  out.Line("Enabled", s.SpeechEnabled);
  out.Line(kApiKey, "");
  out.Line("Model", s.SpeechModel);
  out.Line("Language", s.SpeechLanguage);
  out.Section("BMAD");
  out.Line("Enabled", s.BmadEnabled);
  out.Line("Tier", s.BmadTier);
  out.Section("Reliability");
  out.Line("Enabled", s.ReliabilityEnabled);
  bool sandboxChanged = s.RunUnconfined != 0 || s.ProgramUserId != 0;
  for (const auto field : kSandboxLimitFields) sandboxChanged = sandboxChanged || s.*field != 0;
  if (sandboxChanged) {
    out.Section("Sandbox");
    out.Line("RunUnconfined", s.RunUnconfined);
    for (size_t i = 0; i < std::size(kSandboxLimitFields); ++i) {
      out.Line(kSandboxLimitKeys[i], s.*kSandboxLimitFields[i]);
    }
    out.Line("ProgramUserId", s.ProgramUserId);
  }
  out.Append("\r\n");
  for (int index = 1; index <= kProviderCount; ++index) {
    out.Append(ProviderSectionText("Provider." + Provider(index).Key.str(), Provider(index)));
  }
  return std::move(out.str());
}

/// Sections that may hold an API key in the settings file.
std::vector<std::string> KeySections() {
  std::vector<std::string> sections{std::string(kSpeech)};
  for (int index = 1; index <= kProviderCount; ++index) sections.push_back("Provider." + ProviderKeyOf(index));
  return sections;
}

/// Keys that a user put into the settings file, by section.
std::vector<std::pair<std::string, std::string>> KeysInSettingsFile(const IniSnapshot& file) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const std::string& section : KeySections()) {
    std::string key = KeyAsRead(file.Read(section, kApiKey, ""));
    if (!key.empty()) keys.emplace_back(section, std::move(key));
  }
  return keys;
}

/// The user information of a URL ("user:password" before "@" in its authority), and its password part.
void AddUrlUserInfo(std::string_view url, std::vector<std::string>& secrets) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return;
  const std::string_view rest = url.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return;
  const std::string_view userInfo = authority.substr(0, at);
  secrets.emplace_back(userInfo);
  const std::size_t colon = userInfo.find(':');
  if (colon != std::string_view::npos && colon + 1 < userInfo.size()) secrets.emplace_back(userInfo.substr(colon + 1));
}

/// The secrets the process knows right now, for the log redaction.
std::vector<std::string> KnownSecrets() {
  std::vector<std::string> secrets;
  secrets.push_back(CurrentSettings().SpeechApiKey.str());
  for (int index = 1; index <= kProviderCount; ++index) {
    secrets.push_back(Provider(index).ApiKey.str());
    AddUrlUserInfo(Provider(index).PathOrUrl.str(), secrets);
  }
  return secrets;
}

std::string DefaultProjectsRoot() { return JoinPath(AppRoot(), "TargetProjects/Testing"); }

template <typename T>
bool Repair(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

bool ClampWidth(int32_t& width) {
  return width < 1 ? Repair(width, int32_t{1}) : (width > 4 ? Repair(width, int32_t{4}) : false);
}

void ReadProviders(const SettingsReader& read) {
  for (int index = 1; index <= kProviderCount; ++index) {
    ProviderSettings& p = Provider(index);
    const std::string section = "Provider." + p.Key.str();
    read.Number(section, "Enabled", p.Enabled);
    read.Text(section, "PathOrUrl", p.PathOrUrl);
    read.Text(section, "WorkingDir", p.WorkingDir);
    read.Text(section, "OutputDir", p.OutputDir);
    read.Text(section, kApiKey, p.ApiKey);
    p.ApiKey = KeyAsRead(p.ApiKey);
    read.Text(section, "ModelName", p.ModelName);
    read.Number(section, "AutoDetected", p.AutoDetected);
    read.Text(section, "LastStatus", p.LastStatus);
    read.Text(section, "LastMessage", p.LastMessage);
    read.Text(section, "LastTestStamp", p.LastTestStamp);
    read.Number(section, "MaxParallelReviews", p.MaxParallelReviews);
    p.MaxParallelTasks = p.MaxParallelReviews;
    read.Number(section, "MaxParallelTasks", p.MaxParallelTasks);
    read.Number(section, "TimeoutMinutes", p.TimeoutMinutes);
  }
}

/// Every value of the settings file into the in-memory settings, the current values as defaults.
void ReadSettingsValues(const SettingsReader& read) {
  AppSettings& s = CurrentSettings();
  read.Text("App", "ProjectsRoot", s.ProjectsRoot);
  read.Text("App", "ArtifactRoot", s.ArtifactRoot);
  read.Number("Window", "MainLeft", s.MainLeft);
  read.Number("Window", "MainTop", s.MainTop);
  read.Number("Window", "MainWidth", s.MainWidth);
  read.Number("Window", "MainHeight", s.MainHeight);
  if (s.MainWidth <= 0 || s.MainHeight <= 0) s.MainLeft = s.MainTop = s.MainWidth = s.MainHeight = 0;
  read.Number("App", "DefaultSplitThreshold", s.DefaultSplitThreshold);
  read.Number("App", "MaxSourceFileSizeKB", s.MaxSourceFileSizeKB);
  if (s.MaxSourceFileSizeKB <= 0) s.MaxSourceFileSizeKB = 60;
  read.Number("App", "BoardMaxRetryCycles", s.BoardMaxRetryCycles);
  read.Number("App", "MaxStubRounds", s.MaxStubRounds);
  read.Number("App", "Parallel.Enabled", s.ParallelEnabled);
  read.Text("App", "Parallel.MergeMode", s.ParallelMergeMode);
  read.Text("App", "PreferredProviderKey", s.PreferredProviderKey);
  read.Text("App", "ActiveProjectFolder", s.ActiveProjectFolder);
  read.Text("App", "RecentProjects", s.RecentProjects);
  read.Number(kSpeech, "Enabled", s.SpeechEnabled);
  read.Text(kSpeech, kApiKey, s.SpeechApiKey);
  s.SpeechApiKey = KeyAsRead(s.SpeechApiKey);
  read.Text(kSpeech, "Model", s.SpeechModel);
  read.Text(kSpeech, "Language", s.SpeechLanguage);
  read.Number("BMAD", "Enabled", s.BmadEnabled);
  read.Number("BMAD", "Tier", s.BmadTier);
  read.Number("Reliability", "Enabled", s.ReliabilityEnabled);
  read.Number("Sandbox", "RunUnconfined", s.RunUnconfined);
  for (size_t i = 0; i < std::size(kSandboxLimitFields); ++i) {
    read.Number("Sandbox", kSandboxLimitKeys[i], s.*kSandboxLimitFields[i]);
  }
  read.Number("Sandbox", "ProgramUserId", s.ProgramUserId);
  for (const StageWidth& width : kStageWidths) read.Number("StageParallel", width.key, s.*width.field);
  ReadProviders(read);
}

void RepairProviderWidths() {
  for (int index = 1; index <= kProviderCount; ++index) {
    ProviderSettings& p = Provider(index);
    if (p.MaxParallelReviews <= 0) p.MaxParallelReviews = 1;
    if (p.MaxParallelTasks <= 0) p.MaxParallelTasks = p.MaxParallelReviews;
    ClampWidth(p.MaxParallelTasks);
    if (p.IsCliAgent != 0) p.MaxParallelTasks = 1;
    p.MaxParallelReviews = p.MaxParallelTasks;
    if (p.TimeoutMinutes <= 0) p.TimeoutMinutes = 30;
    if ((index == kProviderKimi || index == kProviderLmStudio) && p.TimeoutMinutes < 30) p.TimeoutMinutes = 30;
  }
}

void RepairFolders() {
  AppSettings& s = CurrentSettings();
  const std::string exeFolder = ExecutableFolder();
  const std::string root = AppRoot();
  auto same = [](std::string_view value, std::string_view path) {
    return SameTextIgnoringCase(ToDiskPath(value), ToDiskPath(path));
  };
  if (same(s.ProjectsRoot, JoinPath(exeFolder, "TargetProjects")) || same(s.ProjectsRoot, JoinPath(root, "TargetProjects"))) {
    s.ProjectsRoot = DefaultProjectsRoot();
  }
  if (same(s.ArtifactRoot, JoinPath(exeFolder, "Build/Artifacts"))) s.ArtifactRoot = JoinPath(root, "Build/Artifacts");
  for (int index = 1; index <= kProviderCount; ++index) {
    ProviderSettings& p = Provider(index);
    const std::string runs = "Build/ProviderRuns/" + p.Key.str();
    if (TrimView(p.WorkingDir).empty() || same(p.WorkingDir, exeFolder)) p.WorkingDir = root;
    if (TrimView(p.OutputDir).empty() || same(p.OutputDir, JoinPath(exeFolder, runs))) p.OutputDir = JoinPath(root, runs);
  }
}

/// Settings files of the layout before Kestrune kept its endpoint in LM Studio's section.
bool MigrateKestrune(const SettingsReader& read) {
  ProviderSettings& lm = Provider(kProviderLmStudio);
  ProviderSettings& kestrune = Provider(kProviderKestrune);
  if (read.HasSection("Provider.KESTRUNE") || !SameTextIgnoringCase(lm.PathOrUrl, kKestruneDefaultUrl)) {
    return false;
  }
  CopyProviderSettings(kestrune, lm);
  const std::string root = AppRoot();
  kestrune.PathOrUrl = kKestruneDefaultUrl;
  kestrune.WorkingDir = root;
  kestrune.OutputDir = JoinPath(root, "Build/ProviderRuns/KESTRUNE");
  kestrune.ModelName = "Default";
  kestrune.DisplayName = ProviderDisplayName(kProviderKestrune);
  kestrune.Key = ProviderKeyOf(kProviderKestrune);
  kestrune.IsCliAgent = 0;
  lm.PathOrUrl = kLmStudioDefaultUrl;
  if (lm.ApiKey.empty()) lm.ApiKey = KeyAsRead(read.Raw("Provider.LMSTUDIO", kApiKey));
  if (lm.ApiKey.empty()) lm.ApiKey = KeyAsRead(EnvironmentValue("LMSTUDIO_API_KEY"));
  if (lm.LastStatus.empty()) lm.LastStatus = "Configured";
  return true;
}

bool RepairRoutes(const SettingsReader& read) {
  bool changed = false;
  for (const detail::StageRouteSlot& route : detail::kStageRouteSlots) {
    std::string key = read.Raw("StageRouting", route.key);
    if (TrimView(key).empty()) {
      key = "AGNES";
      changed = true;
    }
    CurrentSettings().*route.field = key;
  }
  return changed;
}

/// Detects every enabled command-line agent without a path; true when one was found (detection saved it).
bool DetectUnconfiguredAgents() {
  const ProjectLoadServices& services = ProjectServices();
  if (!services.detectProvider) return false;
  bool found = false;
  for (int index = 1; index <= kProviderCount; ++index) {
    const ProviderSettings& record = Provider(index);
    if (record.IsCliAgent == 0 || record.Enabled == 0 || !TrimView(record.PathOrUrl).empty()) continue;
    std::string message;
    found |= services.detectProvider(index, message);
  }
  return found;
}

bool RepairModelsAndAddresses() {
  bool changed = false;
  ProviderSettings& kestrune = Provider(kProviderKestrune);
  ProviderSettings& deepSeek = Provider(kProviderDeepSeek);
  ProviderSettings& agnes = Provider(kProviderAgnes);
  if (TrimView(kestrune.ModelName).empty()) changed |= Repair(kestrune.ModelName, FixedText<128>("Default"));
  if (TrimView(deepSeek.PathOrUrl).empty()) changed |= Repair(deepSeek.PathOrUrl, FixedText<512>(kDeepSeekApiBaseUrl));
  if (TrimView(agnes.PathOrUrl).empty()) changed |= Repair(agnes.PathOrUrl, FixedText<512>(kAgnesApiBaseUrl));
  const std::string model = UpperTrim(agnes.ModelName);
  bool alias = model.empty();
  for (std::string_view name : kAgnesModelAliases) alias |= model == name;
  // The default model is one of its own aliases: only a real change marks the settings.
  if (alias) changed |= Repair(agnes.ModelName, FixedText<128>(kAgnesDefaultModel));
  return changed;
}

/// The "Key=Value" lines of a settings text by section, in order.
struct SettingsLine {
  std::string section;
  std::string key;
  std::string value;
};
std::vector<SettingsLine> SettingsLines(std::string_view text) {
  std::vector<SettingsLine> lines;
  std::string section;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (section.empty() || equals == std::string::npos || equals == 0) continue;
    lines.push_back({section, line.substr(0, equals), line.substr(equals + 1)});
  }
  return lines;
}

/// Puts the values another process saved since this one's load or save into `text` (this process's settings):
/// every value this process did not change since then is taken from the file as it is now; the keys never are
/// (they leave the file). True when a value was taken.
bool MergeOtherSaves(const std::string& path, std::string& text) {
  const std::string& base = Owner().baseText;
  if (base.empty() || !FileExists(path)) return false;
  std::map<std::pair<std::string, std::string>, std::string> loaded;
  for (SettingsLine& line : SettingsLines(base)) loaded[{line.section, line.key}] = std::move(line.value);
  const IniSnapshot file(path);
  bool taken = false;
  for (const SettingsLine& line : SettingsLines(text)) {
    if (line.key == kApiKey || !file.HasKey(line.section, line.key)) continue;
    const auto at = loaded.find({line.section, line.key});
    if (at == loaded.end() || at->second != line.value) continue;  // changed here: this process's value stays
    const std::string now = file.Read(line.section, line.key, "");
    if (now == line.value) continue;
    text = IniReplaceKey(text, line.section, line.key, now);
    taken = true;
  }
  return taken;
}

/// The in-memory settings read back from the file just saved, keeping the keys (never in that file).
void ReadBackKeepingKeys(const std::string& path) {
  AppSettings& s = CurrentSettings();
  const FixedText<256> speechKey = s.SpeechApiKey;
  std::vector<FixedText<256>> keys;
  for (int index = 1; index <= kProviderCount; ++index) keys.push_back(Provider(index).ApiKey);
  const SettingsReader read(path);
  ReadSettingsValues(read);
  RepairRoutes(read);
  s.SpeechApiKey = speechKey;
  for (int index = 1; index <= kProviderCount; ++index) {
    Provider(index).ApiKey = keys[static_cast<std::size_t>(index - 1)];
  }
}

/// Why the settings file cannot be used, naming it and its kind, when something other than a regular file stands
/// at its path (a folder, a named pipe, a symbolic link); empty when it is a regular file or missing. The defaults
/// then serve the run, and nothing is saved over what stands there.
std::string UnusableSettingsFileMessage() {
  const std::string path = AppConfigPath();
  const std::string kind = PathKindWords(ToDiskPath(path));
  if (kind == "missing" || kind == "a regular file") return {};
  return "The settings file " + path + " is " + kind +
         ", not a regular file: Velmaris runs with its default settings and saves none. Replace it with a regular "
         "file or remove it.";
}

}  // namespace

AppSettings& CurrentSettings() { return Owner().settings; }

std::string AppConfigPath() { return JoinPath(AppRoot(), "Config/Velmaris-App.cfg"); }

std::string ProjectsRootFolder() {
  const std::string root = ResolveAppPath(CurrentSettings().ProjectsRoot.str());
  return root.empty() ? DefaultProjectsRoot() : root;
}

void SetStartedWithArguments(bool started) { Owner().startedWithArguments = started; }
bool StartedWithArguments() { return Owner().startedWithArguments; }

void ApplyDefaultSettings() {
  AppSettings defaults;
  const std::string root = AppRoot();
  defaults.ProjectsRoot = DefaultProjectsRoot();
  defaults.ArtifactRoot = JoinPath(root, "Build/Artifacts");
  Owner().settings = defaults;
  Owner().baseText.clear();
  ApplyDefaultProviderSettings();
  SetSecretListSource(KnownSecrets);
}

bool IsReliabilityEnabled() { return CurrentSettings().ReliabilityEnabled != 0; }

bool AreUnconfinedRunsAllowed() { return CurrentSettings().RunUnconfined != 0; }

bool FirstStartDetection(std::string& message) {
  message.clear();
  ApplyEnvironmentKeys();
  const ProjectLoadServices& services = ProjectServices();
  for (int index = 1; index <= kProviderCount; ++index) {
    std::string text;
    if (services.detectProvider) services.detectProvider(index, text);
    message += std::string(Provider(index).DisplayName) + ": " + text + "\r\n";
  }
  for (const int index : {kProviderLmStudio, kProviderDeepSeek, kProviderAgnes}) {
    if (index != kProviderLmStudio && TrimView(Provider(index).ApiKey).empty()) continue;
    std::string text;
    if (services.refreshModels) services.refreshModels(index, text);
  }
  AppendLogLine(AppLogPath(), "First-start system detection completed.");
  return true;
}

std::string BlankApiKeysInText(std::string_view text) {
  std::string result(text);
  for (const std::string& section : KeySections()) result = IniReplaceKey(result, section, kApiKey, "");
  return result;
}

void PutRecentProjectFirst(std::string_view folder) {
  const std::string first = Trim(folder);
  if (first.empty() || first.find('|') != std::string::npos) return;
  std::string& recent = CurrentSettings().RecentProjects;
  std::string list = first;
  int kept = 1;
  for (const std::string& entry : SplitFields(recent, '|')) {
    if (entry.empty() || kept >= kRecentProjectsKept) break;
    if (entry == first) continue;
    list += "|" + entry;
    ++kept;
  }
  recent = list;
}

std::string SettingsDigest() {
  std::string text = BuildSettingsText(CurrentSettings());
  for (const std::string& secret : KnownSecrets()) text += "\n" + secret;
  return Sha256Hex(text);
}

bool SaveAppConfig() {
  AppSettings& s = CurrentSettings();
  s.PreferredProviderKey = s.RouteDefinition;
  const std::string path = AppConfigPath();
  // Whatever stands there is the user's: an atomic write would put a new file in its place.
  if (const std::string unusable = UnusableSettingsFileMessage(); !unusable.empty()) {
    AppendLogLine(AppLogPath(), "Settings not saved. " + unusable);
    return false;
  }
  MakeFolderTree(ParentFolder(path));
  // Another process (a second window on the same application root) may save between this one's load and save.
  const FileLock lock(path + ".lock");
  std::string text = BuildSettingsText(s);
  const bool merged = MergeOtherSaves(path, text);
  // Keys a user typed into the settings file move to the credential file; when that fails they stay
  // where they were rather than being lost.
  const auto keys = KeysInSettingsFile(IniSnapshot(path));
  if (!keys.empty() && !StoreLocalCredentials(keys)) {
    for (const auto& [section, key] : keys) text = IniReplaceKey(text, section, kApiKey, key);
    AppendLogLine(AppLogPath(), "API keys typed into " + path + " stay there: they could not be moved to " +
                                    LocalCredentialPath() + ".");
  }
  if (!WritePrivateTextFileAtomic(path, text)) return false;
  if (merged) ReadBackKeepingKeys(path);
  Owner().baseText = BuildSettingsText(s);
  AppendLogLine(AppLogPath(), "Saved application configuration.");
  return true;
}

bool LoadAppConfig() {
  ApplyDefaultSettings();
  const std::string path = AppConfigPath();
  if (const std::string unusable = UnusableSettingsFileMessage(); !unusable.empty()) {
    // Not a first start: the defaults serve this run, and nothing is detected or saved over it.
    AppendLogLine(AppLogPath(), unusable);
    WriteToStandardError(unusable + "\n");
    LoadLocalCredentials();
    ApplyEnvironmentKeys();
    SeedBuiltInPresets();
    return true;
  }
  if (!FileExists(path)) {
    LoadLocalCredentials();
    std::string message;
    FirstStartDetection(message);
    SaveAppConfig();
    SeedBuiltInPresets();
    return true;
  }
  // The file may hold keys typed by hand: a mode loosened since it was written goes back to owner only.
  MakeFilePrivate(path);
  AppSettings& s = CurrentSettings();
  const SettingsReader read(path);
  ReadSettingsValues(read);

  ProviderSettings& lm = Provider(kProviderLmStudio);
  if (Trim(lm.ModelName) != LockedLmStudioModelId) {
    lm.LastStatus = "Model Mismatch";
    lm.LastMessage = "Configured LM Studio model does not match the required loaded instance.";
  }
  const std::string loadedText = BuildSettingsText(s);
  LoadLocalCredentials();
  ApplyEnvironmentKeys();

  bool changed = false;
  if (s.BoardMaxRetryCycles < 0) changed |= Repair(s.BoardMaxRetryCycles, int32_t{2});
  if (s.MaxStubRounds < 0) changed |= Repair(s.MaxStubRounds, int32_t{0});
  s.ReliabilityEnabled = s.ReliabilityEnabled != 0 ? 1 : 0;
  s.RunUnconfined = s.RunUnconfined != 0 ? 1 : 0;
  s.ParallelEnabled = s.ParallelEnabled != 0 ? 1 : 0;
  if (TrimView(s.ParallelMergeMode).empty()) changed |= Repair(s.ParallelMergeMode, FixedText<32>("StableOrder"));
  for (const StageWidth& width : kStageWidths) changed |= ClampWidth(s.*width.field);
  RepairProviderWidths();
  RepairFolders();
  changed |= MigrateKestrune(read);
  changed |= RepairRoutes(read);
  changed |= RepairModelsAndAddresses();
  // A successful detection saves the settings at once, so it runs only once everything the user chose (the
  // routes above all) has been read: the save then keeps those choices instead of the built-in defaults.
  changed |= DetectUnconfiguredAgents();

  // A key typed into the settings file leaves it at once, even in a command-line run.
  const bool keysInFile = !KeysInSettingsFile(read.File()).empty();
  // What was read (before the repairs, which a save is to write) is what the file says.
  Owner().baseText = loadedText;
  if ((changed && !Owner().startedWithArguments) || keysInFile) SaveAppConfig();
  SeedBuiltInPresets();
  return true;
}

}  // namespace velmaris
