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

/// The base of a table of one library's functions, loaded when the table is made: the derived table's constructor
/// opens the library, binds each of its function pointers and then calls SetLoaded.
class LibraryFunctions {
 public:
  LibraryFunctions(const LibraryFunctions&) = delete;
  LibraryFunctions& operator=(const LibraryFunctions&) = delete;

  /// True when the library was loaded and every function bound; no function may be called otherwise.
  bool loaded() const { return loaded_; }
  const std::string& problem() const { return problem_; }

 protected:
  LibraryFunctions() = default;
  ~LibraryFunctions() = default;

  bool Open(const std::string& file) { return library_.Open(file, problem_); }
  template <typename Function>
  bool Bind(Function& slot, const char* name) {
    return library_.Bind(slot, name, problem_);
  }
  /// Records the outcome; a failure is said once on standard error: "<user> could not load <problem>".
  void SetLoaded(bool loaded, const std::string& user);

 private:
  SharedLibrary library_;
  std::string problem_;
  bool loaded_ = false;
};

}  // namespace velmaris
