#pragma once
// Libraries loaded when first needed instead of at start: the desktop GUI module, libcurl and libcrypto. A start that
// needs none of them (`velmaris --help`, most command-line runs) does not pay the dynamic loader for them.

#include <string>

namespace velmaris {

/// One dlopen of a shared library, every symbol bound at once. The library stays mapped until the process ends
/// even after the object is gone: Qt and libcurl leave exit handlers and thread-local state behind.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  /// Loads `file` (a path, or a library name such as "libcurl.so.4" that the loader searches); false with the
  /// loader's reason in `problem`.
  bool Open(const std::string& file, std::string& problem);
  bool IsOpen() const { return handle_ != nullptr; }
  /// The address of the symbol `name`, or nullptr with the reason in `problem`.
  void* Symbol(const char* name, std::string& problem) const;
  /// Points `slot` at the function `name`; false, with the reason in `problem`, when the library has none.
  template <typename Function>
  bool Bind(Function& slot, const char* name, std::string& problem) const {
    slot = reinterpret_cast<Function>(Symbol(name, problem));
    return slot != nullptr;
  }

 private:
  void* handle_ = nullptr;
};

/// Says on standard error that a library a feature needs could not be loaded: "<what> could not load <problem>".
void ReportUnloadableLibrary(const std::string& what, const std::string& problem);

}  // namespace velmaris
