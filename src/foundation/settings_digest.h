#pragma once
// A digest of the settings in memory, to tell whether they changed since an earlier look. Defined beside the
// settings file's writer (app_settings.cpp), whose text it digests.

#include <string>

namespace velmaris {

/// A digest of the settings and the provider table in memory, keys included: equal digests mean nothing changed.
std::string SettingsDigest();

}  // namespace velmaris
