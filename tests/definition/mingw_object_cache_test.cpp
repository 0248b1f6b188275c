// The objects a MinGW build keeps between builds: the make rules gcc writes, and which sources a build compiles
// again after its sources, an included header or the compiler changed, with the program and messages of a full
// build every time.

#include "definition/mingw_object_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "definition/mingw_compiler.h"
#include "platform/files.h"
#include "support/temp_folder.h"

namespace velmaris {
namespace {

constexpr const char* kGcc64 = "/usr/bin/x86_64-w64-mingw32-gcc";

TEST(MinGWObjectCacheTest, MakeRulesGiveTheFilesAfterTheTarget) {
  struct Case {
    const char* rule;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"object: /p/a.c /usr/include/stdio.h \\\n /p/h.h\n", {"/p/a.c", "/usr/include/stdio.h", "/p/h.h"}},
      {"object: /p/with\\ space/a.c /p/h\\#1.h /p/$$x.h\n", {"/p/with space/a.c", "/p/h#1.h", "/p/$x.h"}},
      {"object: \\\n  /p/a.c\n", {"/p/a.c"}},
      {"object:\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeRuleDependencies(c.rule), c.files) << c.rule;
}

/// A compiler for the test: a script running the real gcc, so that "the compiler changed" can be made to happen.
std::string WriteCompiler(const TempFolder& root, const std::string& note) {
  const std::string gcc = root.Write("bin/x86_64-w64-mingw32-gcc",
                                     "#!/bin/sh\n# " + note + "\nexec " + std::string(kGcc64) + " \"$@\"\n");
  EXPECT_EQ(::chmod(gcc.c_str(), 0755), 0);
  return gcc;
}

TEST(MinGWObjectCacheTest, OnlyChangedSourcesAreCompiledAgainAndTheBuildIsAFullOnesEveryTime) {
  if (GetPathKind(kGcc64) != PathKind::File) GTEST_SKIP() << kGcc64 << " is missing: run scripts/setup.sh";
  TempFolder root;
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  std::string gcc = WriteCompiler(root, "first");
  root.Write("src/h.h", "#define VL_A 1\n");
  root.Write("src/a.c", "#include \"h.h\"\nint vl_a(void) { return VL_A; }\n");
  root.Write("src/b.c", "#warning \"b is unfinished\"\nint vl_a(void);\nint main(void) { return vl_a(); }\n");
  const std::string program = root.File("out/main.exe");
  const std::string reference = root.File("ref/main.exe");
  CreateFolder(root.File("out"));
  CreateFolder(root.File("ref"));
  const std::string objects = MinGWObjectCacheFolder(program);
  auto stampOf = [&](const char* source) {
    FileStamp stamp;
    GetFileStamp(objects + "/" + source + ".o", stamp);
    return stamp;
  };

  struct Step {
    const char* change;
    std::set<std::string> compiled;  // the sources whose object was made again
  };
  const Step steps[] = {
      {"first build", {"a.c", "b.c"}},
      {"nothing changed", {}},
      {"a.c changed", {"a.c"}},
      {"h.h changed", {"a.c"}},
      {"the compiler changed", {"a.c", "b.c"}},
      {"c.c added", {"c.c"}},
  };
  for (const Step& step : steps) {
    const std::string change = step.change;
    if (change == "a.c changed") root.Write("src/a.c", "#include \"h.h\"\nint vl_a(void) { return VL_A + 1; }\n");
    if (change == "h.h changed") root.Write("src/h.h", "#define VL_A 2\n");
    if (change == "the compiler changed") gcc = WriteCompiler(root, "second");
    if (change == "c.c added") root.Write("src/c.c", "int vl_c(void) { return 3; }\n");
    const FileStamp before[] = {stampOf("a.c"), stampOf("b.c"), stampOf("c.c")};

    std::string out, err, fullOut, fullErr;
    ASSERT_EQ(RunMinGWCompile(gcc, root.File("src"), program, true, out, err, objects), 0) << change << ": " << err;
    ASSERT_EQ(RunMinGWCompile(gcc, root.File("src"), reference, true, fullOut, fullErr), 0) << change;

    std::set<std::string> compiled;
    const char* names[] = {"a.c", "b.c", "c.c"};
    for (int i = 0; i < 3; ++i) {
      if (!(stampOf(names[i]) == before[i])) compiled.insert(names[i]);
    }
    EXPECT_EQ(compiled, step.compiled) << change;
    EXPECT_EQ(root.Read("out/main.exe"), root.Read("ref/main.exe")) << change;
    // The warning of b.c is shown by every build, also when its object is reused.
    EXPECT_EQ(err, fullErr) << change;
    EXPECT_NE(err.find("b is unfinished"), std::string::npos) << change;
    EXPECT_EQ(out.substr(out.find('\n')), fullOut.substr(fullOut.find('\n'))) << change;
  }
}

TEST(MinGWObjectCacheTest, AFailedCompileKeepsNoObjectAndARemovedSourceLeaves) {
  if (GetPathKind(kGcc64) != PathKind::File) GTEST_SKIP() << kGcc64 << " is missing: run scripts/setup.sh";
  TempFolder root;
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  root.Write("src/a.c", "int main(void) { return 0; }\n");
  root.Write("src/b.c", "int vl_b(void) { return 2; }\n");
  const std::string program = root.File("main.exe");
  const std::string objects = MinGWObjectCacheFolder(program);
  std::string out, err;
  ASSERT_EQ(RunMinGWCompile(kGcc64, root.File("src"), program, true, out, err, objects), 0) << err;

  root.Write("src/b.c", "int vl_b(void) { return 2 }\n");
  EXPECT_NE(RunMinGWCompile(kGcc64, root.File("src"), program, true, out, err, objects), 0);
  EXPECT_EQ(GetPathKind(objects + "/b.c.o"), PathKind::Missing);
  EXPECT_EQ(GetPathKind(objects + "/b.c.key"), PathKind::Missing);
  EXPECT_EQ(GetPathKind(objects + "/a.c.key"), PathKind::File);

  RemoveFile(root.File("src/b.c"));
  ASSERT_EQ(RunMinGWCompile(kGcc64, root.File("src"), program, true, out, err, objects), 0) << err;
  std::vector<std::string> left;
  for (const FolderEntry& entry : ListFolder(objects)) left.push_back(entry.name);
  std::sort(left.begin(), left.end());
  const std::vector<std::string> expected = {"a.c.d", "a.c.err", "a.c.key", "a.c.o", "a.c.out"};
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace velmaris
