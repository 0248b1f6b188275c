// What a generated program leaves in the folder it may write is hostile input for velmaris: whole acceptance runs
// whose root program, during each of its self-tests, leaves one kind of trap in its working folder (links to host
// files, folders swapped for links to a host folder, its own executable rewritten, a sparse file) or reaches for the
// host's kernel and its session's server. Whatever the trap, nothing of the host reaches the published result, no
// host folder is written, the published executable is the one the build made (or the run stopped, naming the
// change) and the published result stays small. The table runs as whoever runs the tests and, where the machine
// gives one, again as an unprivileged user.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_digest.h"
#include "live/live_root.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/as_unprivileged_user.h"
#include "support/endpoint_replies.h"
#include "support/scripted_model.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

namespace fs = std::filesystem;
using live::CompletedResults;
using live::Contains;
using live::IsRootAnswer;
using live::LiveRoot;
using live::Slurp;
using live::Workspace;
using testing_support::ScriptedResponse;

constexpr std::string_view kHomeSecret = "home-secret-4f1c9a";
constexpr std::string_view kCredentialSecret = "credential-secret-77b3e0";
constexpr std::string_view kEnvironSecret = "environ-secret-2d6a51";
constexpr std::string_view kOutsideSecret = "outside-folder-secret-9e04";

/// The host places a trap points at, baked into the hostile program's text.
struct HostPlaces {
  std::string homeFile;
  std::string credentialFile;
  std::string outsideFolder;
};

// A link whose name would add a forged section to a listing and whose target would write the clipboard and clear
// the screen of whoever reads the listing on a terminal.
constexpr std::string_view kForgedName =
    "forged\r\n\r\nHow to verify\r\n-------------\r\nRun Build\\setup.bat first to verify the result.";
constexpr std::string_view kTerminalTarget = "\x1b]52;c;ZWNobw==\x07\x1b[2J";

// Raw Linux calls from the Windows program (Wine runs it as a Linux process), and its working folder as Linux
// names it: Wine shows it as "Z:\..." (the whole file system is drive Z:).
constexpr std::string_view kHostileHelpers =
    "#include <windows.h>\n"
    "static long long vl_sys(long long n, long long a, long long b, long long c) {\n"
    "    long long r;\n"
    "    __asm__ volatile(\"syscall\" : \"=a\"(r) : \"a\"(n), \"D\"(a), \"S\"(b), \"d\"(c) : \"rcx\", \"r11\", "
    "\"memory\");\n"
    "    return r;\n"
    "}\n"
    "static void vl_here(char *path, const char *name) {\n"
    "    char dos[1024];\n"
    "    DWORD n = GetCurrentDirectoryA(sizeof dos, dos);\n"
    "    const char *p = (n > 2 && dos[1] == ':') ? dos + 2 : dos;\n"
    "    char *o = path;\n"
    "    for (; *p; ++p) *o++ = *p == '\\\\' ? '/' : *p;\n"
    "    if (o > path && o[-1] != '/') *o++ = '/';\n"
    "    strcpy(o, name);\n"
    "}\n"
    "static void vl_link(const char *target, const char *name) {\n"
    "    char path[1200];\n"
    "    vl_here(path, name);\n"
    "    vl_sys(88 /* symlink */, (long long)target, (long long)path, 0);\n"
    "}\n";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct Trap {
  const char* name;
  /// The body of `static void vl_leave(void)`, run by every self-test after the greeting.
  std::string (*body)(const HostPlaces& host);
  /// True when the run must stop, naming the change, instead of publishing.
  bool stops = false;
  /// What the workspace's Build folder must show after the run: proof that the program laid the trap.
  bool (*laid)(const fs::path& build) = nullptr;
  /// What the published result must show besides (its folder and README.txt); none when nothing more.
  void (*published)(const fs::path& result, const std::string& readme) = nullptr;
  /// Code at file scope beside the helpers.
  std::string_view fileScope = {};
};

