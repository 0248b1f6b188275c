/*
 * Loads shared objects at run time and checks both binding by name and refusal. The C library is
 * the good case, because its getpid can be compared with the directly linked one. A refused file
 * must leave the library closed and put the reason in the problem text.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_folder.h"

namespace velmaris {
namespace {

TEST(SharedLibraryTest, LoadsALibraryAndBindsItsFunctions) {
  SharedLibrary library;
  std::string problem;
  ASSERT_TRUE(library.Open("libc.so.6", problem)) << problem;
  EXPECT_TRUE(library.IsOpen());
  decltype(&::getpid) get_pid = nullptr;
  ASSERT_TRUE(library.Bind(get_pid, "getpid", problem)) << problem;
  EXPECT_EQ(get_pid(), ::getpid());
  // get_pid still holds the good address here, so a failed Bind has to reset it to null as well as
  // return false.
  EXPECT_FALSE(library.Bind(get_pid, "velmaris_no_such_function", problem));
  EXPECT_EQ(get_pid, nullptr);
  EXPECT_NE(problem.find("velmaris_no_such_function"), std::string::npos) << problem;
}

TEST(SharedLibraryTest, AMissingOrBrokenLibraryIsRefusedWithTheLoadersReason) {
  TempFolder folder;
  const std::string missing = folder.File("missing.so");
  const std::string garbage = folder.Write("garbage.so", "not a shared library");
  struct Case {
    std::string file;
    const char* reason;
  };
  for (const Case& c : {Case{missing, "No such file"}, Case{garbage, "garbage.so"},
                        Case{"libvelmaris-no-such-library.so.9", "libvelmaris-no-such-library.so.9"}}) {
    SCOPED_TRACE(c.file);
    SharedLibrary library;
    std::string problem;
    EXPECT_FALSE(library.Open(c.file, problem));
    EXPECT_FALSE(library.IsOpen());
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    // Asking a library that did not open for a symbol gives null and a message of its own.
    EXPECT_EQ(library.Symbol("getpid", problem), nullptr);
    EXPECT_NE(problem.find("not loaded"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace velmaris
