#pragma once
// The canned provider answers of the offline target fixture (an ISO Modula-2 x86 PE32 tool chain of seven
// responsibilities) and the one injected empty provider response per project. Fixture mode: test providers
// are on and the open project is target-scoped.

#include <string>
#include <string_view>

namespace velmaris {

/// The open project's 35_Completion/ProviderFixtureFailureInjected.cfg; empty without a project.
std::string ProviderFixtureFailurePath();
/// True in fixture mode when the failure record of the open project exists.
bool IsProviderFixtureFailureInjected();
/// Writes the failure record (folder created first) unless it is already injected; false when it is not recorded.
[[nodiscard]] bool InjectProviderFixtureFailure();

/// 1 ISOLanguage, 2 StandardModules, 3 Assembler, 4 Linker, 5 Runtime, 6 Diagnostics, any other Publication.
std::string FixtureResponsibilityName(int index);
/// The manifest's standard modules ([StandardModules] Module001 ...), each in double quotes, joined by ", ".
std::string FixtureModuleList();

/// Seven child lines "MAIN_ISO_Modula-2_x86_PE32_Toolchain_0<i>_<name> | Implement the ..." joined by CR LF.
std::string FixtureChildListAnswer();
/// The root contract in four tagged sections.
std::string FixtureParentContractAnswer();
/// The child contract of the responsibility named in the prompt's NAME section (nine sections, ends with CR LF).
std::string FixtureChildContractAnswer(std::string_view prompt);
/// The five-marker code answer for the open project's first InWork stub; empty outside fixture mode or when
/// no stub is in work.
std::string FixtureCodeAnswer();

/// The fixture rules of target-scoped projects in test-provider mode, which the test provider asks first
/// (installed by InstallReadinessServices). A coding prompt fails once per project with an empty answer (the
/// completion stage retries), later ones get the fixture code. False when no fixture rule answers, so the general
/// rules answer.
bool OfflineFixtureAnswer(std::string_view prompt, std::string_view upperPrompt, std::string& answer);

}  // namespace velmaris
