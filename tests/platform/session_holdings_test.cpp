// What a session's processes hold beyond what they held at rest, from the watch's listings: a process with more
// handles, a name the namespace did not have; fewer is no sign, and a listing that is not whole (cut short, a line
// that is not the watch's, text after its end) is named as one.

#include <gtest/gtest.h>

#include <string>

#include "platform/session_holdings.h"

namespace velmaris {
namespace {

TEST(SessionHoldingsTest, MoreHandlesOrANewNameIsWhatTheSessionWasGiven) {
  const std::string atRest = "h 60\nh 60\nh 72\nn 0047006c006f00620061006c 0053\nend\n";
  const std::string named =
      "n 00560065006c006d0061007200690073 00530065006300740069006f006e\n";  // "Velmaris", "Section"
  struct Case {
    const char* name;
    std::string after;
    std::string grown;
  };
  const Case cases[] = {
      {"the same", atRest, ""},
      {"the same, lines ended by \\r\\n and in another order",
       "h 72\r\nn 0047006c006f00620061006c 0053\r\nh 60\r\nh 60\r\nend\r\n", ""},
      {"a handle fewer", "h 60\nh 72\nn 0047006c006f00620061006c 0053\nend\n", ""},
      {"two handles more", "h 60\nh 60\nh 60\nh 72\nh 72\nn 0047006c006f00620061006c 0053\nend\n",
       "handles of process 60 (1 more), handles of process 72 (1 more)"},
      {"a process not there at rest", atRest.substr(0, atRest.size() - 4) + "h 99\nend\n",
       "handles of process 99 (1 more)"},
      {"a new name", atRest.substr(0, atRest.size() - 4) + named + "end\n", "a named object Velmaris (Section)"},
      {"a name twice", atRest.substr(0, atRest.size() - 4) + "n 0047006c006f00620061006c 0053\nend\n",
       "a named object Global (S)"},
      {"cut short", "h 60\nh 60\nh 72\n", "a listing of the session's handles that could not be read whole"},
      {"failed", "failed\n", "a listing of the session's handles that could not be read whole"},
      {"a line not the watch's", "h 60\nh 60\nh 72\nh x\nend\n",
       "a listing of the session's handles that could not be read whole"},
      {"a name not in hex", "n Velmaris 0053\nend\n", "a listing of the session's handles that could not be read whole"},
      {"text after the end", atRest + "h 60\n", "a listing of the session's handles that could not be read whole"},
      {"nothing", "", "a listing of the session's handles that could not be read whole"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldingsGrown(ParseSessionHoldings(atRest), ParseSessionHoldings(c.after)), c.grown) << c.name;
  }
  // A listing at rest that is not whole judges nothing as at rest.
  EXPECT_NE(HoldingsGrown(ParseSessionHoldings(""), ParseSessionHoldings(atRest)), "");
  EXPECT_TRUE(ParseSessionHoldings(atRest).whole);
  EXPECT_EQ(ParseSessionHoldings(atRest).counts.at("h 60"), 2);
}

}  // namespace
}  // namespace velmaris
