#pragma once
// Process environment, the executable's location and the user's home folder.

#include <string>
#include <string_view>

namespace velmaris {

/// The variable's value; empty when it is unset.
std::string EnvironmentValue(std::string_view name);

/// True when the variable is set (possibly to an empty value).
bool HasEnvironmentValue(std::string_view name);

/// True when a desktop is reachable: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set to a non-empty value.
bool HasDisplay();

/// Sets the variable for this process and the children it starts. False on an invalid name.
bool SetEnvironmentValue(std::string_view name, std::string_view value);

/// Removes the variable. False on an invalid name.
bool UnsetEnvironmentValue(std::string_view name);

/// Absolute path of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string ExecutablePath();

/// The folder of the running executable, without trailing "/". Tests may override it (see below).
std::string ExecutableFolder();

/// Makes ExecutableFolder() return `folder` (tests only, so files "beside the executable" land in a temporary
/// folder); an empty text restores the real folder.
void OverrideExecutableFolder(std::string folder);

/// $HOME, or the password database's home folder when HOME is unset; no trailing "/".
std::string HomeFolder();

/// The current working folder ("" when it cannot be read).
std::string CurrentFolder();

int ProcessId();

}  // namespace velmaris
