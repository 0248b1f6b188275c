/*
 * Runs a round trip of the loaded settings inside a fixture folder and leaves output files there
 * that can be searched for leaked keys. Control starts in CliConfigFixtureRoundTrip, which checks
 * folder, input file, mode and model before it writes anything. It then saves the settings, and
 * WriteOutputs reads that saved file back, so the save has to come first. The keys put into the
 * markers come from the loaded provider table and settings, not from the input config, whose path
 * is checked but whose content is not read here.
 */
#include "app/config_fixture.h"

#include "boards/board_review.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kContract = "VELMARIS_CONFIG_FIXTURE_CONTRACT=1";

/// Upper case, "/" read as "\", trimmed.
std::string FoldedPath(std::string_view path) { return UpperText(ReplaceAll(Trim(path), "/", "\\")); }

// The search is case-sensitive, so callers pass a folded path and an upper-case part.
bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

/// The marker, and in NegativeLeak mode a second line with the key (which the writer redacts).
std::string Marker(std::string_view marker, bool leak, std::string_view key) {
  std::string text(marker);
  if (leak) text += kCrLf + std::string(key);
  return text;
}

// Everything lands under root. The three keys are spread over the log, prompt, result, board and
// report writers, so that in leak mode each of these paths is handed a real key value from the
// settings.
void WriteOutputs(const std::string& root, bool leak, const std::string& mode) {
  const std::string lmKey = Provider(kProviderLmStudio).ApiKey.str();
  const std::string deepSeekKey = Provider(kProviderDeepSeek).ApiKey.str();
  const std::string speechKey = CurrentSettings().SpeechApiKey.str();
  auto at = [&](std::string_view relative) { return JoinPath(root, relative); };

  std::string saved;
  ReadFileBytes(AppConfigPath(), saved);  // the bytes just saved, line ends and all
  WriteTextFile(at("Outputs/Velmaris-App.cfg"), BlankApiKeysInText(saved));
  // A file left by an earlier run is removed first, so the section goes to a path that starts out
  // empty and can be compared with the text written to provider_text.cfg.
  DeleteFileIfAny(at("Outputs/provider_append.cfg"));
  WriteProviderSection(at("Outputs/provider_append.cfg"), "Provider.LMSTUDIO", Provider(kProviderLmStudio));
  WriteTextFile(at("Outputs/provider_text.cfg"), ProviderSectionText("Provider.LMSTUDIO", Provider(kProviderLmStudio)));
  MakeFolderTree(at("Artifacts/Application"));
  AppendLogLine(at("Artifacts/Application/application.log"),
                Marker("VELMARIS_CONFIG_FIXTURE_APPLICATION_LOG", leak, lmKey));
  WriteRedactedPromptFile(at("Artifacts/Provider/provider_prompt.txt"),
                          Marker("VELMARIS_CONFIG_FIXTURE_PROMPT", leak, deepSeekKey));
  WriteRedactedResultFile(at("Artifacts/Provider/provider_result.txt"),
                          Marker("VELMARIS_CONFIG_FIXTURE_RESULT", leak, speechKey));
  WriteRedactedFile(at("Artifacts/Board/board_packet.md"),
                    Marker(std::string("# Fixture Board Packet") + kCrLf + "VELMARIS_CONFIG_FIXTURE_BOARD_PACKET", leak,
                           lmKey));
  WriteRedactedFile(at("Artifacts/Report/reliability_report.txt"),
                    Marker("VELMARIS_CONFIG_FIXTURE_REPORT", leak, speechKey));
  // These files get a bare key as their entire content, with no marker line around it, which tests
  // redaction without any surrounding text.
  if (leak) {
    WriteRedactedResultFile(at("Artifacts/Provider/raw.json"), lmKey);
    WriteRedactedResultFile(at("Artifacts/Provider/error.txt"), deepSeekKey);
    WriteRedactedFile(at("Artifacts/Board/expert_prompt.txt"), speechKey);
    WriteRedactedFile(at("Artifacts/Board/expert_result.txt"), lmKey);
  }
  // The mode is recorded in its folded form, so a run started with "NegativeLeak" leaves
  // "Mode=NEGATIVELEAK".
  WriteTextFile(at("Outputs/fixture_status.txt"), std::string(kContract) + kCrLf + "Model=" +
                                                      std::string(LockedLmStudioModelId) + kCrLf + "Mode=" + mode +
                                                      kCrLf);
}

}  // namespace

// An empty refusal text means the folder is accepted, so message is empty on success. The config
// path must contain both folded fragments:
// "/w/Build/Tests/ReliabilityConfig_7/Input/Velmaris-App.cfg" becomes
// "\W\BUILD\TESTS\RELIABILITYCONFIG_7\INPUT\VELMARIS-APP.CFG" and passes, while a relative path
// that begins with "Build/" lacks the leading separator and is refused.
bool CheckFixtureExecutableRoot(std::string_view executableFolder, std::string_view inputConfig,
                                std::string& message) {
  message = FixtureProducerFolderRefusal(executableFolder);
  if (!message.empty()) return false;
  const std::string config = FoldedPath(inputConfig);
  if (!Has(config, "\\BUILD\\TESTS\\RELIABILITYCONFIG_") || !Has(config, "\\INPUT\\VELMARIS-APP.CFG")) {
    message = "Fixture input config is outside the immutable owned input folder.";
    return false;
  }
  return true;
}

int CliConfigFixtureRoundTrip(const std::string& inputConfig, const std::string& modeText, std::string& details,
                              std::string& message) {
  details.clear();
  message.clear();
  const std::string root = ExecutableFolder();
  if (!CheckFixtureExecutableRoot(root, inputConfig, message)) return kCliPrecondition;
  if (!FileExists(inputConfig)) {
    message = "Immutable fixture input config is missing.";
    return kCliPrecondition;
  }
  // Case and outer blanks do not matter here. A wrong mode gives the bad-arguments code, while the
  // other refusals give the precondition code.
  const std::string mode = UpperTrim(modeText);
  if (mode != "CLEAN" && mode != "NEGATIVELEAK") {
    message = "Fixture mode must be Clean or NegativeLeak.";
    return kCliBadArgs;
  }
  // The comparison is exact apart from outer blanks, so a model name that differs only in case
  // stops the run before the settings are saved.
  if (Trim(Provider(kProviderLmStudio).ModelName.str()) != LockedLmStudioModelId) {
    message = "Loaded fixture config did not resolve to the exact locked LM Studio model.";
    return kCliPrecondition;
  }
  MakeFolderTree(JoinPath(root, "Outputs"));
  if (!SaveAppConfig()) {
    message = "SaveAppConfig failed in the isolated fixture.";
    return kCliPrecondition;
  }
  WriteOutputs(root, mode == "NEGATIVELEAK", mode);
  details = kContract;
  message = "Isolated configuration fixture producers completed.";
  return kCliOk;
}

}  // namespace velmaris