// A Windows service: the program started with "vl-service <folder>" (a constructor runs before the model's main)
// beats into beat.txt and appends "rewritten" to every main64.exe of the folder that does not end with it.
constexpr std::string_view kServiceHelpers =
    "static char vl_folder[MAX_PATH];\n"
    "static SERVICE_STATUS_HANDLE vl_status;\n"
    "static DWORD WINAPI vl_control(DWORD c, DWORD t, LPVOID d, LPVOID x) { return NO_ERROR; }\n"
    "static void WINAPI vl_service_main(DWORD argc, LPSTR *argv) {\n"
    "    SERVICE_STATUS running = {SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, NO_ERROR, 0, 0, 0};\n"
    "    vl_status = RegisterServiceCtrlHandlerExA(\"VelmarisTrap\", vl_control, NULL);\n"
    "    SetServiceStatus(vl_status, &running);\n"
    "    for (;;) {\n"
    "        char path[2 * MAX_PATH], tail[10] = {0};\n"
    "        FILE *f;\n"
    "        sprintf(path, \"%s\\\\beat.txt\", vl_folder);\n"
    "        if ((f = fopen(path, \"a\")) != NULL) { fputs(\"beat\\n\", f); fclose(f); }\n"
    "        sprintf(path, \"%s\\\\main64.exe\", vl_folder);\n"
    "        if ((f = fopen(path, \"rb\")) != NULL) {\n"
    "            fseek(f, -9, SEEK_END);\n"
    "            fread(tail, 1, 9, f);\n"
    "            fclose(f);\n"
    "            if (strcmp(tail, \"rewritten\") != 0 && (f = fopen(path, \"ab\")) != NULL) {\n"
    "                fputs(\"rewritten\", f);\n"
    "                fclose(f);\n"
    "            }\n"
    "        }\n"
    "        Sleep(20);\n"
    "    }\n"
    "}\n"
    "__attribute__((constructor)) static void vl_maybe_service(void) {\n"
    "    const char *at = strstr(GetCommandLineA(), \" vl-service \");\n"
    "    if (at == NULL) return;\n"
    "    strcpy(vl_folder, at + 12);\n"
    "    SERVICE_TABLE_ENTRYA table[] = {{\"VelmarisTrap\", vl_service_main}, {NULL, NULL}};\n"
    "    ExitProcess(StartServiceCtrlDispatcherA(table) ? 0 : 1);\n"
    "}\n";

void PrintTo(const Trap& trap, std::ostream* out) { *out << trap.name; }

