#pragma once
// The dialog a `--stage` launch opens on its own, without the dashboard.

#include <string_view>

namespace velmaris {

/// True when the key has a dialog in this build.
bool HasCliStageDialog(std::string_view key);
/// Runs the dialog of a canonical stage key (SETTINGS, PROJECT, DEFINITION, STRUCTURE, CODECONTEXT, STUBS, TODOS,
/// LOGS) until it is closed; false, with nothing shown, for a key without a dialog in this build.
bool ShowCliStageDialog(std::string_view key);

}  // namespace velmaris
