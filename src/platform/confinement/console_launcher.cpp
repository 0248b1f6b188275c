/*
 * Carries the C source of a small Windows helper and has it built on request. When run, the helper
 * turns its first argument into a Z: path, builds a command line, and copies its environment
 * without the runner's variables. It sets both console code pages before starting the program, so
 * the program finds them in place. It then waits, reads the exit code and sets the end title last,
 * once the program's process has ended.
 */
#include "platform/confinement/console_launcher.h"

#include <string_view>

#include "platform/confinement/windows_helper_build.h"

namespace velmaris {
namespace {

// launcher <program's Unix path> [argument...]: Z: is the Unix root. Exit codes 120 to 123 say the launcher could not
// start the program (no program named, no memory, CreateProcess failed).
constexpr std::string_view kSource = R"C(#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static wchar_t *append_quoted(wchar_t *line, const wchar_t *arg) {
  *line++ = L' ';
  if (*arg && !wcspbrk(arg, L" \t\n\v\"")) {
    while (*arg) *line++ = *arg++;
    return line;
  }
  *line++ = L'"';
  for (;; ++arg) {
    size_t slashes = 0;
    while (*arg == L'\\') { ++arg; ++slashes; }
    if (!*arg) { while (slashes--) { *line++ = L'\\'; *line++ = L'\\'; } break; }
    if (*arg == L'"') { for (size_t i = 0; i < slashes * 2 + 1; ++i) *line++ = L'\\'; }
    else { while (slashes--) *line++ = L'\\'; }
    *line++ = *arg;
  }
  *line++ = L'"';
  return line;
}

static int runner_variable(const wchar_t *entry) {
  return _wcsnicmp(entry, L"WINE", 4) == 0 || _wcsnicmp(entry, L"VELMARIS_", 9) == 0 ||
         _wcsnicmp(entry, L"TMPDIR=", 7) == 0;
}

int wmain(int argc, wchar_t **argv) {
  if (argc < 2) return 120;
  size_t lineSize = 1;
  for (int i = 1; i < argc; ++i) lineSize += wcslen(argv[i]) * 2 + 3;
  wchar_t *path = malloc((wcslen(argv[1]) + 3) * sizeof *path);
  wchar_t *line = malloc(lineSize * sizeof *line);
  if (!path || !line) return 121;
  wcscpy(path, L"Z:");
  wcscat(path, argv[1]);
  for (wchar_t *c = path; *c; ++c) if (*c == L'/') *c = L'\\';
  wchar_t *end = line;
  for (const wchar_t *c = wcsrchr(path, L'\\') + 1; *c; ++c) *end++ = *c;
  for (int i = 2; i < argc; ++i) end = append_quoted(end, argv[i]);
  *end = 0;
  wchar_t *block = GetEnvironmentStringsW();
  size_t blockSize = 2;
  for (const wchar_t *e = block; *e; e += wcslen(e) + 1) blockSize += wcslen(e) + 1;
  wchar_t *plain = malloc(blockSize * sizeof *plain), *to = plain;
  if (!plain) return 121;
  for (const wchar_t *e = block; *e; e += wcslen(e) + 1) {
    if (runner_variable(e)) continue;
    wcscpy(to, e);
    to += wcslen(e) + 1;
  }
  *to++ = 0;
  if (to == plain + 1) *to++ = 0;
  /* The console reads what programs write in UTF-8, as a console set to UTF-8 does. */
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  STARTUPINFOW start;
  PROCESS_INFORMATION started;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  if (!CreateProcessW(path, line, NULL, NULL, TRUE, CREATE_UNICODE_ENVIRONMENT, plain, NULL, &start, &started)) {
    fwprintf(stderr, L"The console launcher could not start %ls (error %lu).\n", path, GetLastError());
    return 123;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = 122;
  GetExitCodeProcess(started.hProcess, &code);
  SetConsoleTitleW(L"" END_TITLE);
  return (int)code;
}
)C";

}  // namespace

std::string ConsoleLauncherProgram(const std::string& compiler, const std::string& folder, std::string& error) {
  // The escaped quotes belong to the macro's value, so END_TITLE expands to a string literal. The
  // source joins it to an empty wide literal, which makes the whole title wide as SetConsoleTitleW
  // needs.
  const std::string endTitle = std::string("-DEND_TITLE=\"") + kConsoleLauncherEndTitle + "\"";
  // The source enters at wmain, which MinGW links only with -municode. In the source,
  // append_quoted doubles backslashes only before a quote or the closing quote: an argument of a,
  // space, b and one trailing backslash is quoted with two, so the closing quote is not read as
  // escaped.
  return BuildWindowsHelper({kConsoleLauncherCommand, "the console launcher", kSource, {"-municode", endTitle}, {}},
                            compiler, folder, error);
}

}  // namespace velmaris
