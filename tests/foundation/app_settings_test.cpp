#include "foundation/app_settings.h"

#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/internal_log.h"
#include "foundation/local_credentials.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "platform/path_kind_words.h"
#include "support/file_mode.h"
#include "support/settings_sandbox.h"

namespace velmaris {
namespace {


/// Inode and change time: an atomic rewrite always gives the file a new inode.
FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  EXPECT_TRUE(GetFileStamp(path, stamp)) << path;
  return stamp;
}

bool EveryApiKeyLineIsEmpty(const std::string& text) {
  for (std::size_t at = text.find("ApiKey="); at != std::string::npos; at = text.find("ApiKey=", at + 1)) {
    if (text.compare(at + 7, 2, "\r\n") != 0) return false;
  }
  return true;
}

TEST(AppSettingsTest, FirstStartWritesTheWholeFile) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  const std::string root = sandbox.folder.path();
  const std::string text = sandbox.folder.Read("Config/Velmaris-App.cfg");
  const std::string expectedStart =
      "[App]\r\nProjectsRoot=" + root + "/TargetProjects/Testing\r\nArtifactRoot=" + root +
      "/Build/Artifacts\r\nDefaultSplitThreshold=1024\r\nMaxSourceFileSizeKB=60\r\nBoardMaxRetryCycles=2\r\n"
      "MaxStubRounds=0\r\nParallel.Enabled=1\r\nParallel.MergeMode=StableOrder\r\nPreferredProviderKey=AGNES\r\n"
      "ActiveProjectFolder=\r\nRecentProjects=\r\n\r\n"
      "[Window]\r\nMainLeft=0\r\nMainTop=0\r\nMainWidth=0\r\nMainHeight=0\r\n\r\n"
      "[StageRouting]\r\nDefinition=AGNES\r\nStructure=AGNES\r\nStubRefinement=AGNES\r\nCoding=AGNES\r\n"
      "Inspector=AGNES\r\nPresetAssist=AGNES\r\n\r\n"
      "[StageParallel]\r\nDefinition=1\r\nStructure=1\r\nStubRefinement=1\r\nForceDialog=1\r\nCompletion=1\r\n"
      "BoardReviews=1\r\n\r\n"
      "[Speech]\r\nEnabled=1\r\nApiKey=\r\nModel=gpt-4o-mini-transcribe\r\nLanguage=\r\n\r\n"
      "[BMAD]\r\nEnabled=0\r\nTier=1\r\n\r\n[Reliability]\r\nEnabled=1\r\n\r\n";
  ASSERT_GE(text.size(), expectedStart.size());
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  std::string providers;
  for (int index = 1; index <= kProviderCount; ++index) {
    providers += ProviderSectionText("Provider." + ProviderKeyOf(index), Provider(index));
  }
  EXPECT_EQ(text.substr(expectedStart.size()), providers);
  EXPECT_EQ(FileMode(sandbox.ConfigFile()), 0600u);
}

TEST(AppSettingsTest, TwoSavesAreByteIdenticalWithoutKeys) {
  SettingsSandbox sandbox;
  sandbox.SetEnv("DEEPSEEK_API_KEY", "sk-deep-environment");
  sandbox.SetEnv("OPENAI_API_KEY", "sk-speech-environment");
  ASSERT_TRUE(LoadAppConfig());
  Provider(kProviderAgnes).ApiKey = "sk-agnes-memory";
  CurrentSettings().MainWidth = 800;
  CurrentSettings().RecentProjects = "/a|/b";
  ASSERT_TRUE(SaveAppConfig());
  const std::string first = sandbox.folder.Read("Config/Velmaris-App.cfg");
  ASSERT_TRUE(SaveAppConfig());
  EXPECT_EQ(sandbox.folder.Read("Config/Velmaris-App.cfg"), first);
  EXPECT_TRUE(EveryApiKeyLineIsEmpty(first));
  EXPECT_EQ(first.find("sk-"), std::string::npos);
  EXPECT_NE(first.find("RecentProjects=/a|/b\r\n"), std::string::npos);
  EXPECT_EQ(FileMode(sandbox.ConfigFile()), 0600u);
}

