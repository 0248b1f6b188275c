#pragma once
// The open project the force-split tests share: a small approved description and structure, a language preset
// and the registry row of the stub being split (S000004 CalcMain below the root).

#include <string>
#include <string_view>

#include "support/stage_project.h"

namespace velmaris {

inline constexpr std::string_view kCalcMainRow =
    "S000004,CalcMain,FEATURE,S000001,20_CalcMain.inc,Leaf,Frontier,Incomplete,Pending,Yes,1,2,0,No,REQ1;REQ2,900,"
    "Sums the numbers,SUB VL_S000004(),,,4,S000001,,NotStarted,,0,,,,No";

class ForceProject : public StageProject {
 public:
  /// `language` and `preset` as the profile stores them.
  ForceProject(std::string_view language = "PowerBASIC", std::string_view preset = "POWERBASIC") {
    SetProfile(language, preset, "");
    Write("10_Definition/12_Approved_Description.txt", "  A calculator that sums a list of numbers.  \r\n");
    Write("10_Definition/10_User_Description.txt", "Sum numbers.");
    Write("20_Structure/20_Feature_List.txt", "Sum numbers\r\nPrint the total\r\n\r\n");
    Write("20_Structure/21_Process_Flow.txt", "Read, sum, print\r\n");
    Write("20_Structure/22_Subsystems.txt", "Calculator");
    Write("20_Structure/23_Commands.txt", "calc <file>\r\n");
  }
};

}  // namespace velmaris
