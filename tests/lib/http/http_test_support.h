/*
 * Supplies the shared fixture for the HTTP tests, together with small helpers for files and error
 * lines. SetUp resets the calling thread's state and routes trace lines into a vector, and
 * TearDown undoes the routing and deletes the folder.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "lib/containers/system_messages.h"
#include "lib/http/htp.h"

namespace velmaris::testing_support {

/// Gives every test a fresh HTTP thread state, captured trace lines and a temporary folder.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::HtpState() = HtpThreadState{};
    detail::SetResponseBodyLimit(kHtpBodyLimit);
    SetSystemMessagesEnabled(true);
    // The lambda holds this, so TearDown must remove it before the fixture is destroyed. Lines are
    // stored as copies without their CR LF.
    SetSystemMessagesWriter([this](std::string_view line) {
      if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
      trace_.emplace_back(line);
    });
    // mkdtemp overwrites the six X characters in place, which is why the string is not const.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmaris-http-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }

  void TearDown() override {
    SetSystemMessagesWriter(nullptr);
    SetSystemMessagesEnabled(false);
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string ReadFile(const std::string& path) {
    // A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  /// The error line without its "[date time] " stamp.
  static std::string Unstamped(const std::string& line) {
    const size_t end = line.find("] ");
    return end == std::string::npos ? line : line.substr(end + 2);
  }

  std::vector<std::string> trace_;
  std::filesystem::path folder_;
};

}  // namespace velmaris::testing_support