// Two windows on one application root: a save writes what this process changed since it loaded the file onto the
// file as it is now, so the other's save in between is kept (and this process then holds those values too). A value
// both changed is this process's; the keys stay out of the file and in memory.
TEST(AppSettingsTest, ASaveKeepsWhatAnotherProcessSavedSinceTheLoad) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  std::string other = sandbox.folder.Read("Config/Velmaris-App.cfg");
  other = IniReplaceKey(other, "StageRouting", "Coding", "DEEPSEEK");
  other = IniReplaceKey(other, "App", "MaxStubRounds", "7");
  other = IniReplaceKey(other, "BMAD", "Tier", "3");
  ASSERT_TRUE(WriteTextFileAtomic(sandbox.ConfigFile(), other));

  CurrentSettings().RouteDefinition = "KIMI";
  CurrentSettings().BmadTier = 2;
  CurrentSettings().SpeechApiKey = "sk-speech-memory";
  Provider(kProviderDeepSeek).ApiKey = "sk-deep-memory";
  ASSERT_TRUE(SaveAppConfig());

  const std::string path = sandbox.ConfigFile();
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } expected[] = {
      {"StageRouting", "Coding", "DEEPSEEK"}, {"App", "MaxStubRounds", "7"}, {"StageRouting", "Definition", "KIMI"},
      {"App", "PreferredProviderKey", "KIMI"}, {"BMAD", "Tier", "2"},
  };
  for (const auto& e : expected) EXPECT_EQ(IniRead(path, e.section, e.key, "?"), e.value) << e.section << " " << e.key;
  EXPECT_TRUE(EveryApiKeyLineIsEmpty(sandbox.folder.Read("Config/Velmaris-App.cfg")));
  EXPECT_EQ(CurrentSettings().RouteCoding.str(), "DEEPSEEK");
  EXPECT_EQ(CurrentSettings().MaxStubRounds, 7);
  EXPECT_EQ(CurrentSettings().BmadTier, 2);
  EXPECT_EQ(CurrentSettings().SpeechApiKey.str(), "sk-speech-memory");
  EXPECT_EQ(Provider(kProviderDeepSeek).ApiKey.str(), "sk-deep-memory");

  // Nothing saved elsewhere since: the next save writes this process's settings as they are.
  CurrentSettings().MaxStubRounds = 9;
  ASSERT_TRUE(SaveAppConfig());
  EXPECT_EQ(IniRead(path, "App", "MaxStubRounds", "?"), "9");
  EXPECT_EQ(IniRead(path, "StageRouting", "Coding", "?"), "DEEPSEEK");
}

TEST(AppSettingsTest, ModesLoosenedByHandGoBackToOwnerOnly) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  ASSERT_TRUE(StoreLocalCredentials({{"Provider.DEEPSEEK", "sk-deep-typed"}}));
  for (const unsigned loose : {0644u, 0666u, 0640u}) {
    ASSERT_EQ(::chmod(sandbox.ConfigFile().c_str(), loose), 0);
    ASSERT_EQ(::chmod(sandbox.CredentialFile().c_str(), loose), 0);
    // A run that only reads them (a command-line run saves nothing) still takes the loose bits off.
    ApplyDefaultSettings();
    ASSERT_TRUE(LoadAppConfig());
    EXPECT_EQ(FileMode(sandbox.ConfigFile()), 0600u) << std::oct << loose;
    EXPECT_EQ(FileMode(sandbox.CredentialFile()), 0600u) << std::oct << loose;
    EXPECT_EQ(Provider(kProviderDeepSeek).ApiKey, "sk-deep-typed");
  }
}

TEST(AppSettingsTest, KeysInTheSettingsFileMoveToTheCredentialFile) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  std::string text = sandbox.folder.Read("Config/Velmaris-App.cfg");
  text = IniReplaceKey(text, "Provider.DEEPSEEK", "ApiKey", "sk-deep-typed");
  text = IniReplaceKey(text, "Speech", "ApiKey", "sk-speech-typed");
  sandbox.folder.Write("Config/Velmaris-App.cfg", text);

  // A command-line run: it saves only because keys stood in the file.
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(Provider(kProviderDeepSeek).ApiKey, "sk-deep-typed");
  EXPECT_EQ(CurrentSettings().SpeechApiKey, "sk-speech-typed");
  const std::string saved = sandbox.folder.Read("Config/Velmaris-App.cfg");
  EXPECT_TRUE(EveryApiKeyLineIsEmpty(saved));
  EXPECT_EQ(saved, BlankApiKeysInText(text));

  const std::string credentials = sandbox.folder.Read("Config/Velmaris-Secrets.local.cfg");
  EXPECT_EQ(credentials.find("sk-"), std::string::npos);
  EXPECT_EQ(FileMode(sandbox.CredentialFile()), 0600u);

  ApplyDefaultSettings();
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(Provider(kProviderDeepSeek).ApiKey, "sk-deep-typed");
  EXPECT_EQ(CurrentSettings().SpeechApiKey, "sk-speech-typed");

  // Another user (another key folder) reads the same files and gets no key.
  ScopedEnvironment otherUser("XDG_CONFIG_HOME", sandbox.folder.File("other-user"));
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_TRUE(Provider(kProviderDeepSeek).ApiKey.empty());
  EXPECT_TRUE(CurrentSettings().SpeechApiKey.empty());
}

