#pragma once
// A locale whose decimal separator is a comma, made the process's C locale for one test (the GUI start adopts the
// desktop's locale, so numbers must be written and read the same way under it). The locale comes from the system
// when installed, else it is compiled with localedef (package "locales") into a temporary folder.

#include <string>

#include "support/temp_folder.h"

namespace velmaris {

class CommaLocale {
 public:
  CommaLocale();
  /// Back to the "C" locale; LOCPATH unset when it was set here.
  ~CommaLocale();
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  /// True when a comma locale is in effect (a test skips otherwise, naming `kMissingReason`).
  bool active() const { return active_; }
  static constexpr const char* kMissingReason =
      "No comma-decimal locale is installed and localedef could not build de_DE.UTF-8 (package \"locales\"); the "
      "locale-independence of number texts was not checked.";

 private:
  bool Compile(const std::string& source, const std::string& name);

  TempFolder folder_;
  bool compiled_ = false;
  bool active_ = false;
};

}  // namespace velmaris
