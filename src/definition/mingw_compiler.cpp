#include "definition/mingw_compiler.h"

#include "definition/preset_store.h"
#include "foundation/project_paths.h"
#include "foundation/text_helpers.h"
#include "platform/exe_runner.h"

namespace velmaris {
namespace {

constexpr std::string_view kGcc32 = "/usr/bin/i686-w64-mingw32-gcc";
constexpr std::string_view kGcc64 = "/usr/bin/x86_64-w64-mingw32-gcc";

std::string PresetCompiler(std::string_view key, std::string_view fallback) {
  std::string gcc;
  if (UpperTrim(ActivePresetKey()) == key) gcc = Trim(ActivePresetSetting("CompilerExeFallback", ""));
  if (gcc.empty()) gcc = Trim(PresetValue(key, "CompilerExeFallback", ""));
  return gcc.empty() ? std::string(fallback) : gcc;
}

}  // namespace

bool IsMinGWPresetKey(std::string_view presetKey) {
  const std::string key = UpperTrim(presetKey);
  return key == "MINGW32" || key == "MINGW32_INLINE_ASM" || key == "MINGW64";
}

MinGWCompiler ProjectMinGWCompiler(std::string_view presetKey) {
  const std::string key = UpperTrim(presetKey);
  if (key == "MINGW64") return {PresetCompiler("MINGW64", kGcc64), ""};
  std::string reason;
  if (ExeRunnerRuns32Bit(reason)) return {PresetCompiler(key, kGcc32), ""};
  const std::string gcc = PresetCompiler("MINGW64", kGcc64);
  return {gcc, "MINGW32 builds with " + FileNameOf(gcc) + ": " + reason};
}

}  // namespace velmaris