TEST(AppSettingsTest, AKeyThatCannotBeProtectedStaysInTheSettingsFile) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  const std::string text =
      IniReplaceKey(sandbox.folder.Read("Config/Velmaris-App.cfg"), "Provider.AGNES", "ApiKey", "sk-agnes-typed");
  sandbox.folder.Write("Config/Velmaris-App.cfg", text);
  // The per-user key file is readable by others, so it is refused and nothing can be protected: the key must
  // not be lost.
  sandbox.folder.Write("xdg/velmaris/user.key", std::string(32, 'k'));
  ASSERT_EQ(::chmod(sandbox.folder.File("xdg/velmaris/user.key").c_str(), 0644), 0);
  CurrentSettings().MainLeft = 5;
  EXPECT_TRUE(SaveAppConfig());
  const std::string saved = sandbox.folder.Read("Config/Velmaris-App.cfg");
  EXPECT_NE(saved.find("ApiKey=sk-agnes-typed\r\n"), std::string::npos);
  EXPECT_FALSE(FileExists(sandbox.CredentialFile()));
}

// Running generated programs without the sandbox is the user's choice in the file: its section is written only when
// it is allowed, so the default file keeps its layout, and a save keeps the choice.
TEST(AppSettingsTest, UnconfinedRunsAreWrittenOnlyWhenAllowedAndSurviveASave) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_FALSE(AreUnconfinedRunsAllowed());
  EXPECT_EQ(sandbox.folder.Read("Config/Velmaris-App.cfg").find("[Sandbox]"), std::string::npos);
  CurrentSettings().RunUnconfined = 1;
  ASSERT_TRUE(SaveAppConfig());
  EXPECT_NE(sandbox.folder.Read("Config/Velmaris-App.cfg")
                .find("[Reliability]\r\nEnabled=1\r\n\r\n[Sandbox]\r\nRunUnconfined=1\r\nMemoryLimitMB=0\r\n"
                      "FileSizeLimitMB=0\r\nProcessLimit=0\r\nCpuTimeLimitSeconds=0\r\nWriteLimitMB=0\r\n"
                      "CompileMemoryLimitMB=0\r\nCompileTimeLimitSeconds=0\r\nCompileOutputLimitMB=0\r\n"
                      "ProgramUserId=0\r\n\r\n[Provider."),
            std::string::npos);
  CurrentSettings().RunUnconfined = 0;
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_TRUE(AreUnconfinedRunsAllowed());
}

// The programs' host id of a velmaris run as root is written with the section once it is set, and read back.
TEST(AppSettingsTest, TheProgramUserIdIsWrittenOnceSetAndReadBack) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(CurrentSettings().ProgramUserId, 0);
  CurrentSettings().ProgramUserId = 4000;
  ASSERT_TRUE(SaveAppConfig());
  EXPECT_NE(sandbox.folder.Read("Config/Velmaris-App.cfg").find("\r\nProgramUserId=4000\r\n"), std::string::npos);
  CurrentSettings().ProgramUserId = 0;
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(CurrentSettings().ProgramUserId, 4000);
  CurrentSettings().ProgramUserId = 0;
}

