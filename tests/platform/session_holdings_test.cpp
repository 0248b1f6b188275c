// What a session's processes hold beyond what they held at rest, from the watch's listings: a handle not there at
// rest (one more, or one of the session's own put in another's place), a name the namespace did not have; fewer is
// no sign, and a listing that is not whole (cut short, "failed", a line that is not the watch's, text after its end)
// is named as one.

#include <gtest/gtest.h>

#include <string>

#include "platform/confinement/session_holdings.h"

namespace velmaris {
namespace {

TEST(SessionHoldingsTest, AHandleOrANameNotThereAtRestIsWhatTheSessionWasGiven) {
  const std::string services = "h 3c 4 11 120116\nh 3c 8 13 f003f\n";
  const std::string plugplay = "h 48 4 11 120116\n";
  const std::string global = "n 0047006c006f00620061006c 0053\n";  // "Global", "S"
  const std::string atRest = services + plugplay + global + "end\n";
  const std::string notWhole = "a listing of the session's handles that could not be read whole";
  struct Case {
    const char* name;
    std::string after;
    std::string grown;
  };
  const Case cases[] = {
      {"the same", atRest, ""},
      {"the same, lines ended by \\r\\n and in another order",
       "n 0047006c006f00620061006c 0053\r\nh 48 4 11 120116\r\nh 3c 8 13 f003f\r\nh 3c 4 11 120116\r\nend\r\n", ""},
      {"a handle fewer", services + global + "end\n", ""},
      {"a handle given to a process", services + "h 3c c 13 f003f\n" + plugplay + global + "end\n",
       "handle 0xc of process 0x3c"},
      {"a handle of its own closed and another put under its value", "h 3c 4 11 120116\nh 3c 8 25 f001f\n" +
       plugplay + global + "end\n", "handle 0x8 of process 0x3c"},
      {"a process not there at rest", atRest.substr(0, atRest.size() - 4) + "h 99 4 11 1\nend\n",
       "handle 0x4 of process 0x99"},
      {"a name cut within a unit", services + plugplay + global + "n 0056006500 00530065006300740069006f006e\nend\n",
       notWhole},
      {"a new name", services + plugplay + global + "n 00560065006c006d0061007200690073 00530065006300740069006f006e\nend\n",
       "a named object Velmaris (Section)"},
      {"a name twice", services + plugplay + global + global + "end\n", "a named object Global (S)"},
      {"cut short", services + plugplay, notWhole},
      {"failed", "failed\n", notWhole},
      {"a line not the watch's", services + "h 3c x 13 f003f\nend\n", notWhole},
      {"a handle line of three numbers", services + "h 3c 13 f003f\nend\n", notWhole},
      {"a name not in hex", "n Velmaris 0053\nend\n", notWhole},
      {"text after the end", atRest + "h 3c c 13 f003f\n", notWhole},
      {"nothing", "", notWhole},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldingsGrown(ParseSessionHoldings(atRest), ParseSessionHoldings(c.after)), c.grown) << c.name;
  }
  // Nothing is judged against a listing at rest that is not whole.
  EXPECT_EQ(HoldingsGrown(ParseSessionHoldings(""), ParseSessionHoldings(atRest)), notWhole);
  EXPECT_TRUE(ParseSessionHoldings(atRest).whole);
  EXPECT_EQ(ParseSessionHoldings(atRest + atRest).whole, false);
}

}  // namespace
}  // namespace velmaris
