#pragma once
// Running child processes with captured output: StartCapturedProcess hands a started child to its caller;
// RunCommandCapture runs a command to its end with a time-out and writes what it printed into three files.

#include <string>
#include <string_view>

#include "platform/disk_room.h"
#include "platform/process.h"

namespace velmaris {

inline constexpr int kDefaultCommandTimeoutMs = 300000;
inline constexpr int kCaptureHeartbeatIntervalMs = 10000;

/// Starts the command (through /bin/sh -c when it holds one of & | > < ^, else from its words) in `folder`
/// with three pipes. On success the caller owns `child` with its pipe ends. `hidden` has no effect here: a
/// child never gets a window. With `record`, the command's helpers report a write without room there.
bool StartCapturedProcess(std::string_view command, std::string_view folder, bool hidden, ChildProcess& child,
                          std::string& error, const NoRoomRecord* record = nullptr);

/// Runs a command to its end. True only when it ended with exit code 0. `exitCode` is -1 when no child ran;
/// `error` holds the first failure. A `timeoutMs` of 0 or less means 300000. A write without room that a helper of
/// the command (velmaris-probe) met is noted in this process (disk_room.h) once the command ended, so the run stops
/// naming the disk instead of taking the command's failure for its own.
bool RunCommandCapture(std::string_view folder, std::string_view command, std::string_view stdoutFile,
                       std::string_view stderrFile, std::string_view exitCodeFile, int& exitCode,
                       std::string& error, int timeoutMs = 0);

namespace detail {
/// RunCommandCapture with the heartbeat interval as a parameter.
bool RunCommandCaptureEvery(std::string_view folder, std::string_view command, std::string_view stdoutFile,
                            std::string_view stderrFile, std::string_view exitCodeFile, int& exitCode,
                            std::string& error, int timeoutMs, int heartbeatMs);
}  // namespace detail

}  // namespace velmaris