TEST(AppSettingsTest, LoadRepairs) {
  struct Case {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    std::function<void()> check;
  };
  const AppSettings& s = CurrentSettings();
  const Case cases[] = {
      {"window without width", "Window", "MainWidth", "0",
       [&] { EXPECT_EQ(s.MainLeft + s.MainTop + s.MainWidth + s.MainHeight, 0); }},
      {"completion width above 4", "StageParallel", "Completion", "9", [&] { EXPECT_EQ(s.StageParallelCompletion, 4); }},
      {"definition width 0", "StageParallel", "Definition", "0", [&] { EXPECT_EQ(s.StageParallelDefinition, 1); }},
      {"parallel switch 5", "App", "Parallel.Enabled", "5", [&] { EXPECT_EQ(s.ParallelEnabled, 1); }},
      {"parallel switch Yes", "App", "Parallel.Enabled", "Yes", [&] { EXPECT_EQ(s.ParallelEnabled, 0); }},
      {"reliability -3", "Reliability", "Enabled", "-3", [&] { EXPECT_EQ(s.ReliabilityEnabled, 1); }},
      {"source size 0", "App", "MaxSourceFileSizeKB", "0", [&] { EXPECT_EQ(s.MaxSourceFileSizeKB, 60); }},
      {"retry cycles below 0", "App", "BoardMaxRetryCycles", "-1", [&] { EXPECT_EQ(s.BoardMaxRetryCycles, 2); }},
      {"stub rounds below 0", "App", "MaxStubRounds", "-4", [&] { EXPECT_EQ(s.MaxStubRounds, 0); }},
      {"blank merge mode", "App", "Parallel.MergeMode", "  ", [&] { EXPECT_EQ(s.ParallelMergeMode, "StableOrder"); }},
      {"number with blanks and fraction", "App", "DefaultSplitThreshold", "  2047.6 bytes",
       [&] { EXPECT_EQ(s.DefaultSplitThreshold, 2048); }},
      {"Kimi time-out 10", "Provider.KIMI", "TimeoutMinutes", "10",
       [&] { EXPECT_EQ(Provider(kProviderKimi).TimeoutMinutes, 30); }},
      {"DeepSeek time-out 10", "Provider.DEEPSEEK", "TimeoutMinutes", "10",
       [&] { EXPECT_EQ(Provider(kProviderDeepSeek).TimeoutMinutes, 10); }},
      {"Codex time-out 0", "Provider.CODEX", "TimeoutMinutes", "0",
       [&] { EXPECT_EQ(Provider(kProviderCodex).TimeoutMinutes, 30); }},
      {"LM Studio time-out 12", "Provider.LMSTUDIO", "TimeoutMinutes", "12",
       [&] { EXPECT_EQ(Provider(kProviderLmStudio).TimeoutMinutes, 30); }},
      {"endpoint width 9", "Provider.AGNES", "MaxParallelTasks", "9",
       [&] { EXPECT_EQ(Provider(kProviderAgnes).MaxParallelReviews, 4); }},
      {"LM Studio other model", "Provider.LMSTUDIO", "ModelName", "other@q8",
       [&] {
         EXPECT_EQ(Provider(kProviderLmStudio).LastStatus, "Model Mismatch");
         EXPECT_EQ(Provider(kProviderLmStudio).LastMessage,
                   "Configured LM Studio model does not match the required loaded instance.");
       }},
      {"Agnes alias", "Provider.AGNES", "ModelName", " agnes flash 2.5 ",
       [&] { EXPECT_EQ(Provider(kProviderAgnes).ModelName, "agnes-2.5-flash"); }},
      {"DeepSeek without address", "Provider.DEEPSEEK", "PathOrUrl", "",
       [&] { EXPECT_EQ(Provider(kProviderDeepSeek).PathOrUrl, kDeepSeekApiBaseUrl); }},
      {"projects root of the old layout", "App", "ProjectsRoot", "",
       [&] { EXPECT_EQ(s.ProjectsRoot, AppRoot() + "/TargetProjects/Testing"); }},
  };
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  const std::string pristine = sandbox.folder.Read("Config/Velmaris-App.cfg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = IniReplaceKey(pristine, "Window", "MainWidth", "640");
    text = IniReplaceKey(text, "Window", "MainHeight", "480");
    text = IniReplaceKey(text, "Window", "MainLeft", "7");
    std::string value = c.value;
    if (std::string(c.name) == "projects root of the old layout") value = sandbox.folder.File("TargetProjects");
    sandbox.folder.Write("Config/Velmaris-App.cfg", IniReplaceKey(text, c.section, c.key, value));
    ASSERT_TRUE(LoadAppConfig());
    c.check();
  }
}

