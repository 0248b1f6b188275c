// The objects a MinGW build keeps between builds: the make rules gcc writes, and which sources a build compiles
// again after its sources, an included header or the compiler changed, with the program and messages of a full
// build every time; entries that no longer match what was made, inputs changed during a compile, a folder that
// cannot be written and a folder that is a link.

#include "definition/mingw_object_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "definition/mingw_compiler.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "platform/confinement/sandbox.h"
#include "platform/work_counts.h"
#include "support/temp_folder.h"
#include "support/unwritable_folder.h"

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

/// The compiles and object cache hits counted in `file` since it was last read, as "compiles/hits".
std::string TakeCounts(const std::string& file) {
  std::string text;
  ReadFileBytes(file, text);
  RemoveFile(file);
  int compiles = 0, hits = 0;
  for (const std::string& line : SplitLines(text)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const int count = std::stoi(line.substr(blank + 1));
    const std::string what = line.substr(0, blank);
    if (what == "compile") compiles += count;
    if (what == "cache-hit") hits += count;
  }
  return std::to_string(compiles) + "/" + std::to_string(hits);
}

// The probes' programs and the instrumented build share the kept objects of one source folder, keyed by their
// compile flags too: a unit compiled once with the same flags is taken from the folder by every later build, also
// one of other sources of the folder, and another flag makes another object.
TEST(MinGWObjectCacheTest, BuildsWithFlagsShareTheUnitsTheyHaveInCommon) {
  if (GetPathKind(kGcc64) != PathKind::File) GTEST_SKIP() << kGcc64 << " is missing: run scripts/setup.sh";
  TempFolder root;
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  const ScopedEnvironment counts(kWorkCountsVariable, root.File("counts.txt"));
  root.Write("src/a.c", "int vl_a(void) { return 1; }\n");
  root.Write("src/b.c", "int vl_b(void) { return 2; }\n");
  root.Write("probe/main_a.c", "int vl_a(void);\nint main(void) { return vl_a(); }\n");
  root.Write("probe/main_ab.c", "int vl_a(void);\nint vl_b(void);\nint main(void) { return vl_a() + vl_b(); }\n");
  struct Step {
    const char* name;
    std::vector<std::string> sources;
    std::vector<std::string> flags;
    const char* counts;  // compiles/hits
  };
  const std::string src = root.File("src");
  const Step steps[] = {
      {"first build", {"src/a.c", "src/b.c", "probe/main_ab.c"}, {"-I", src}, "3/0"},
      {"the same build again", {"src/a.c", "src/b.c", "probe/main_ab.c"}, {"-I", src}, "0/3"},
      {"a build of fewer sources", {"src/a.c", "probe/main_a.c"}, {"-I", src}, "1/1"},
      {"the first build once more", {"src/a.c", "src/b.c", "probe/main_ab.c"}, {"-I", src}, "0/3"},
      {"another flag", {"src/a.c", "src/b.c", "probe/main_ab.c"}, {"-I", src, "-DVL_OTHER"}, "3/0"},
  };
  for (const Step& step : steps) {
    MinGWBuild build;
    for (const std::string& source : step.sources) build.sources.push_back(root.File(source));
    build.compileFlags = step.flags;
    build.output = root.File("probe/program.exe");
    build.objectFolder = MinGWFlagsObjectFolder(src, build.compileFlags);
    std::string out, err;
    ASSERT_EQ(RunMinGWBuild(kGcc64, build, out, err), 0) << step.name << ": " << err;
    EXPECT_EQ(TakeCounts(root.File("counts.txt")), step.counts) << step.name;
    EXPECT_EQ(root.Read("probe/program.exe").substr(0, 2), "MZ") << step.name;
    RemoveFile(build.output);
  }
}

