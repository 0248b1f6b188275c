#pragma once
// The offline target fixture's bindings: its assignment digest and the check of its build and test receipts in
// the latest attempt folder.

#include <string>

namespace velmaris {

/// SHA-256 of the target-scope manifest, the program graph CSV and the project version (the empty text outside
/// fixture mode).
std::string ComputeAssignmentManifestHash();
/// True when the latest attempt holds zero build and test exit codes and both acceptance markers; outside
/// fixture mode false with an empty message.
bool CheckOfflineFixtureReceipts(std::string& message);

}  // namespace velmaris