TEST(AppSettingsTest, MissingTaskWidthTakesTheReviewWidth) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  std::string text = sandbox.folder.Read("Config/Velmaris-App.cfg");
  for (const char* section : {"Provider.DEEPSEEK", "Provider.CODEX"}) {
    text = IniReplaceKey(text, section, "MaxParallelReviews", "3");
    text = IniReplaceKey(text, section, "MaxParallelTasks", "");
    text = ReplaceAll(text, "MaxParallelTasks=\r\n", "");  // drop both lines left blank
  }
  sandbox.folder.Write("Config/Velmaris-App.cfg", text);
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(Provider(kProviderDeepSeek).MaxParallelReviews, 3);
  EXPECT_EQ(Provider(kProviderDeepSeek).MaxParallelTasks, 3);
  EXPECT_EQ(Provider(kProviderCodex).MaxParallelReviews, 1);
  EXPECT_EQ(Provider(kProviderCodex).MaxParallelTasks, 1);
}

TEST(AppSettingsTest, AByteOrderMarkKeepsTheAppValues) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  std::string text = sandbox.folder.Read("Config/Velmaris-App.cfg");
  text = IniReplaceKey(text, "App", "ProjectsRoot", sandbox.folder.File("Mine"));
  text = IniReplaceKey(text, "App", "DefaultSplitThreshold", "777");
  sandbox.folder.Write("Config/Velmaris-App.cfg", "\xEF\xBB\xBF" + text);
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(CurrentSettings().ProjectsRoot, sandbox.folder.File("Mine"));
  EXPECT_EQ(CurrentSettings().DefaultSplitThreshold, 777);
}

TEST(AppSettingsTest, ASettingsFileThatIsNoRegularFileIsNamedAndNeverReplaced) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& good)> make;
    const char* kind;
  };
  const Case cases[] = {
      {"a named pipe", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "a named pipe (FIFO)"},
      {"a link to a good settings file",
       [](const std::string& path, const std::string& good) { ASSERT_EQ(::symlink(good.c_str(), path.c_str()), 0); },
       "a symbolic link"},
      {"a dangling link",
       [](const std::string& path, const std::string& good) {
         ASSERT_EQ(::symlink((good + ".gone").c_str(), path.c_str()), 0);
       },
       "a symbolic link"},
      {"a folder", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
       "a folder"},
  };
  for (const Case& c : cases) {
    SettingsSandbox sandbox;
    ASSERT_TRUE(LoadAppConfig());
    std::string text = sandbox.folder.Read("Config/Velmaris-App.cfg");
    text = IniReplaceKey(text, "App", "DefaultSplitThreshold", "777");
    const std::string good = sandbox.folder.Write("elsewhere/Velmaris-App.cfg", text);
    ASSERT_TRUE(DeleteFileIfAny(sandbox.ConfigFile()));
    c.make(sandbox.ConfigFile(), good);
    const std::string expected = "The settings file " + sandbox.ConfigFile() + " is " + c.kind +
                                 ", not a regular file: Velmaris runs with its default settings and saves none. "
                                 "Replace it with a regular file or remove it.";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(LoadAppConfig());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + "\n") << c.name;
    EXPECT_EQ(CurrentSettings().DefaultSplitThreshold, 1024) << c.name;
    CurrentSettings().DefaultSplitThreshold = 555;
    EXPECT_FALSE(SaveAppConfig()) << c.name;
    // What stood there still stands, and the file a link leads to is untouched.
    EXPECT_EQ(PathKindWords(sandbox.ConfigFile()), c.kind) << c.name;
    EXPECT_EQ(sandbox.folder.Read("elsewhere/Velmaris-App.cfg"), text) << c.name;
  }
}

TEST(AppSettingsTest, RepairsAreSavedOnlyByAStartWithoutArgumentsAndOnlyWhenSomethingChanged) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  const std::string path = sandbox.ConfigFile();
  const std::string pristine = sandbox.folder.Read("Config/Velmaris-App.cfg");
  const std::string withoutCoding = ReplaceAll(pristine, "Coding=AGNES\r\n", "");
  ASSERT_NE(withoutCoding, pristine);

  // A command-line run repairs in memory only.
  sandbox.folder.Write("Config/Velmaris-App.cfg", withoutCoding);
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(CurrentSettings().RouteCoding, "AGNES");
  EXPECT_EQ(sandbox.folder.Read("Config/Velmaris-App.cfg"), withoutCoding);

  // A start without arguments writes the repair back.
  SetStartedWithArguments(false);
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(sandbox.folder.Read("Config/Velmaris-App.cfg"), pristine);

  // Nothing to repair (the default Agnes model included): the file is left alone.
  const FileStamp before = StampOf(path);
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(StampOf(path), before);

  sandbox.folder.Write("Config/Velmaris-App.cfg", IniReplaceKey(pristine, "Provider.AGNES", "ModelName", "2.5"));
  ASSERT_TRUE(LoadAppConfig());
  EXPECT_EQ(sandbox.folder.Read("Config/Velmaris-App.cfg"), pristine);
}

