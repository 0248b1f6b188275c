#pragma once

#include <functional>
#include <string>
#include <string_view>

// The new-project scaffold: a visible folder `<ProjectsRoot>/<Name>_NNN` with the hidden workspace `.Velmaris`,
// its numbered folders, empty stage files, ledger headers, rule files, profile, template guidance and code
// context. In a folder that already holds a project, documents of the user and the stages (descriptions, lists,
// ledgers, rules) that hold something are kept; the files the arguments decide (project name, languages list,
// profile, template guidance) follow the arguments, and the guidance of a template no longer chosen is removed.

namespace velmaris {

/// Receives each progress text of `CreateNewProject` as it happens (the GUI shows it in its progress dialog).
using ProjectProgress = std::function<void(std::string_view text)>;

/// The first free `<ProjectsRoot>/<SafeIdentifier(name)>_001` to `_999`; empty when all are taken. Creates nothing.
std::string UniqueProjectFolder(std::string_view projectName);
/// The same in another folder: the first free `<root>/<SafeIdentifier(name)>_001` to `_999`, empty when all are taken.
std::string UniqueProjectFolderIn(std::string_view root, std::string_view projectName);
/// Creates the workspace folders and files. False when a folder or file could not be created.
bool CreateProjectScaffold(std::string_view workspace, std::string_view projectName, std::string_view language,
                           std::string_view presetKey, std::string_view templateKey);
/// Writes the eight rule files of `50_Rules` that are missing or empty. False when one could not be written.
bool WriteDefaultRules(std::string_view workspace);
/// False, with a message naming the folder and the characters, when the folder's path holds one of ; " | < >:
/// the build's artifact list is split at ";", and the Windows programs run under Wine cannot open a path holding
/// the other four. A project is neither made nor run in such a folder.
bool CheckProjectFolderCharacters(std::string_view folder, std::string& message);
/// The whole new-project flow; the message is "Created project at <folder>" or the reason of the failure.
bool CreateNewProject(std::string_view projectName, std::string& message, const ProjectProgress& progress,
                      std::string_view language, std::string_view presetKey, std::string_view templateKey);
/// True when the visible folder is one a killed or failed creation left half made: it still carries the creation
/// mark of a process that no longer runs. The next creation there removes it and starts afresh.
bool IsHalfMadeProjectFolder(std::string_view visibleFolder);
/// The same flow in one given visible folder, which must not exist yet or be half made (a target run's fresh
/// target folder).
bool CreateNewProjectAt(std::string_view visibleFolder, std::string_view projectName, std::string& message,
                        const ProjectProgress& progress, std::string_view language, std::string_view presetKey,
                        std::string_view templateKey);

}  // namespace velmaris
