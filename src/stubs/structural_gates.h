#pragma once
// The structural approval gates over the stub registry and the round status text. The gates only read: the
// registry, the dossier folder, the owner files' family, the root source files and the approved description.

#include <string>

namespace velmaris {

/// True when every row is frozen, complete, passed (or MaxRefined), implementation-ready, without a
/// placeholder interface, within the split threshold, not blocked and has its dossier, and the owner files and
/// root source files fit the family; else false with the first failure's message.
bool StubStructureGate(std::string& reason);
/// The same without the split-threshold check (the approval after force rounds).
bool CheckForceApprovalReadiness(std::string& reason);
/// True when either gate passes (the gate of a granted approval is tried first); else the force gate's reason.
bool StructuralApprovalPasses(std::string& reason);
/// Six lines: current round, current frontier, next-round stubs, blocked stubs, frozen coordinators and leaves.
std::string RoundStatusSummary();
/// Puts both gates into the project services, so loading a project withdraws approvals they no longer back.
void InstallStubGates();

}  // namespace velmaris
