#pragma once
// The benchmarks' fixture files: a file a benchmark cannot write would measure something else, so it stops the run.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/text_files.h"

namespace velmaris::bench {

inline void WriteBenchFile(std::string_view path, std::string_view text) {
  if (WriteTextFileAtomic(path, text)) return;
  std::fprintf(stderr, "benchmark fixture could not be written: %s\n", std::string(path).c_str());
  std::abort();
}

}  // namespace velmaris::bench
