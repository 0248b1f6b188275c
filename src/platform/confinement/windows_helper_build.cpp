/*
 * Compiles a helper's C source into a Windows program whose file name carries a hash of its
 * inputs, so a program already there is returned without running the compiler. A missing one is
 * compiled under names of this process's own and renamed to its final name only after the compiler
 * succeeds. The first look can therefore go without the lock, and the second, under it, catches a
 * build finished in between.
 */
#include "platform/confinement/windows_helper_build.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace velmaris {
namespace {

/// FNV-1a over the compiler's path, the source and its options: a short key that changes with any of them.
std::string SourceKey(const std::string& compiler, const WindowsHelperSource& helper) {
  uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](std::string_view part) {
    // The cast keeps a byte from 0x80 up from being sign-extended, which would flip the hash's
    // upper bits too.
    for (const char c : part) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    hash = (hash ^ 0xffu) * 1099511628211ull;  // a part's end, so that no two splits of one text meet
  };
  add(compiler);
  add(helper.source);
  for (const std::string& option : helper.options) add(option);
  char key[24];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
  return key;
}

}  // namespace

std::string BuildWindowsHelper(const WindowsHelperSource& helper, const std::string& compiler,
                               const std::string& folder, std::string& error) {
  const std::string description(helper.description);
  const std::string path =
      folder + "/" + std::string(helper.command) + SourceKey(compiler, helper) + ".exe";
  if (GetPathKind(path) == PathKind::File) return path;
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  // The folder itself is checked, not the error code, so one that already existed is fine.
  if (GetPathKind(folder) != PathKind::Folder) {
    error = "Could not create the folder " + folder + " for " + description + ".";
    return {};
  }
  const FileLock lock(path + ".lock");
  if (GetPathKind(path) == PathKind::File) return path;  // built by another process meanwhile
  const std::string own = path + "." + std::to_string(::getpid());
  if (!WriteFileBytes(own + ".c", std::string(helper.source))) {
    error = "Could not write the source of " + description + " to " + own + ".c.";
    return {};
  }
  std::vector<std::string> argv{compiler};
  argv.insert(argv.end(), helper.options.begin(), helper.options.end());
  argv.insert(argv.end(), {"-O2", "-s", "-o", own + ".exe", own + ".c"});
  // Libraries follow the source because the linker resolves symbols from left to right.
  argv.insert(argv.end(), helper.libraries.begin(), helper.libraries.end());
  ChildProcess gcc;
  std::string why;
  bool built = gcc.Start(argv, folder, why);
  if (built) {
    gcc.CloseStdin();
    const DrainResult result = gcc.Drain(120000, 100, nullptr);
    built = result.end == DrainEnd::Exited && result.exitCode == 0;
    if (!built) why = result.err.empty() ? "exit code " + std::to_string(result.exitCode) : result.err;
  }
  // Both names are in the same folder, so the rename puts the whole program in place in one step.
  built = built && RenamePath(own + ".exe", path);
  RemoveFile(own + ".c");
  RemoveFile(own + ".exe");
  if (built) return path;
  // A failed rename adds no reason of its own.
  error = "Could not build " + description + " with " + compiler + (why.empty() ? "" : ": " + why) + ".";
  return {};
}

}  // namespace velmaris