TEST(MinGWObjectCacheTest, AFailedCompileOrLinkKeepsNoEntryAndARemovedSourceLeaves) {
  if (GetPathKind(kGcc64) != PathKind::File) GTEST_SKIP() << kGcc64 << " is missing: run scripts/setup.sh";
  TempFolder root;
  ScopedEnvironment appRoot("VELMARIS_APP_ROOT", root.path());
  root.Write("src/a.c", "int vl_b(void);\nint main(void) { return vl_b(); }\n");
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

  // Both compile, but the program does not link: neither the new nor the reused entry is kept.
  root.Write("src/b.c", "int vl_other(void) { return 2; }\n");
  EXPECT_NE(RunMinGWCompile(kGcc64, root.File("src"), program, true, out, err, objects), 0);
  EXPECT_EQ(GetPathKind(objects + "/a.c.key"), PathKind::Missing);
  EXPECT_EQ(GetPathKind(objects + "/b.c.key"), PathKind::Missing);

  // A removed source's entry leaves; files of other names in the folder are not the cache's to remove.
  root.Write("src/a.c", "int main(void) { return 0; }\n");
  RemoveFile(root.File("src/b.c"));
  for (const char* name : {"notes.txt", "b.c.keep", "b.h.o"}) ASSERT_TRUE(WriteFileBytes(objects + "/" + name, "x"));
  ASSERT_EQ(RunMinGWCompile(kGcc64, root.File("src"), program, true, out, err, objects), 0) << err;
  std::vector<std::string> left;
  for (const FolderEntry& entry : ListFolder(objects)) left.push_back(entry.name);
  std::sort(left.begin(), left.end());
  const std::vector<std::string> expected = {"a.c.d",  "a.c.err",  "a.c.key", "a.c.o",
                                             "a.c.out", "b.c.keep", "b.h.o",   "notes.txt"};
  EXPECT_EQ(left, expected);
}

/// Sources a.c (VL_A of h.h) and b.c (main) under a temporary application root, built through their object
/// folder and, for reference, without it.
class CacheProject {
 public:
  CacheProject() {
    root.Write("src/h.h", "#define VL_A 1\n");
    root.Write("src/a.c", "#include \"h.h\"\nint vl_a(void) { return VL_A; }\n");
    root.Write("src/b.c", "int vl_a(void);\nint main(void) { return vl_a(); }\n");
    CreateFolder(root.File("out"));
    CreateFolder(root.File("ref"));
  }
  /// The build through the object folder; its exit code, its messages in `err`.
  int Build(std::string& err, const std::string& gcc = kGcc64) {
    std::string out;
    err.clear();
    return RunMinGWCompile(gcc, root.File("src"), program, true, out, err, objects);
  }
  /// True when the program is the one a full build of the sources as they are now makes.
  bool IsFullBuild() {
    std::string out, err;
    if (RunMinGWCompile(kGcc64, root.File("src"), root.File("ref/main.exe"), true, out, err) != 0) return false;
    return root.Read("out/main.exe") == root.Read("ref/main.exe");
  }
  FileStamp StampOf(const char* entry) const {
    FileStamp stamp;
    GetFileStamp(objects + "/" + entry, stamp);
    return stamp;
  }

  TempFolder root;
  ScopedEnvironment appRoot{"VELMARIS_APP_ROOT", root.path()};
  const std::string program = root.File("out/main.exe");
  const std::string objects = MinGWObjectCacheFolder(program);
};

TEST(MinGWObjectCacheTest, AnObjectThatNoLongerMatchesWhatWasMadeIsCompiledAgain) {
  if (GetPathKind(kGcc64) != PathKind::File) GTEST_SKIP() << kGcc64 << " is missing: run scripts/setup.sh";
  for (const std::string damage : {"changed", "truncated"}) {
    CacheProject p;
    std::string err;
    ASSERT_EQ(p.Build(err), 0) << err;
    const std::string object = p.objects + "/a.c.o";
    if (damage == "changed") {
      // An object that links as well, but returns something else.
      p.root.Write("other/a.c", "int vl_a(void) { return 9; }\n");
      std::string out;
      ASSERT_EQ(RunMinGWGcc(kGcc64, {"-c", p.root.File("other/a.c"), "-o", object}, out, err), 0) << err;
    } else {
      std::string bytes;
      ASSERT_TRUE(ReadFileBytes(object, bytes));
      ASSERT_TRUE(WriteFileBytes(object, bytes.substr(0, bytes.size() / 2)));
    }
    const FileStamp damaged = p.StampOf("a.c.o");
    EXPECT_EQ(p.Build(err), 0) << damage << ": " << err;
    EXPECT_TRUE(p.IsFullBuild()) << damage;
    EXPECT_FALSE(p.StampOf("a.c.o") == damaged) << damage;
    EXPECT_EQ(GetPathKind(p.objects + "/a.c.key"), PathKind::File) << damage;
  }
}

