#pragma once
// The Quick Start wizard as GUI mode reaches it: through a replaceable runner (tests install their own).

#include <functional>

namespace velmaris {

/// The Quick Start wizard as the start-up and the dashboard run it.
void RunQuickStartPipeline();
/// Replaces the wizard's runner (an empty function restores the default: RunQuickStartWizard).
void SetQuickStartPipeline(std::function<void()> run);

}  // namespace velmaris
