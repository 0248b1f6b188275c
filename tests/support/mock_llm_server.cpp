/*
 * Runs a Node script as a child process on a loopback port and holds the caller until that port
 * accepts TCP connections. The constructor looks up the node binary and the script once and keeps
 * a reason text when either is missing; Start then refuses with that text. Otherwise Start picks a
 * port, hands it to the child through its environment and polls with short connects. Root() builds
 * its address from the port of the latest Start, so call it only after one.
 */
#include "support/mock_llm_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "support/endpoint_replies.h"

namespace velmaris::testing_support {
namespace {

constexpr const char* kEntryScript = "third_party/mock-llm/node_modules/@dwmkerr/mock-llm/dist/main.js";

/// The executable of that name on PATH; empty when absent.
std::string OnPath(const std::string& name) {
  const std::string path = EnvironmentValue("PATH");
  size_t start = 0;
  // The <= visits an empty last segment too: for "/a:" start becomes 3, equal to the length, the
  // search finds no further colon and the loop ends by the break.
  while (start <= path.size()) {
    const size_t end = path.find(':', start);
    const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = folder + "/" + name;
    // Empty segments, which a shell reads as the current folder, are skipped.
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

/// The pinned copy's entry script: under VELMARIS_BUILD_DIR when set, else found upward from the test program.
std::string EntryScript() {
  const std::string build = EnvironmentValue("VELMARIS_BUILD_DIR");
  if (!build.empty()) {
    const std::string candidate = (std::filesystem::path(build) / kEntryScript).string();
    if (GetPathKind(candidate) == PathKind::File) return candidate;
  }
  return FindUpwardFromTestProgram(kEntryScript);
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

std::string FindUpwardFromTestProgram(const std::string& relative) {
  std::filesystem::path folder = ExecutableFolder();
  while (!folder.empty()) {
    const std::filesystem::path candidate = folder / relative;
    if (GetPathKind(candidate.string()) == PathKind::File) return candidate.string();
    // The root is its own parent, so the climb ends there, after the root itself was tried.
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return "";
}

MockLlmServer::MockLlmServer() : node_(OnPath("node")), script_(EntryScript()) {
  if (node_.empty()) {
    missing_ = "node is not on PATH (scripts/setup.sh installs it); skipped.";
  } else if (script_.empty()) {
    missing_ = std::string("the pinned mock-llm copy (") + kEntryScript +
               " under the build folder) is missing; scripts/setup.sh installs it; skipped.";
  }
}

MockLlmServer::~MockLlmServer() { Stop(); }

bool MockLlmServer::Start(const std::vector<std::string>& arguments, std::string& error) {
  if (!missing_.empty()) {
    error = missing_;
    return false;
  }
  port_ = UnusedLoopbackPort();
  std::vector<std::string> environment;
  for (const char* name : {"PATH", "HOME"}) environment.push_back(std::string(name) + "=" + EnvironmentValue(name));
  environment.push_back("HOST=127.0.0.1");
  environment.push_back("PORT=" + std::to_string(port_));
  std::vector<std::string> argv = {node_, script_};
  // The caller's arguments follow the script path, so node passes them on to the script instead of
  // reading them as its own options.
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (!process_.Start(argv, "/", error, &environment)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Accepts(port_)) {
    int code = 0;
    // Looking for an ended child in each round reports an early exit at once, with its code,
    // instead of using up the whole 20 s.
    if (process_.TryReap(code)) {
      error = "the mock server ended with code " + std::to_string(code) + " before it listened.";
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "the mock server did not listen on port " + std::to_string(port_) + " within 20 s.";
      // The child may still be starting, so it is ended before the failure is returned.
      Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string MockLlmServer::Root() const { return "http://127.0.0.1:" + std::to_string(port_); }

void MockLlmServer::Stop() {
  // Without a running child this does nothing, so the destructor can call it whether or not Start
  // got that far.
  if (process_.Running()) process_.TerminateGroup(1000);
}

}  // namespace velmaris::testing_support
