#pragma once
// Publication of a finished project out of its hidden workspace into the visible project folder: the visible
// Source and Build folders with the completion marker VELMARIS_COMPLETED.txt, and the numbered
// Completed_Result_NNN folders with full copies, the verification record and a README.txt. Both are refused
// unless the target completion gate and the quality receipt still pass. A completed result is assembled in a hidden
// staging folder (".Completed_Result_NNN.partial") and renamed into place whole; a version of the project (its
// sources, version and tested executable) is published once, recorded in 37_Readiness/37_95_Published_Result.cfg.

#include <string>
#include <string_view>

namespace velmaris {

/// Replaces the visible Source and Build folders. Folders of an earlier publication (the marker exists) are
/// deleted with their marker; any other Source or Build folder is moved to .velmaris_previous/<stamp>/ in the
/// visible folder. The executable published is the copy kept when the build made it (KeptExecutablePath); with
/// `builtDigest` (the SHA-256 of the executable as the build made it), a copy that no longer has it is not
/// published: ChangedExecutableMessage. The marker is written last.
bool PublishVisibleArtifacts(std::string& message, std::string_view builtDigest = {});
/// Publishes into the next free Completed_Result_NNN; without an open project it fails leaving `message` as it
/// was. A missing 40_Source fails with "No completed result source folder is available to publish." The final
/// executable must be the one the last readiness run built and tested ([Readiness] TestedExecutableSha256; another
/// one: ChangedExecutableMessage), and the executable and Build files published are the copies kept when the build
/// made them (build_outputs.h), never the files of the Build folder where programs write: what that folder holds
/// beside them (files a program wrote, links, pipes, devices, /proc files) is left out and named, quoted, in
/// README.txt and the log. A version already
/// published succeeds with "Completed result already published to <folder>; the project has not changed since."
/// Staging folders of interrupted publications are removed first.
bool PublishCompletedResult(std::string& message);
/// The publication of a finished project, made once every check of its run passed: the completed result
/// (PublishCompletedResult), then the visible Source and Build folders with the completion marker, written last
/// (PublishVisibleArtifacts with the tested executable's digest). When the visible publication fails, the result
/// this call placed is removed again; `message` is the completed result's words (or why nothing was published).
bool PublishFinishedProject(std::string& message);
/// The workspace path of the final executable the publications copy (by source family and preset).
std::string FinalExecutablePath();
/// The first Completed_Result_001 to _999 of the folder's visible folder that does not exist; empty when none.
std::string AllocateCompletedResultFolder(std::string_view projectFolder);
/// Records the verification of a published result; a PowerBASIC executable is run through the exe runner.
bool VerifyPublishedResult(std::string_view resultFolder, std::string& message);
std::string CompletedResultReadmeText(std::string_view resultFolder);
bool WriteCompletedResultReadme(std::string_view resultFolder, std::string& message);

}  // namespace velmaris
