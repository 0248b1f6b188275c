/*
 * Switches the whole process to a comma-decimal locale, trying the installed ones first and
 * compiling one only when none can be set.
 */
#include "support/comma_locale.h"

#include <clocale>
#include <cstdlib>

#include "platform/process.h"

namespace velmaris {

CommaLocale::CommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      active_ = true;
      return;
    }
  }
  active_ = Compile("de_DE", "de_DE.UTF-8") && std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

CommaLocale::~CommaLocale() {
  // Assumes the process was in the "C" locale before; an earlier different locale is not restored.
  std::setlocale(LC_ALL, "C");
  if (compiled_) unsetenv("LOCPATH");
}

bool CommaLocale::Compile(const std::string& source, const std::string& name) {
  ChildProcess localedef;
  std::string error;
  if (!localedef.Start({"localedef", "-i", source, "-f", "UTF-8", folder_.File(name)}, "", error)) return false;
  const DrainResult result = localedef.Drain(60000, 100, [] {});
  if (result.exitCode != 0) return false;  // 1 means warnings only, but the locale may be unusable
  // setlocale searches LOCPATH, so it must be set before the constructor tries the name again.
  compiled_ = setenv("LOCPATH", folder_.path().c_str(), 1) == 0;
  return compiled_;
}

}  // namespace velmaris
