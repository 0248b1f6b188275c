#pragma once
// The one choice of compiler for every MinGW compile of a project (builds, probes, fixture acceptance): the
// 32-bit gcc for MINGW32 where this host runs 32-bit programs, else the 64-bit gcc.

#include <string>
#include <string_view>

namespace velmaris {

struct MinGWCompiler {
  std::string gcc;   // the compiler to run
  std::string note;  // why a MINGW32 build uses the 64-bit compiler; empty otherwise
};

/// True for MINGW32, MINGW32_INLINE_ASM, MINGW64 (trimmed, any case).
bool IsMinGWPresetKey(std::string_view presetKey);
/// The compiler of a MinGW preset key: the open project's preset CompilerExeFallback when its key matches, else
/// the stored preset's, else the Debian path. A 32-bit key uses the 64-bit compiler where this host cannot run
/// 32-bit programs, with the reason in `note`.
MinGWCompiler ProjectMinGWCompiler(std::string_view presetKey);

}  // namespace velmaris
