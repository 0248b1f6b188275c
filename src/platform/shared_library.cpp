/*
 * Wraps dlopen, dlsym and dlclose so that a failure comes back as text in `problem`, which
 * LibraryFunctions later prints.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include "platform/console.h"

namespace velmaris {
namespace {

// dlerror clears the message it returns, so a second call in a row would get the fallback.
std::string LoaderError(const std::string& fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

bool SharedLibrary::Open(const std::string& file, std::string& problem) {
  // An object keeps its first library: a later Open succeeds without looking at `file`.
  if (handle_ != nullptr) return true;
  handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) problem = LoaderError(file + ": could not be loaded");
  return handle_ != nullptr;
}

void* SharedLibrary::Symbol(const char* name, std::string& problem) const {
  if (handle_ == nullptr) {
    problem = std::string(name) + ": the library is not loaded";
    return nullptr;
  }
  ::dlerror();
  // The dlerror call before this dropped any older message, so the text read below belongs to this
  // lookup.
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) problem = LoaderError(std::string(name) + ": symbol not found");
  return address;
}

void LibraryFunctions::SetLoaded(bool loaded, const std::string& user) {
  loaded_ = loaded;
  if (!loaded_) WriteToStandardError(user + " could not load " + problem_ + "\n");
}

}  // namespace velmaris
