/*
 * Reads the target-scope manifest, a text of [Section] headings and Key=Value lines, and answers
 * lookups, validation, provider routing and prompt text from it. Lookups go through
 * LoadTargetScopeManifest, which parses the active file into one process-wide cache and parses
 * again only when the active path changes. Numbered requirements and standard modules form one
 * list of rows, requirements first. AttachTargetManifest ties a manifest to the open project and
 * writes the copy that the prompt blocks quote. The cache has no lock, so it must not be used from
 * several threads at once.
 */
#include "definition/target_scope.h"

#include <vector>

#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

constexpr std::string_view kRequirementPrefix = "REQUIREMENT.";
constexpr std::string_view kModulePrefix = "MODULE";

/// One Key=Value line of the manifest, with its section and key upper-cased and trimmed.
struct ManifestEntry {
  std::string section;
  std::string key;
  // Kept as written after the first '=', so it can start with a blank: "Type = Unit" gives "
  // Unit". Code that compares values has to trim them.
  std::string value;
};

/// The parsed manifest of one path; the process keeps the last one.
struct ManifestCache {
  bool loaded = false;
  std::string path;
  std::vector<ManifestEntry> entries;
  std::vector<TargetRequirementRecord> requirements;  // index n - 1
  std::vector<FixedText<128>> modules;                // index n - 1
  // The highest number seen, not the number of sections: REQUIREMENT.1 and REQUIREMENT.3 give 3,
  // with a blank record for 2 that validation then reports as having no ID.
  int32_t requirementCount = 0;
  int32_t moduleCount = 0;
};

ManifestCache& Cache() {
  static ManifestCache cache;
  return cache;
}

/// The section or key number after `prefix`, or 0 when it is outside 1 to `limit`.
int NumberAfter(std::string_view text, std::size_t prefixLength, int limit) {
  // The range is tested on the double, before the cast, so a huge number cannot overflow the int.
  // The cast drops a fraction, so 7.5 gives 7 when the limit allows it.
  const double number = NumberValue(Trim(text.substr(prefixLength)));
  if (number < 1 || number > limit) return 0;
  return static_cast<int>(number);
}

// `key` is already in upper case. Other keys leave the record unchanged, and a key given twice in
// a section ends with its last value.
void StoreRequirementField(TargetRequirementRecord& record, std::string_view key, std::string_view value) {
  if (key == "ID") record.Id = value;
  else if (key == "TYPE") record.Type = value;
  else if (key == "DESCRIPTION") record.Description = value;
  else if (key == "CRITERION") record.Criterion = value;
  else if (key == "TESTLEVEL") record.TestLevel = value;
  else if (key == "GRAPHNODEIDS") record.GraphNodeIds = value;
  else if (key == "STUBIDS") record.StubIds = value;
}

// A heading sets the section for the lines after it. Numbered requirements and modules fill their
// own tables and are also kept as plain entries, so one pass serves both kinds of lookup.
void ParseManifestText(std::string_view text, ManifestCache& cache) {
  std::string section;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = UpperTrim(std::string_view(line).substr(1, line.size() - 2));
      continue;
    }
    // Only the first '=' separates: "LiveRun=run --max=3" has the key LIVERUN and the value "run
    // --max=3".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    ManifestEntry entry{section, UpperTrim(std::string_view(line).substr(0, equals)), line.substr(equals + 1)};
    if (section.rfind(kRequirementPrefix, 0) == 0) {
      const int n = NumberAfter(section, kRequirementPrefix.size(), kMaxTargetRequirements);
      if (n > 0) {
        if (static_cast<int>(cache.requirements.size()) < n) cache.requirements.resize(n);
        StoreRequirementField(cache.requirements[n - 1], entry.key, entry.value);
        if (n > cache.requirementCount) cache.requirementCount = n;
      }
    } else if (section == "STANDARDMODULES" && entry.key.rfind(kModulePrefix, 0) == 0) {
      const int n = NumberAfter(entry.key, kModulePrefix.size(), kMaxTargetModules);
      if (n > 0) {
        if (static_cast<int>(cache.modules.size()) < n) cache.modules.resize(n);
        cache.modules[n - 1] = entry.value;
        if (n > cache.moduleCount) cache.moduleCount = n;
      }
    }
    // Comes last because the move can empty the entry that the branches above still read.
    cache.entries.push_back(std::move(entry));
  }
}

