#pragma once
// The Markdown report of a smoke test in the making: lines end with CR LF; a failing step appends
// "- <step>: FAILED - <reason>" and writes the report whole.

#include <string>
#include <string_view>

#include "foundation/text_files.h"

namespace velmaris {

class SmokeReport {
 public:
  explicit SmokeReport(std::string path) : path_(std::move(path)) {}
  void Line(std::string_view line) { text_ += std::string(line) + "\r\n"; }
  /// Ends the report at a failing step; the reason becomes the message. Returns 0 (the failure flag).
  int Fail(std::string_view step, const std::string& reason, std::string& message) {
    message = reason;
    Line("- " + std::string(step) + ": FAILED - " + reason);
    WriteTextFile(path_, text_);
    return 0;
  }
  void Write() const { WriteTextFile(path_, text_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string text_;
};

}  // namespace velmaris
