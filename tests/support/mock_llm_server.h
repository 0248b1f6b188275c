#pragma once
// The OpenAI-compatible npm mock server @dwmkerr/mock-llm (the pinned copy scripts/setup.sh installs under the
// build folder's third_party/mock-llm), run with node on a free loopback port for the length of a test.

#include <string>
#include <vector>

#include "platform/process.h"

namespace velmaris::testing_support {

/// The first folder upward from the test program that holds the file `relative`, joined with it; empty when none.
std::string FindUpwardFromTestProgram(const std::string& relative);

class MockLlmServer {
 public:
  MockLlmServer();
  ~MockLlmServer();
  MockLlmServer(const MockLlmServer&) = delete;
  MockLlmServer& operator=(const MockLlmServer&) = delete;

  /// Why the server cannot run here (node or the pinned copy missing); empty when it can. Tests skip with it.
  const std::string& MissingReason() const { return missing_; }

  /// Starts `node <entry script> <arguments>` in "/" (so no mock-llm.yaml of a working folder is read) with
  /// HOST=127.0.0.1 and PORT set, then waits up to 20 s for the port to accept connections. False with `error`.
  bool Start(const std::vector<std::string>& arguments, std::string& error);

  /// "http://127.0.0.1:<port>".
  std::string Root() const;

  /// Ends the server's process group (also done by the destructor).
  void Stop();

 private:
  std::string node_;
  std::string script_;
  std::string missing_;
  int port_ = 0;
  ChildProcess process_;
};

}  // namespace velmaris::testing_support