const ManifestCache& LoadedManifest() {
  LoadTargetScopeManifest();
  return Cache();
}

// Pads the number for the ISO-MODULE ids: 7 becomes "0007" and then "007". Only the last three
// digits survive, so numbers must stay below 1000 to remain distinct.
std::string ThreeDigits(int n) {
  std::string digits = "000" + std::to_string(n);
  return digits.substr(digits.size() - 3);
}

/// A requirement row as stored, or synthesised for a standard module.
TargetRequirementRecord RequirementRow(const ManifestCache& cache, int32_t row) {
  if (row <= cache.requirementCount) {
    return row <= static_cast<int32_t>(cache.requirements.size()) ? cache.requirements[row - 1]
                                                                   : TargetRequirementRecord{};
  }
  // Rows above requirementCount stand for modules. With 5 requirements, row 7 gives k = 2, the
  // name in modules[1] and the id ISO-MODULE-002. Callers must pass a row between 1 and the total.
  const int k = row - cache.requirementCount;
  const std::string name = k <= static_cast<int>(cache.modules.size()) ? cache.modules[k - 1].str() : "";
  TargetRequirementRecord record;
  record.Id = "ISO-MODULE-" + ThreeDigits(k);
  record.Type = "Interface";
  record.Description = "Implement the ISO standard module " + name + ".";
  record.Criterion = "The generated definition and implementation of module " + name +
                     " compile, run, and pass its independent positive and negative module tests.";
  record.TestLevel = "E2E";
  // The graph and stub fields must not be blank, or RequirementRowFailure would refuse the
  // synthesised rows.
  record.GraphNodeIds = "S000003";
  record.StubIds = "S000003";
  return record;
}

bool IsBlank(std::string_view text) { return TrimView(text).empty(); }

// Compares whole parts, so "a/../b" is caught while a name such as "v1..2" is allowed.
bool HasParentPart(std::string_view path) {
  for (const std::string& part : SplitFields(ToDiskPath(path), '/')) {
    if (Trim(part) == "..") return true;
  }
  return false;
}

/// A relative path that stays below the folder it is joined to: not absolute, no drive, no home, no "..".
bool IsContainedRelativePath(std::string_view path) {
  // Judges the text alone and does not look at the disk, so the path need not exist yet.
  const std::string trimmed = Trim(path);
  if (trimmed.empty()) return false;
  if (trimmed.front() == '/' || trimmed.front() == '\\' || trimmed.front() == '~') return false;
  if (trimmed.size() >= 2 && trimmed[1] == ':') return false;
  return !HasParentPart(trimmed);
}

// A blank name passes, so a manifest without HostLanguage is not refused by this test.
bool IsBareName(std::string_view name) {
  const std::string trimmed = Trim(name);
  return trimmed.find_first_of("/\\") == std::string::npos && trimmed != "." && trimmed != "..";
}

/// One validation rule: a condition on the loaded manifest and its failure sentence.
struct ManifestRule {
  // A plain function pointer, so the rule lambdas cannot capture; they reach the manifest through
  // the shared cache.
  bool (*holds)();
  std::string_view failure;
};

bool NotBlank(std::string_view section, std::string_view key) {
  return !IsBlank(TargetManifestValue(section, key));
}
bool IsYes(std::string_view section, std::string_view key) { return UpperTrim(TargetManifestValue(section, key)) == "YES"; }
bool Positive(std::string_view section, std::string_view key) {
  return NumberValue(TargetManifestValueOrDefault(section, key, "0")) > 0;
}
// Blank passes here because kManifestRules has already refused a blank command by the time the
// path rules run.
bool ScriptInsideWorkspace(std::string_view key) {
  const std::string value = TargetManifestValue("Target", key);
  return IsBlank(value) || IsContainedRelativePath(value);
}

constexpr std::string_view kBuildScriptOutside =
    "Target-scope manifest build command must name a file inside the project workspace.";
constexpr std::string_view kTestScriptOutside =
    "Target-scope manifest test command must name a file inside the project workspace.";

