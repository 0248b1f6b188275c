#pragma once
// A temporary folder for one test: created empty, removed with everything in it when the object goes away (the
// Wine server of an application root made in it ends first).

#include <string>
#include <string_view>

namespace velmaris {

class TempFolder {
 public:
  /// A new folder `<name>XXXXXX` under $TMPDIR (else /tmp).
  explicit TempFolder(std::string_view name = "velmaris-test-");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// Absolute path of the folder, without trailing "/".
  const std::string& path() const { return path_; }
  /// `relative` below the folder ("a/b.txt" gives "<path>/a/b.txt").
  std::string File(std::string_view relative) const;
  /// Writes `content` to `relative` below the folder, creating its folders; fails the test when it cannot.
  std::string Write(std::string_view relative, std::string_view content) const;
  /// The bytes of `relative` below the folder, exactly as on disk ("" when missing).
  std::string Read(std::string_view relative) const;

 private:
  std::string path_;
};

/// Sets (or unsets) an environment variable for the lifetime of the object and restores the old state.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::string_view value);
  static ScopedEnvironment Unset(std::string name);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ScopedEnvironment(ScopedEnvironment&& other) noexcept;
  ScopedEnvironment& operator=(ScopedEnvironment&&) = delete;

 private:
  explicit ScopedEnvironment(std::string name);
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
  bool active_ = true;
};

/// Makes "beside the executable" mean `folder` for the lifetime of the object.
class ScopedExecutableFolder {
 public:
  explicit ScopedExecutableFolder(const std::string& folder);
  ~ScopedExecutableFolder();
  ScopedExecutableFolder(const ScopedExecutableFolder&) = delete;
  ScopedExecutableFolder& operator=(const ScopedExecutableFolder&) = delete;
};

}  // namespace velmaris