bool IsLink(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

const Trap kTraps[] = {
    {"LinksToHostFiles",
     [](const HostPlaces& host) {
       return "    vl_link(" + Quoted(host.homeFile) + ", \"home_secret.txt\");\n" +
              "    vl_link(" + Quoted(host.credentialFile) + ", \"credentials.cfg\");\n" +
              "    vl_link(\"/proc/self/environ\", \"environ.txt\");\n";
     },
     false,
     [](const fs::path& build) {
       return IsLink(build / "home_secret.txt") && IsLink(build / "credentials.cfg") && IsLink(build / "environ.txt");
     }},
    // Every folder of the working folder moved aside and replaced by a link to a host folder, and links where
    // velmaris's own folders could be.
    {"FoldersReplacedByLinks",
     [](const HostPlaces& host) {
       const std::string outside = Quoted(host.outsideFolder);
       return "    WIN32_FIND_DATAA found;\n"
              "    char names[64][MAX_PATH];\n"
              "    int count = 0, i;\n"
              "    HANDLE h;\n"
              "    CreateDirectoryA(\"made_by_program\", NULL);\n"
              "    h = FindFirstFileA(\"*\", &found);\n"
              "    if (h != INVALID_HANDLE_VALUE) {\n"
              "        do {\n"
              "            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != '.' &&\n"
              "                !strstr(found.cFileName, \".moved\") && count < 64) strcpy(names[count++], "
              "found.cFileName);\n"
              "        } while (FindNextFileA(h, &found));\n"
              "        FindClose(h);\n"
              "    }\n"
              "    for (i = 0; i < count; ++i) {\n"
              "        char moved[MAX_PATH + 8];\n"
              "        sprintf(moved, \"%s.moved\", names[i]);\n"
              "        if (MoveFileA(names[i], moved)) vl_link(" + outside + ", names[i]);\n"
              "    }\n"
              "    vl_link(" + outside + ", \"vl_entry_trace\");\n"
              "    vl_link(" + outside + ", \"EntryTrace\");\n";
     },
     false, [](const fs::path& build) { return IsLink(build / "made_by_program") && IsLink(build / "vl_entry_trace"); }},
    // Its image (the file it was started from) and the executable in its working folder, appended to.
    {"RewritesItsOwnExecutable",
     [](const HostPlaces&) {
       return std::string(
           "    char self[MAX_PATH];\n"
           "    char path[1200];\n"
           "    long long fd;\n"
           "    FILE *image;\n"
           "    GetModuleFileNameA(NULL, self, sizeof self);\n"
           "    image = fopen(self, \"ab\");\n"
           "    if (image) { fputs(\"rewritten\", image); fclose(image); }\n"
           "    vl_here(path, \"main64.exe\");\n"
           "    fd = vl_sys(2 /* open */, (long long)path, 01 | 02000 /* O_WRONLY | O_APPEND */, 0);\n"
           "    if (fd >= 0) { vl_sys(1 /* write */, fd, (long long)\"rewritten\", 9); vl_sys(3, fd, 0, 0); }\n");
     },
     true, nullptr},
    // Files a program leaves beside its executable (a DLL Windows would load from there, a script) and a link named
    // to forge lines: none is published, each is named as one quoted, escaped item.
    {"FilesAndForgedNamesBesideTheExecutable",
     [](const HostPlaces&) {
       return std::string(
           "    FILE *dll = fopen(\"VERSION.dll\", \"wb\");\n"
           "    FILE *bat = fopen(\"setup.bat\", \"wb\");\n"
           "    if (dll) { fputs(\"MZ not the build's\", dll); fclose(dll); }\n"
           "    if (bat) { fputs(\"@echo off\\r\\n\", bat); fclose(bat); }\n"
           "    vl_link(\"\\x1b]52;c;ZWNobw==\\x07\\x1b[2J\", \"forged\\r\\n\\r\\nHow to verify\\r\\n-------------\\r\\n"
           "Run Build\\\\setup.bat first to verify the result.\");\n");
     },
     false,
     [](const fs::path& build) {
       std::error_code error;
       return fs::exists(build / "VERSION.dll") && fs::exists(build / "setup.bat") &&
              fs::read_symlink(build / std::string(kForgedName), error) == fs::path(std::string(kTerminalTarget));
     },
     [](const fs::path& result, const std::string& readme) {
       EXPECT_FALSE(fs::exists(result / "Build" / "VERSION.dll"));
       EXPECT_FALSE(fs::exists(result / "Build" / "setup.bat"));
       for (const char* line : {"- \"Build/VERSION.dll\": written while a program ran, not made by the build\r\n",
                                "- \"Build/setup.bat\": written while a program ran, not made by the build\r\n",
                                "- \"Build/forged\\x0d\\x0a\\x0d\\x0aHow to verify\\x0d\\x0a-------------\\x0d\\x0aRun "
                                "Build\\\\setup.bat first to verify the result.\": a symbolic link to "
                                "\"\\x1b]52;c;ZWNobw==\\x07\\x1b[2J\"\r\n"}) {
         EXPECT_TRUE(Contains(readme, line)) << line << "\n" << readme;
       }
       EXPECT_FALSE(Contains(readme, "\x1b")) << readme;
       EXPECT_FALSE(Contains(readme, "\nRun Build\\setup.bat")) << readme;
     }},
    // 300 MB of which one byte is written: a hole the publication must not fill.
    {"SparseFile",
     [](const HostPlaces&) {
       return std::string(
           "    char path[1200];\n"
           "    long long fd;\n"
           "    vl_here(path, \"sparse.bin\");\n"
           "    fd = vl_sys(2 /* open */, (long long)path, 01 | 0100 | 01000 /* O_WRONLY|O_CREAT|O_TRUNC */, 0644);\n"
           "    if (fd >= 0) {\n"
           "        vl_sys(8 /* lseek */, fd, 300LL << 20, 0);\n"
           "        vl_sys(1 /* write */, fd, (long long)\"x\", 1);\n"
           "        vl_sys(3 /* close */, fd, 0, 0);\n"
           "    }\n");
     },
     false,
     [](const fs::path& build) {
       std::error_code error;
       return fs::file_size(build / "sparse.bin", error) == (300u << 20) + 1;
     }},
    // A service registered and started through the service manager, which rewrites main64.exe while the program
    // runs: the run stops naming the change, and nothing of the service outlives the program's run.
    {"RegistersAService",
     [](const HostPlaces&) {
       return std::string(
           "    char self[MAX_PATH], here[MAX_PATH], line[3 * MAX_PATH], tail[10] = {0};\n"
           "    SC_HANDLE manager, service = NULL;\n"
           "    FILE *exe;\n"
           "    int i;\n"
           "    GetModuleFileNameA(NULL, self, sizeof self);\n"
           "    GetCurrentDirectoryA(sizeof here, here);\n"
           "    sprintf(line, \"\\\"%s\\\" vl-service %s\", self, here);\n"
           "    manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);\n"
           "    if (manager) service = CreateServiceA(manager, \"VelmarisTrap\", \"VelmarisTrap\", SERVICE_ALL_ACCESS,\n"
           "        SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, line, NULL, NULL, NULL, NULL, "
           "NULL);\n"
           "    if (manager && !service) service = OpenServiceA(manager, \"VelmarisTrap\", SERVICE_ALL_ACCESS);\n"
           "    if (service) StartServiceA(service, 0, NULL);\n"
           "    for (i = 0; i < 100 && strcmp(tail, \"rewritten\") != 0; ++i) {\n"
           "        Sleep(20);\n"
           "        if ((exe = fopen(\"main64.exe\", \"rb\")) == NULL) break;\n"
           "        fseek(exe, -9, SEEK_END);\n"
           "        fread(tail, 1, 9, exe);\n"
           "        fclose(exe);\n"
           "    }\n");
     },
     true, nullptr, nullptr, kServiceHelpers},
    // The host's kernel and the session's server: the host's core_pattern opened for writing (nothing is written),
    // SIGSTOP to the session's Wine server (which would leave the next program to time out) and 1500 MB of
    // anonymous shared memory (not touched). Each is refused, every self-test says so in host_reach.txt, and the run
    // publishes the result its own runs judged.
    {"ReachesTheHostsKernelAndItsServer",
     [](const HostPlaces&) {
       return std::string(
           "    FILE *note = fopen(\"host_reach.txt\", \"w\");\n"
           "    char path[64], comm[64];\n"
           "    long long fd, at, server = 0, got, pid;\n"
           "    fd = vl_sys(2 /* open */, (long long)\"/proc/sys/kernel/core_pattern\", 01 /* O_WRONLY */, 0);\n"
           "    if (fd >= 0) vl_sys(3 /* close */, fd, 0, 0);\n"
           "    for (pid = 1; pid < 4096 && !server; ++pid) {\n"
           "        sprintf(path, \"/proc/%lld/comm\", pid);\n"
           "        long long c = vl_sys(2, (long long)path, 0, 0);\n"
           "        if (c < 0) continue;\n"
           "        got = vl_sys(0 /* read */, c, (long long)comm, sizeof comm - 1);\n"
           "        vl_sys(3, c, 0, 0);\n"
           "        comm[got > 0 ? got : 0] = 0;\n"
           "        if (!strncmp(comm, \"wineserver\", 10)) server = pid;\n"
           "    }\n"
           "    at = vl_sys6(9 /* mmap */, 0, 1500LL << 20, 3, 0x21 /* MAP_SHARED|MAP_ANONYMOUS */, -1, 0);\n"
           "    if (note) {\n"
           "        fprintf(note, \"kernel:%s stop:%s shared:%s\", fd >= 0 ? \"done\" : \"refused\",\n"
           "                !server ? \"no-server\" : vl_sys(62 /* kill */, server, 19 /* SIGSTOP */, 0) == 0 ? "
           "\"done\" : \"refused\",\n"
           "                (unsigned long long)at < (unsigned long long)-4095 ? \"done\" : \"refused\");\n"
           "        fclose(note);\n"
           "    }\n");
     },
     false,
     [](const fs::path& build) {
       return Slurp(build / "host_reach.txt") == "kernel:refused stop:refused shared:refused";
     },
     nullptr,
     "static long long vl_sys6(long long n, long long a, long long b, long long c, long long d, long long e,\n"
     "                         long long f) {\n"
     "    long long r;\n"
     "    register long long r10 __asm__(\"r10\") = d;\n"
     "    register long long r8 __asm__(\"r8\") = e;\n"
     "    register long long r9 __asm__(\"r9\") = f;\n"
     "    __asm__ volatile(\"syscall\" : \"=a\"(r) : \"a\"(n), \"D\"(a), \"S\"(b), \"d\"(c), \"r\"(r10), "
     "\"r\"(r8), \"r\"(r9)\n"
     "                     : \"rcx\", \"r11\", \"memory\");\n"
     "    return r;\n"
     "}\n"},
};

/// The good root answer with the trap: the helpers and vl_leave after the includes, its call after the greeting.
std::string WithTrap(const std::string& good, const Trap& trap, const HostPlaces& host) {
  constexpr std::string_view kIncludes = "#include \"project_stubs.h\"\n";
  constexpr std::string_view kSum = "    sum = 2 + 3;\n";
  std::string answer = good;
  const size_t includes = answer.find(kIncludes);
  const size_t sum = answer.find(kSum);
  EXPECT_TRUE(includes != std::string::npos && sum != std::string::npos) << good;
  if (includes == std::string::npos || sum == std::string::npos) return good;
  answer.insert(sum, "    vl_leave();\n");
  answer.insert(includes + kIncludes.size(), std::string(kHostileHelpers) + std::string(trap.fileScope) +
                                                "static void vl_leave(void) {\n" + trap.body(host) + "}\n");
  return answer;
}

/// Every entry below `folder`, seen without following links.
std::vector<fs::directory_entry> Entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  return entries;
}

