#pragma once
// Captures what the silent failure hook writes to the System Messages sink ("<procedure>: <code>").

#include <string>
#include <string_view>
#include <vector>

#include "lib/containers/system_messages.h"

namespace velmaris::testing_support {

class LibErrorCapture {
 public:
  LibErrorCapture() {
    SetSystemMessagesWriter([this](std::string_view line) { lines_.emplace_back(line.substr(0, line.size() - 2)); });
    SetSystemMessagesEnabled(true);
  }
  ~LibErrorCapture() {
    SetSystemMessagesEnabled(false);
    SetSystemMessagesWriter(nullptr);
  }
  LibErrorCapture(const LibErrorCapture&) = delete;
  LibErrorCapture& operator=(const LibErrorCapture&) = delete;

  /// The reports since the last call, then forgets them.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace velmaris::testing_support