// The order decides which sentence the user gets, since validation stops at the first failing
// rule. The file test stands first so that a missing manifest is reported as missing and not as
// one without a TargetId.
const ManifestRule kManifestRules[] = {
    {[] { return FileExists(ActiveTargetManifestPath()); }, "Target-scope manifest is missing."},
    {[] { return NotBlank("Target", "TargetId"); }, "Target-scope manifest has no TargetId."},
    {[] { return NotBlank("Target", "Standard"); }, "Target-scope manifest has no governing standard."},
    {[] { return NotBlank("Target", "RequiredModel"); }, "Target-scope manifest has no required model."},
    {[] { return NotBlank("Target", "RequiredProvider"); }, "Target-scope manifest has no required provider."},
    {[] { return NotBlank("Target", "RequiredBuildCommand"); },
     "Target-scope manifest has no required build command."},
    {[] { return NotBlank("Target", "RequiredTestCommand"); }, "Target-scope manifest has no required test command."},
    {[] { return NotBlank("Acceptance", "FreshTarget"); },
     "Target-scope manifest has no authoritative fresh target path."},
    {[] { return NotBlank("Acceptance", "OfflineRun"); }, "Target-scope manifest has no offline acceptance command."},
    {[] { return NotBlank("Acceptance", "LiveRun"); }, "Target-scope manifest has no live acceptance command."},
    {[] { return Positive("Acceptance", "OfflineMaxIterations"); },
     "Target-scope manifest has no finite offline iteration limit."},
    {[] { return Positive("Acceptance", "LiveMaxIterations"); },
     "Target-scope manifest has no finite live iteration limit."},
    {[] { return IsYes("Target", "NoExternalComponents"); }, "Target-scope manifest must forbid external components."},
    {[] { return IsYes("Target", "LiveProviderRequired"); },
     "Target-scope manifest must require the live provider path."},
    {[] { return IsYes("Target", "PublishOnlyWhenReady"); },
     "Target-scope manifest must require readiness before publication."},
    {[] { return TargetRequirementCount() > 0; }, "Target-scope manifest has no requirements."},
    {[] { return TargetModuleCount() > 0; }, "Target-scope manifest has no standard modules."},
    {[] { return NotBlank("Toolchain", "NoArtifactOnFailure"); },
     "Target-scope manifest omits the no-artifact failure gate."},
    {[] { return NotBlank("Toolchain", "NegativeCases"); }, "Target-scope manifest omits the negative test cases."},
    {[] { return NotBlank("Toolchain", "NoArtifactPatterns"); },
     "Target-scope manifest omits failed-build artifact patterns."},
    {[] { return NotBlank("Toolchain", "DeterminismArtifacts"); },
     "Target-scope manifest omits deterministic artifact coverage."},
    {[] { return NotBlank("Acceptance", "ResumeEvidence"); },
     "Target-scope manifest omits resumable evidence coverage."},
};

// Paths the manifest names are followed only inside the folder they belong to; these rules run after the
// requirement rows so that every other rule keeps its place.
const ManifestRule kManifestPathRules[] = {
    {[] { return ScriptInsideWorkspace("RequiredBuildCommand"); }, kBuildScriptOutside},
    {[] { return ScriptInsideWorkspace("RequiredTestCommand"); }, kTestScriptOutside},
    {[] { return IsContainedRelativePath(TargetManifestValue("Acceptance", "FreshTarget")); },
     "Target-scope manifest fresh target path must be relative to the application root without \"..\"."},
    {[] { return IsBareName(TargetManifestValue("Target", "HostLanguage")); },
     "Target-scope manifest host language must be a bare preset name."},
};

/// The first failing requirement-row rule, or empty.
std::string RequirementRowFailure() {
  const int32_t count = TargetRequirementCount();
  for (int32_t row = 1; row <= count; ++row) {
    const std::string id = TargetRequirementField(row, "Id");
    if (IsBlank(id)) return "Target-scope requirement " + std::to_string(row) + " has no ID.";
    if (IsBlank(TargetRequirementField(row, "Criterion"))) {
      return "Target-scope requirement " + id + " has no acceptance criterion.";
    }
    if (IsBlank(TargetRequirementField(row, "GraphNodeIds"))) {
      return "Target-scope requirement " + id + " has no graph mapping.";
    }
    if (IsBlank(TargetRequirementField(row, "StubIds"))) {
      return "Target-scope requirement " + id + " has no stub mapping.";
    }
  }
  return {};
}

// Reads the project's own copy rather than the active manifest, so prompts show the text that
// AttachTargetManifest stored.
std::string ProjectCopyText() { return ReadTextFile(TargetScopeManifestPath()); }

}  // namespace

