#pragma once
// The two approvals of the stub structure; the command-line actions and the Stub System dialog both call these.

#include <string>
#include <string_view>

namespace velmaris {

/// The prefix of ApproveStubStructure's refusal; the gate's reason follows it.
inline constexpr std::string_view kStubGateRefusalPrefix = "Structural gate not yet satisfied. ";
/// The prefix of ForceApproveStubStructure's refusal.
inline constexpr std::string_view kForceGateRefusalPrefix = "Force gate not yet satisfied. ";

/// Structural gate, StubStructureApproved set and saved, milestone checkpoint noted `note`, workflow log line.
bool ApproveStubStructure(std::string& message, std::string_view note = "Stub structure approved.");
/// The same with the force-approval gate and StubForceApproved.
bool ForceApproveStubStructure(std::string& message);

}  // namespace velmaris