TEST(MinGWObjectCacheTest, AFolderThatCannotBeWrittenBuildsFromPrivateObjectsAndKeepsItsEntriesWhole) {
  if (GetPathKind(kGcc64) != PathKind::File) GTEST_SKIP() << kGcc64 << " is missing: run scripts/setup.sh";
  CacheProject p;
  std::string err;
  ASSERT_EQ(p.Build(err), 0) << err;
  std::string kept, now;
  ASSERT_TRUE(ReadFileBytes(p.objects + "/a.c.o", kept));
  const UnwritableFolder unwritable(p.objects);
  if (!unwritable.locked()) GTEST_SKIP() << "this file system cannot make " << p.objects << " unwritable";

  p.root.Write("src/h.h", "#define VL_A 2\n");
  EXPECT_EQ(p.Build(err), 0) << err;
  EXPECT_TRUE(p.IsFullBuild());
  EXPECT_NE(err.find("Could not remove the kept object of " + p.root.File("src/a.c") + " from " + p.objects + "."),
            std::string::npos)
      << err;
  ASSERT_TRUE(ReadFileBytes(p.objects + "/a.c.o", now));
  EXPECT_EQ(now, kept);

  // Back to the header the entry was made from: the entry is still the object of that header.
  p.root.Write("src/h.h", "#define VL_A 1\n");
  EXPECT_EQ(p.Build(err), 0) << err;
  EXPECT_TRUE(p.IsFullBuild());
}

TEST(MinGWObjectCacheTest, AHeaderChangedWhileTheCompileRunsIsCompiledAgainNextTime) {
  if (GetPathKind(kGcc64) != PathKind::File) GTEST_SKIP() << kGcc64 << " is missing: run scripts/setup.sh";
  CacheProject p;
  // A compiler that, once, changes the header after compiling a.c from the old one. It stands for another writer
  // of the source folder, which the compile sandbox keeps the compiler itself from being.
  const ScopedEnvironment unconfined(kUnconfinedRunsVariable, "1");
  const std::string flag = p.root.Write("change-header", "");
  const std::string gcc = p.root.Write(
      "bin/x86_64-w64-mingw32-gcc",
      "#!/bin/sh\n" + std::string(kGcc64) + " \"$@\"\ncode=$?\ncase \"$*\" in *a.c.d*)\n  if [ -f '" + flag +
          "' ]; then printf '#define VL_A 2\\n' > '" + p.root.File("src/h.h") + "'; rm -f '" + flag +
          "'; fi;;\nesac\nexit $code\n");
  ASSERT_EQ(::chmod(gcc.c_str(), 0755), 0);
  std::string err;
  ASSERT_EQ(p.Build(err, gcc), 0) << err;
  ASSERT_EQ(GetPathKind(flag), PathKind::Missing);
  ASSERT_EQ(p.root.Read("src/h.h"), "#define VL_A 2\n");

  EXPECT_EQ(p.Build(err, gcc), 0) << err;
  EXPECT_TRUE(p.IsFullBuild());
  EXPECT_EQ(GetPathKind(p.objects + "/a.c.key"), PathKind::File);
}

TEST(MinGWObjectCacheTest, AnObjectFolderThatIsALinkIsRefusedAndNothingBehindItIsTouched) {
  if (GetPathKind(kGcc64) != PathKind::File) GTEST_SKIP() << kGcc64 << " is missing: run scripts/setup.sh";
  // The entry folder of one output, and Build/MinGWObjects that holds every entry folder and their locks.
  for (const bool whole : {false, true}) {
    CacheProject p;
    const std::string linked = whole ? ParentFolder(p.objects) : p.objects;
    TempFolder outside;
    outside.Write("a.c.o", "not the cache's");
    outside.Write("z.c.key", "not the cache's either");
    ASSERT_TRUE(MakeFolderTree(ParentFolder(linked)));
    ASSERT_EQ(::symlink(outside.path().c_str(), linked.c_str()), 0);

    std::string err;
    EXPECT_EQ(p.Build(err), 0) << err;
    EXPECT_TRUE(p.IsFullBuild());
    EXPECT_NE(err.find("The MinGW object folder " + linked +
                       " is a symbolic link, not a folder; the build compiles without it."),
              std::string::npos)
        << err;
    std::vector<std::string> names;
    for (const FolderEntry& entry : ListFolder(outside.path())) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.c.o", "z.c.key"})) << linked;
    EXPECT_EQ(outside.Read("a.c.o"), "not the cache's");
  }
}

}  // namespace
}  // namespace velmaris