TEST(AppSettingsTest, LayoutWithoutKestruneMovesItsEndpoint) {
  SettingsSandbox sandbox;
  ASSERT_TRUE(LoadAppConfig());
  std::string text = sandbox.folder.Read("Config/Velmaris-App.cfg");
  const std::size_t start = text.find("[Provider.KESTRUNE]");
  const std::size_t end = text.find("[Provider.DEEPSEEK]");
  ASSERT_NE(start, std::string::npos);
  text.erase(start, end - start);
  text = IniReplaceKey(text, "Provider.LMSTUDIO", "PathOrUrl", "HTTP://127.0.0.1:8091/v1");
  text = IniReplaceKey(text, "Provider.LMSTUDIO", "ModelName", "local-model");
  text = IniReplaceKey(text, "Provider.LMSTUDIO", "TimeoutMinutes", "45");
  sandbox.folder.Write("Config/Velmaris-App.cfg", text);
  sandbox.SetEnv("LMSTUDIO_API_KEY", " lm-env ");

  ASSERT_TRUE(LoadAppConfig());
  const ProviderSettings& kestrune = Provider(kProviderKestrune);
  const ProviderSettings& lm = Provider(kProviderLmStudio);
  EXPECT_EQ(kestrune.Key, "KESTRUNE");
  EXPECT_EQ(kestrune.DisplayName, "Kestrune");
  EXPECT_EQ(kestrune.IsCliAgent, 0);
  EXPECT_EQ(kestrune.PathOrUrl, "http://127.0.0.1:8091/v1");
  EXPECT_EQ(kestrune.ModelName, "Default");
  EXPECT_EQ(kestrune.TimeoutMinutes, 45);
  EXPECT_EQ(kestrune.OutputDir, AppRoot() + "/Build/ProviderRuns/KESTRUNE");
  EXPECT_EQ(lm.PathOrUrl, "http://127.0.0.1:1234/v1");
  EXPECT_EQ(lm.ApiKey, "lm-env");
}

TEST(AppSettingsTest, KnownKeysAndUrlCredentialsAreRedacted) {
  SettingsSandbox sandbox;
  Provider(kProviderDeepSeek).ApiKey = "sk-deep";
  CurrentSettings().SpeechApiKey = "sk-speech";
  Provider(kProviderKestrune).PathOrUrl = "https://bob:hunter2@models.example:8443/v1";
  const std::string redacted = RedactSecrets(
      "POST https://bob:hunter2@models.example:8443/v1 key sk-deep, speech sk-speech; password hunter2");
  EXPECT_EQ(redacted, "POST https://[REDACTED_SECRET]@models.example:8443/v1 key [REDACTED_SECRET], speech "
                      "[REDACTED_SECRET]; password [REDACTED_SECRET]");
}

}  // namespace
}  // namespace velmaris

namespace velmaris {
namespace {

TEST(AppSettingsTest, TheRecentProjectListPutsTheNewestFirstWithoutDuplicatesAndKeepsTen) {
  SettingsSandbox sandbox;
  std::string ten;
  for (int i = 1; i <= kRecentProjectsKept; ++i) ten += (i > 1 ? "|/p" : "/p") + std::to_string(i);
  struct Case {
    const char* name;
    std::string before;
    std::string folder;
    std::string after;
  };
  const Case cases[] = {
      {"empty list", "", "/a", "/a"},
      {"newest first", "/b|/c", "/a", "/a|/b|/c"},
      {"no duplicate", "/b|/a|/c", "/a", "/a|/b|/c"},
      {"already first", "/a|/b", "  /a  ", "/a|/b"},
      {"the list ends at an empty field", "/b||/c", "/a", "/a|/b"},
      {"a full list drops its oldest", ten, "/a", "/a|" + ten.substr(0, ten.rfind('|'))},
      {"a blank folder changes nothing", "/b", " ", "/b"},
      {"a folder with the separator changes nothing", "/b", "/x|y", "/b"},
  };
  for (const Case& c : cases) {
    CurrentSettings().RecentProjects = c.before;
    PutRecentProjectFirst(c.folder);
    EXPECT_EQ(CurrentSettings().RecentProjects, c.after) << c.name;
  }
}

}  // namespace
}  // namespace velmaris