std::string ResolveTargetSpecPath(std::string_view path) {
  const std::string trimmed = Trim(path);
  if (trimmed.empty()) return {};
  const std::string resolved = ResolveAppPath(ToDiskPath(trimmed));
  return FileExists(resolved) ? resolved : std::string();
}

// The project's spec path wins, but only while its file exists. The run's path comes next and is
// returned unchecked, so a wrong one leads to the "manifest is missing" failure instead of a
// silent fallback. The project's copy is last.
std::string ActiveTargetManifestPath() {
  const std::string projectSpec = CurrentProject().TargetSpecPath.str();
  if (!IsBlank(projectSpec) && FileExists(projectSpec)) return projectSpec;
  const std::string& runSpec = CurrentCliRun().TargetSpecPath;
  if (!IsBlank(runSpec)) return runSpec;
  return TargetScopeManifestPath();
}

// The path is the only cache key: a file edited in place is not read again until the path changes
// or ForgetTargetScopeManifest runs.
void LoadTargetScopeManifest() {
  const std::string path = ActiveTargetManifestPath();
  ManifestCache& cache = Cache();
  if (cache.loaded && cache.path == path) return;
  // Starts from an empty cache, since the parser only adds entries and raises counts; rows of the
  // previous manifest would otherwise remain.
  cache = ManifestCache{};
  cache.loaded = true;
  cache.path = path;
  ParseManifestText(path.empty() ? std::string() : ReadTextFile(path), cache);
}

// The first matching line wins when a key is repeated. The default applies only when the key is
// absent; "Key=" returns an empty string.
std::string TargetManifestValueOrDefault(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) {
  const std::string wantedSection = UpperTrim(section);
  const std::string wantedKey = UpperTrim(key);
  for (const ManifestEntry& entry : LoadedManifest().entries) {
    if (entry.section == wantedSection && entry.key == wantedKey) return entry.value;
  }
  return std::string(defaultValue);
}

std::string TargetManifestValue(std::string_view section, std::string_view key) {
  return TargetManifestValueOrDefault(section, key, "");
}

bool IsWorkflowOnlyFixture() {
  return UpperTrim(TargetManifestValue("Target", "OfflineFixtureCertification")) == "WORKFLOWONLY";
}

// Counts requirements and modules together: 4 requirements and 3 modules give 7 rows, of which 5
// to 7 are modules.
int32_t TargetRequirementCount() {
  const ManifestCache& cache = LoadedManifest();
  return cache.requirementCount + cache.moduleCount;
}

int32_t TargetModuleCount() { return LoadedManifest().moduleCount; }

// TargetRequirementCount loads the manifest as a side effect, which lets the next line use Cache()
// directly. A row out of range and an unknown field both give an empty string.
std::string TargetRequirementField(int32_t row, std::string_view field) {
  if (row < 1 || row > TargetRequirementCount()) return {};
  const TargetRequirementRecord record = RequirementRow(Cache(), row);
  const std::string name = UpperTrim(field);
  if (name == "ID") return record.Id;
  if (name == "TYPE") return record.Type;
  if (name == "DESCRIPTION") return record.Description;
  if (name == "CRITERION") return record.Criterion;
  if (name == "TESTLEVEL") return record.TestLevel;
  if (name == "GRAPHNODEIDS") return record.GraphNodeIds;
  if (name == "STUBIDS") return record.StubIds;
  return {};
}

// `message` is filled on success too, so only the return value tells the outcome.
bool ValidateTargetScopeManifest(std::string& message) {
  message.clear();
  LoadTargetScopeManifest();
  for (const ManifestRule& rule : kManifestRules) {
    if (!rule.holds()) {
      message = rule.failure;
      return false;
    }
  }
  message = RequirementRowFailure();
  if (!message.empty()) return false;
  for (const ManifestRule& rule : kManifestPathRules) {
    if (!rule.holds()) {
      message = rule.failure;
      return false;
    }
  }
  message = "Target-scope manifest validated: " + TargetManifestValue("Target", "TargetId") + " with " +
            std::to_string(TargetRequirementCount()) + " requirements.";
  return true;
}

