// velmaris-probe: the build and run helper that the tool-chain command lines call (see app/probe_commands.h).

#include <cstdio>
#include <string>
#include <vector>

#include "app/probe_commands.h"
#include "platform/disk_room.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  // A helper of a run ends with the run, also when the run was killed: its programs then end with it.
  velmaris::EndWithParent();
  // A write without room is reported to the run that started this helper, which then stops naming the disk.
  velmaris::TakeNoRoomRecord();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string err;
  const int code = velmaris::RunProbeCommand(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return code;
}
