#pragma once
// The command-line parser: decides between GUI and command-line mode and, in command-line mode,
// performs the one operation the command line asks for, with its run records and exit code.

#include <string>

#include "platform/stop_signals.h"
#include <string_view>
#include <vector>

namespace velmaris {

/// Everything the options of one command line set.
struct CliParseState {
  std::string stage_key;
  bool run_given = false;
  std::string raw_run_value;
  std::string run_spec;
  bool until_given = false;
  std::string raw_until_value;
  std::string milestone;
  std::string raw_smoke_test;
  std::string smoke_test;
  std::string raw_provider_smoke;
  std::string provider_smoke_key;
  std::string test_project;
  std::string project_folder;
  std::string primary_language;
  std::string preset;
  std::string template_key;
  // The three words as typed: a `--run` action checks them itself, so an unknown word is refused, not dropped.
  std::string raw_primary_language;
  std::string raw_preset;
  std::string raw_template;
  std::string run_id;
  std::string input_file;
  std::string input_text;
  std::string target_spec;
  std::string stub_id;
  std::string raw_coding_provider;
  std::string raw_inspector_provider;
  std::string raw_stub_provider;
  std::string coding_provider;
  std::string inspector_provider;
  std::string stub_provider;
  bool use_test_providers = false;
  int max_iterations = 0;
  // Why a run was refused before it had a run folder of its own to keep the reason in: its last line's reason.
  std::string refusal;
};

enum class CliReadResult { Options, Help, Version, UnknownArgument };

/// Reads the option tokens into `state`. Stops at help, at the version, at an unknown token (returned in `bad_token`)
/// or at an empty token, which ends the reading of options.
CliReadResult ReadCliOptions(const std::vector<std::string>& tokens, CliParseState& state,
                             std::string& bad_token);

/// Reads the process's arguments and runs what they ask for. Returns the exit code (0 or more), or -1
/// when the GUI is to start. A command-line run prints the usage on standard output for help and ends with
/// `CliTerminalLine` on standard error. With `watch` (the signal watch of the process's start, see CliStopAtStartUp)
/// a run that keeps run records makes it the stop of its run; once the run is done a signal ends the process at once.
int CliParseAndRun(StopSignalWatch* watch = nullptr);

/// The stop of a command-line run on SIGINT or SIGTERM before it has a run of its own to record the stop in (its
/// start-up): its children are asked to end and the last line is CliStoppedLine with no step report.
void CliStopAtStartUp(int signal);

/// Answers, before any start-up work, the command lines that need neither the settings nor a project: help, an
/// unknown argument and an unknown `--run` or `--until` value. The exit code (with `CliTerminalLine` written, as
/// CliParseAndRun does), or -1 when the command line needs the program's start-up.
int CliAnswerBeforeStartUp();

/// The closing line of a command-line run: its status name, its exit code and the path of the step report it
/// wrote last ("none" when it wrote none); for a run that stopped on a refused completion target, that refusal
/// (target, reason, output file).
std::string CliTerminalLine(int code, std::string_view step_report, std::string_view refusal = "");

/// The closing line of a command-line run stopped by a signal: "velmaris: STOPPED, exit code 143, step report:
/// <path>, stopped by SIGTERM" (the exit code is 128 + the signal's number).
std::string CliStoppedLine(int signal, std::string_view step_report);

}  // namespace velmaris