// Checks before it changes anything: if one of the three stages is routed elsewhere, the lock is
// refused and the settings stay as they were. After success each route slot holds the upper-cased
// key, the form that the live preflight compares with.
bool ApplyTargetProviderLock(std::string& message) {
  const std::string provider = UpperTrim(TargetManifestValue("Target", "RequiredProvider"));
  if (provider.empty()) {
    message = "Target manifest has no required provider.";
    return false;
  }
  for (std::string_view stage : {"CODING", "INSPECTOR", "STUBREFINEMENT"}) {
    if (UpperTrim(StageProviderKey(stage)) != provider) {
      message = "Explicit CLI workflow provider override does not match the target manifest provider " + provider +
                ".";
      return false;
    }
  }
  AppSettings& settings = CurrentSettings();
  settings.PreferredProviderKey = provider;
  for (const detail::StageRouteSlot& slot : detail::kStageRouteSlots) settings.*(slot.field) = provider;
  message = "Target-scoped workflow provider lock applied to " + provider + ".";
  return true;
}

// If the copy cannot be written, both project fields are blanked, so the project does not claim a
// target whose text it lacks.
bool AttachTargetManifest(std::string_view specPath, std::string& message) {
  const std::string resolved = ResolveTargetSpecPath(specPath);
  if (resolved.empty()) {
    message = "Target-scope manifest path does not exist.";
    return false;
  }
  ProjectStateRecord& project = CurrentProject();
  // Must be set before the ID is read: ActiveTargetManifestPath prefers this path, so the next
  // lookup loads the manifest being attached.
  project.TargetSpecPath = resolved;
  project.TargetSpecId = TargetManifestValue("Target", "TargetId");
  const std::string copy = TargetScopeManifestPath();
  const std::string text = ReadTextFile(resolved);
  // The chain stops at the first failure. The trial write to ".candidate" comes before the real
  // one, so a folder that cannot be written to is noticed while an existing copy is still
  // untouched.
  const bool written = !copy.empty() && MakeFolderTree(ParentFolder(copy)) &&
                       WriteTextFileAtomic(copy + ".candidate", text) && WriteTextFileAtomic(copy, text);
  if (!written) {
    project.TargetSpecPath = "";
    project.TargetSpecId = "";
    message = "Could not persist the target-scope manifest into the project.";
    return false;
  }
  DeleteFileIfAny(copy + ".candidate");
  if (!SaveProjectState()) {
    message = "Could not persist target-scope project state.";
    return false;
  }
  message = "Attached target manifest " + project.TargetSpecId + ".";
  return true;
}

// Does not ask whether the project has a target, so that is for the caller to decide;
// TargetScopeCompletionBlock makes the test itself and returns an empty string without one.
std::string TargetScopePromptBlock() {
  return "Target scope is authoritative. Complete every requirement and standard module in this manifest.\r\n"
         "Do not reduce the scope to a subset, demo, placeholder, or compatibility dialect.\r\n"
         "Target manifest: " +
         TargetScopeManifestPath() + "\r\n\r\n" + ProjectCopyText();
}

std::string TargetScopeCompletionBlock() {
  if (!IsTargetScopedProject()) return {};
  return "## Target-scope manifest (authoritative; every item is mandatory)\r\n" + ProjectCopyText() +
         "\r\nCompletion rule: implement every mapped requirement in source and retain independent positive, "
         "negative, native, and deterministic evidence before reporting completion.\r\n";
}

// Keys other than RequiredBuildCommand get the test wording. An empty result comes with a sentence
// in `message`, and success leaves it empty.
std::string TargetScriptPath(std::string_view key, std::string& message) {
  message.clear();
  const bool build = UpperTrim(key) == "REQUIREDBUILDCOMMAND";
  const std::string value = Trim(TargetManifestValue("Target", key));
  if (value.empty()) {
    message = build ? "Target-scope manifest has no required build command."
                    : "Target-scope manifest has no required test command.";
    return {};
  }
  // Containment is tested before the join, so ProjectPath sees only relative values without "..".
  // An empty answer from it is reported in the same way.
  const std::string path = IsContainedRelativePath(value) ? ProjectPath(value) : std::string();
  if (path.empty()) message = build ? kBuildScriptOutside : kTestScriptOutside;
  return path;
}

namespace detail {
// Makes the next lookup parse again, which is needed when the manifest changes under the same
// path.
void ForgetTargetScopeManifest() { Cache() = ManifestCache{}; }
}  // namespace detail

}  // namespace velmaris
