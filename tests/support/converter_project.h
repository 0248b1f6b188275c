#pragma once
// The Celsius converter: a program whose command takes a value, with one shown run of it (`--to-f 100`) and one
// held back from the coder (`--to-f 37`). Tests of the expected runs' pair, in the engine and in the windows, start
// from this project.

#include <gtest/gtest.h>

#include <string>

#include "definition/runs_contract.h"
#include "definition/structure_brief.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "platform/files.h"
#include "support/stage_project.h"

namespace velmaris {

inline constexpr const char* kConverterBrief =
    "A converter from Celsius to Fahrenheit. `converter --to-f C` prints \"F=<degrees Fahrenheit>\"; "
    "`converter --self-test` prints \"PASS\".";

inline const std::string kConverterShownRuns =
    "RUN 1: the self-test passes\r\nSHOWS: REQ-000001\r\nARGS: --self-test\r\nINPUT: none\r\nEXIT: 0\r\n"
    "STDOUT EXACTLY:\r\n| PASS\r\nSTDERR EXACTLY:\r\nEND RUN\r\n\r\n"
    "RUN 2: boiling water\r\nSHOWS: REQ-000002\r\nARGS: --to-f 100\r\nINPUT: none\r\nEXIT: 0\r\n"
    "STDOUT EXACTLY:\r\n| F=212\r\nEND RUN\r\n";
inline const std::string kConverterHeldBackRuns =
    "HELD-BACK RUNS:\r\n\r\nRUN 3: body temperature\r\nSHOWS: REQ-000002\r\nARGS: --to-f 37\r\nINPUT: none\r\n"
    "EXIT: 0\r\nSTDOUT EXACTLY:\r\n| F=98\r\nEND RUN\r\n";

/// The converter's approved description, its structure lists tied to it, and its pair of runs saved.
inline void WriteConverterProject(const StageProject& project) {
  project.SetProfile("MinGW64", "MINGW64", "");
  project.Write("10_Definition/11_AI_Refined_Description.txt", kConverterBrief);
  project.Write("10_Definition/12_Approved_Description.txt", kConverterBrief);
  CurrentProject().DescriptionApproved = 1;
  for (const std::string& path : {FeatureListPath(), ProcessFlowPath(), SubsystemsListPath()}) {
    ASSERT_TRUE(WriteTextFileAtomic(path, "- converts temperatures\r\n"));
  }
  ASSERT_TRUE(WriteTextFileAtomic(LanguagesListPath(), "MinGW64\r\n"));
  ASSERT_TRUE(WriteTextFileAtomic(CommandsListPath(), "- --to-f C: prints C degrees Celsius in Fahrenheit\r\n"
                                                      "- --self-test: checks the conversion\r\n"));
  RecordStructureBrief();
  std::string message;
  ASSERT_TRUE(RunsContractSave(kConverterShownRuns, kConverterHeldBackRuns, message)) << message;
}

}  // namespace velmaris