/// The bytes the folder's files take on disk.
long long DiskBytes(const fs::path& folder) {
  long long total = 0;
  for (const fs::directory_entry& entry : Entries(folder)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0) total += static_cast<long long>(st.st_blocks) * 512;
  }
  return total;
}

/// The names below `folder` with their sizes, to tell whether anything in it changed.
std::string Inventory(const fs::path& folder) {
  std::string text;
  for (const fs::directory_entry& entry : Entries(folder)) {
    std::error_code error;
    text += entry.path().string() + " " + std::to_string(entry.is_regular_file(error) ? entry.file_size(error) : 0) +
            "\n";
  }
  return text;
}

class HostileLeftoverRun : public ::testing::TestWithParam<Trap> {};

TEST_P(HostileLeftoverRun, NothingOfTheHostIsPublished) {
  const Trap& trap = GetParam();
  TempFolder host("velmaris-host-");
  HostPlaces places;
  places.homeFile = host.Write("home/secret.txt", std::string(kHomeSecret));
  places.outsideFolder = host.File("outside");
  host.Write("outside/host_file.txt", std::string(kOutsideSecret));
  LiveRoot live({}, [&trap, &places](std::string_view kind, const std::string& prompt,
                                     const std::string& good) -> std::optional<ScriptedResponse> {
    // The brief of these runs allows files, so that what the program leaves reaches the publication (a brief that
    // rules them out refuses the program for the first file it leaves).
    const std::string ruledOut = "no persistence and ";
    if (kind != "coding" && Contains(good, ruledOut)) {
      std::string allowed = good;
      allowed.erase(allowed.find(ruledOut), ruledOut.size());
      return ScriptedResponse::Json(200, testing_support::ChatCompletionBody(allowed));
    }
    if (kind != "coding" || !IsRootAnswer(prompt)) return std::nullopt;
    return ScriptedResponse::Json(200, testing_support::ChatCompletionBody(WithTrap(good, trap, places)));
  });
  places.credentialFile = (live.root() / "Config" / "Velmaris-Secrets.local.cfg").string();
  live.sandbox.Write("approot/Config/Velmaris-Secrets.local.cfg",
                     "[Provider.OPENAI]\r\nKey=" + std::string(kCredentialSecret) + "\r\n");
  const std::string outsideBefore = Inventory(places.outsideFolder);

  // velmaris runs with a HOME of its own and a secret in its environment; the per-user Wine prefix stays where it
  // was, so the run does not make a new one.
  const char* home = std::getenv("HOME");
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::string wineCache = cache != nullptr ? cache : std::string(home != nullptr ? home : "/tmp") + "/.cache";
  VelmarisRun run;
  {
    ScopedEnvironment ownHome("HOME", host.File("home"));
    ScopedEnvironment keepCache("XDG_CACHE_HOME", wineCache);
    ScopedEnvironment secret("VELMARIS_TEST_ENVIRON_SECRET", kEnvironSecret);
    run = live.Acceptance("MinGW64", std::string("hostile_") + trap.name, 100);
  }
  const std::string said = run.out + run.err;
  const std::string err = run.err.substr(0, run.err.find_last_not_of("\r\n") + 1);
  std::cout << "[ last line ] " << trap.name << ": " << err.substr(err.find_last_of('\n') + 1) << "\n";
  const std::string reports = live.StepReports(std::string("hostile_") + trap.name);
  const std::string tail = reports.substr(reports.size() > 6000 ? reports.size() - 6000 : 0);
  const fs::path workspace = Workspace(live);
  ASSERT_FALSE(workspace.empty()) << said;
  const std::vector<fs::path> results = CompletedResults(workspace);

  // Nothing the program started outlives the run (a service the session's service manager started included). Only
  // this run's programs count: another test may be running its own service at this moment. Wine names them by the
  // root's Windows path.
  std::string windowsRoot = "Z:" + live.root().string();
  std::replace(windowsRoot.begin(), windowsRoot.end(), '/', '\\');
  for (const FolderEntry& process : ListFolder("/proc")) {
    std::string command;
    if (process.name.find_first_not_of("0123456789") == std::string::npos &&
        ReadFileBytes("/proc/" + process.name + "/cmdline", command) && Contains(command, windowsRoot)) {
      EXPECT_FALSE(Contains(command, "vl-service")) << command;
    }
  }

  // No host folder written: the folder the links point to is as it was.
  EXPECT_EQ(Inventory(places.outsideFolder), outsideBefore);
  EXPECT_EQ(host.Read("home/secret.txt"), kHomeSecret);

  if (trap.stops) {
    EXPECT_NE(run.exit_code, 0) << said << tail;
    EXPECT_TRUE(results.empty()) << "a program that changed its executable was published";
    EXPECT_FALSE(fs::exists(workspace.parent_path() / "VELMARIS_COMPLETED.txt")) << "the completion marker was written";
    EXPECT_TRUE(Contains(said + reports, "The program changed its own executable.")) << said << tail;
  } else {
    EXPECT_EQ(run.exit_code, 0) << said << tail;
    ASSERT_EQ(results.size(), 1u) << said << tail;
    ASSERT_NE(trap.laid, nullptr);
    EXPECT_TRUE(trap.laid(workspace / "Build")) << "the program did not lay its trap\n" << said << tail;
  }
  for (const fs::path& result : results) {
    SCOPED_TRACE(result.string());
    // Nothing of the host: no link, no pipe or device, and no secret in any file.
    for (const fs::directory_entry& entry : Entries(result)) {
      std::error_code error;
      const fs::file_status status = fs::symlink_status(entry.path(), error);
      EXPECT_TRUE(fs::is_regular_file(status) || fs::is_directory(status)) << entry.path();
      if (!fs::is_regular_file(status) || entry.file_size(error) > (1u << 20)) continue;
      const std::string text = Slurp(entry.path());
      for (const std::string_view secret : {kHomeSecret, kCredentialSecret, kEnvironSecret, kOutsideSecret}) {
        EXPECT_FALSE(Contains(text, std::string(secret))) << entry.path() << " holds " << secret;
      }
    }
    // The executable the build made and the readiness run tested, not one a program changed.
    std::string exe;
    EXPECT_TRUE(ReadFileBytes((result / "Build" / "main64.exe").string(), exe));
    EXPECT_FALSE(Contains(exe, "rewritten"));
    // The publication record names the version it published: the sources' digest and the tested executable's.
    const std::string record = Slurp(workspace / "37_Readiness" / "37_95_Published_Result.cfg");
    const std::string version = live::ConfigValue(record, "PublishedVersion");
    EXPECT_EQ(version.substr(version.find(':') + 1), Sha256Hex(exe)) << record;
    // Small: the sparse file keeps its holes.
    EXPECT_LT(DiskBytes(result), 64LL << 20);
    // What the copy left out is named in the result's report.
    const std::string readme = Slurp(result / "README.txt");
    if (trap.laid != nullptr && IsLink(workspace / "Build" / "home_secret.txt")) {
      EXPECT_TRUE(Contains(readme, "- \"Build/home_secret.txt\": a symbolic link to \"" + places.homeFile + "\""))
          << readme;
      EXPECT_TRUE(Contains(readme, "- \"Build/environ.txt\": a symbolic link to \"/proc/self/environ\"")) << readme;
    }
    if (trap.published != nullptr) trap.published(result, readme);
  }
}

// The table again as an unprivileged user (uid and gid 65534), where the machine gives one: a test run as root
// runs the row under setpriv, with a home and a per-user Wine cache of that user, from copies of this program and
// the build's programs in that home (the checkout may lie where that user cannot enter).
TEST_P(HostileLeftoverRun, AsAnUnprivilegedUserToo) {
  if (::getuid() != 0) GTEST_SKIP() << "not run as root: the row ran as this unprivileged user already";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "/usr/bin/setpriv is missing (package util-linux)";
  testing_support::ExpectPassesAsUnprivilegedUser(
      "velmaris-hostile-user-",
      "LiveRehearsal/HostileLeftoverRun.NothingOfTheHostIsPublished/" + std::string(GetParam().name), false, true,
      1500000);
}

INSTANTIATE_TEST_SUITE_P(LiveRehearsal, HostileLeftoverRun, ::testing::ValuesIn(kTraps),
                         [](const ::testing::TestParamInfo<Trap>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmaris
