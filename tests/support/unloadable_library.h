#pragma once
// Makes a shared library the program loads on first use (libcurl, libcrypto) impossible to load for the processes
// started while the object lives: a file of that name that is no library is put first on the loader's search path.

#include <string>

#include "support/temp_folder.h"

namespace velmaris {

class UnloadableLibrary {
 public:
  /// `soname` as the program asks the loader for it, for example "libcurl.so.4".
  explicit UnloadableLibrary(const std::string& soname)
      : written_(folder_.Write(soname, "not a library")), search_("LD_LIBRARY_PATH", folder_.path()) {}

 private:
  TempFolder folder_;
  std::string written_;
  ScopedEnvironment search_;
};

}  // namespace velmaris
