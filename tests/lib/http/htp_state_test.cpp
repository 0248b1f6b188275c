/*
 * Exercises the settings and error record that the HTTP code keeps for the calling thread:
 * timeouts, switches, proxy, bearer key, last error and log. The tests write through the public
 * setters and read back through the getters, reaching into detail::HtpState() to start over or to
 * see a field directly. They count on the fixture having put a fresh state in place, so a zero
 * timeout or an empty log means nothing was set yet. Order matters around HTP_Initialize, which
 * fills in defaults once and keeps timeouts chosen before it.
 */
#include <thread>

#include "http_test_support.h"

namespace velmaris {
namespace {

using testing_support::HttpTest;

using StateTest = HttpTest;

TEST_F(StateTest, TimeoutSettersApplyTheirRule) {
  struct Case {
    void (*set)(int32_t);
    int32_t (*get)();
    int32_t fallback;
  };
  const Case cases[] = {{HTP_SetResolveTimeout, HTP_GetResolveTimeout, 5000},
                        {HTP_SetConnectTimeout, HTP_GetConnectTimeout, 10000},
                        {HTP_SetSendTimeout, HTP_GetSendTimeout, 15000},
                        {HTP_SetReceiveTimeout, HTP_GetReceiveTimeout, 720000}};
  for (const Case& c : cases) {
    // The setter maps -1 to a stored 0, while 0 and other negatives such as -5 select the
    // fallback. The getter therefore never hands back the -1 that was passed in.
    c.set(-1);
    EXPECT_EQ(c.get(), 0);
    c.set(0);
    EXPECT_EQ(c.get(), c.fallback);
    c.set(-5);
    EXPECT_EQ(c.get(), c.fallback);
    c.set(1234);
    EXPECT_EQ(c.get(), 1234);
  }
  HTP_SetTimeouts(1, 2, 3, -1);
  // One sum checks three values at once: 1 * 1000 + 2 * 100 + 3 * 10 = 1230, so two swapped
  // arguments would change the result. The fourth argument follows the -1 rule and reads back as
  // 0.
  EXPECT_EQ(HTP_GetResolveTimeout() * 1000 + HTP_GetConnectTimeout() * 100 + HTP_GetSendTimeout() * 10, 1230);
  EXPECT_EQ(HTP_GetReceiveTimeout(), 0);
  HTP_SetAllTimeouts(77);
  EXPECT_EQ(HTP_GetSendTimeout(), 77);
}

TEST_F(StateTest, InitializeSetsDefaultsOnce) {
  // The key and the error are planted first to show that the first HTP_Initialize wipes them as
  // well as setting defaults.
  HTP_SetBearerKey("k");
  HTP_SetError("X", 5, "", "");
  HTP_Initialize();
  EXPECT_EQ(HTP_GetResolveTimeout(), 5000);
  EXPECT_EQ(HTP_GetConnectTimeout(), 10000);
  EXPECT_EQ(HTP_GetSendTimeout(), 15000);
  EXPECT_EQ(HTP_GetReceiveTimeout(), 720000);
  EXPECT_EQ(HTP_GetProxyBypass(), "<local>");
  EXPECT_EQ(HTP_GetTrace(), 1);
  EXPECT_EQ(HTP_GetBearerKey(), "");
  EXPECT_EQ(HTP_GetErrorLog(), "");
  // Trace is moved off its default of 1, because otherwise a second call that applied the defaults
  // again would go unnoticed.
  HTP_SetTrace(0);
  HTP_Initialize();  // a second call changes nothing
  EXPECT_EQ(HTP_GetTrace(), 0);
}

TEST_F(StateTest, TimeoutsSetBeforeInitializeSurviveIt) {
  // This value equals the default; 60000 and 42 differ from theirs, so those two prove that the
  // caller's choice wins.
  HTP_SetConnectTimeout(10000);
  HTP_SetReceiveTimeout(60000);
  HTP_SetResolveTimeout(42);
  HTP_Initialize();
  EXPECT_EQ(HTP_GetConnectTimeout(), 10000);
  EXPECT_EQ(HTP_GetReceiveTimeout(), 60000);
  EXPECT_EQ(HTP_GetResolveTimeout(), 42);

  // HTP_Initialize takes effect once per state, so a new state is needed to run it again. This
  // round sets a single timeout and expects defaults in the other three.
  detail::HtpState() = HtpThreadState{};
  HTP_SetReceiveTimeout(60000);
  HTP_Initialize();
  EXPECT_EQ(HTP_GetReceiveTimeout(), 60000);
  EXPECT_EQ(HTP_GetResolveTimeout(), 5000);
  EXPECT_EQ(HTP_GetConnectTimeout(), 10000);
  EXPECT_EQ(HTP_GetSendTimeout(), 15000);
}

TEST_F(StateTest, SmallSettersNormaliseTheirValues) {
  // The accepted indexes end at 30: the neighbours of the range, 31 and -1, fall back to 0 instead
  // of being clamped to the nearest end.
  for (int32_t index : {31, -1}) {
    HTP_SetUserAgentIndex(index);
    EXPECT_EQ(HTP_GetUserAgentIndex(), 0);
  }
  HTP_SetUserAgentIndex(30);
  EXPECT_EQ(HTP_GetUserAgentIndex(), 30);
  HTP_SetProxy("  proxy:8080  ", " <local> ");
  EXPECT_EQ(HTP_GetProxyServer(), "proxy:8080");
  EXPECT_EQ(HTP_GetProxyBypass(), "<local>");
  HTP_EnableProxy(0);
  EXPECT_EQ(detail::HtpState().Settings.UseProxy, 0);
  // Switches store any nonzero number as 1, unlike the flags below, which keep 36 as given.
  HTP_SetTrace(7);
  EXPECT_EQ(HTP_GetTrace(), 1);
  HTP_SetSpareSwitch(9);
  EXPECT_EQ(HTP_GetSpareSwitch(), 1);
  HTP_SetDefaultFlags(36);
  EXPECT_EQ(HTP_GetDefaultFlags(), 36u);
  HTP_SetBearerKey("  key  ");
  EXPECT_EQ(HTP_GetBearerKey(), "key");
}

TEST_F(StateTest, ErrorLineForm) {
  struct Case {
    const char* procedure;
    int32_t code;
    std::string context;
    std::string type;
    std::string expected;
  };
  // Empty context or type drops its whole bracket. A positive code gets a leading space where a
  // negative one has its sign, and the context is cut to 80 characters. Query values are masked
  // before they reach the line. Unknown codes add their 32-bit hex form, so -7 shows as FFFFFFF9.
  const Case cases[] = {
      {"P", 404, "http://h/x", "GET", "P (URL: http://h/x) (Type: GET): Error ( 404): HTTP status code 404"},
      {"P", 122, "", "", "P: Error ( 122): Insufficient buffer"},
      {"P", 12029, "", "t", "P (Type: t): Error ( 12029): Cannot connect to server"},
      {"P", 12002, std::string(100, 'c'), "", "P (URL: " + std::string(80, 'c') + "): Error ( 12002): Request timed out"},
      {"P", 400, "https://h/v1?key=SECRET&alt=json", "", "P (URL: https://h/v1?key=[REDACTED]&alt=[REDACTED]): Error ( 400): HTTP status code 400"},
      {"P", -7, "", "", "P: Error (-7): Unknown error: -7 (Hex: FFFFFFF9)"},
      {"P", 99999, "", "", "P: Error ( 99999): Unknown error: 99999 (Hex: 1869F)"},
  };
  for (const Case& c : cases) {
    HTP_SetError(c.procedure, c.code, c.context, c.type);
    EXPECT_EQ(Unstamped(HTP_GetLastError()), c.expected);
    EXPECT_EQ(HTP_GetLastErrorCode(), c.code);
  }
}

TEST_F(StateTest, CodeZeroRecordsNothing) {
  HTP_SetError("P", 0, "context", "type");
  EXPECT_EQ(HTP_GetLastErrorCode(), 0);
  EXPECT_EQ(HTP_GetLastError(), "No errors recorded.");
  EXPECT_EQ(HTP_GetErrorLog(), "");
  EXPECT_EQ(HTP_ErrorCodeText(0), "OK");
}

TEST_F(StateTest, LogStaysBoundedAndClearsOnRequest) {
  // Each line has 125 characters before its stamp, so 400 of them pass 50,000 and force trimming.
  // The lower bound shows that trimming keeps a good part of the log rather than emptying it.
  for (int i = 0; i < 400; ++i) HTP_SetError("Procedure", 12002, std::string(60, 'u'), "type");
  EXPECT_LE(HTP_GetErrorLog().size(), 16384u);
  EXPECT_GE(HTP_GetErrorLog().size(), 8192u);
  EXPECT_EQ(HTP_GetErrorLog().substr(HTP_GetErrorLog().size() - 2), "\r\n");
  // Argument 0 resets the last code but leaves the log; 1 empties the log too.
  HTP_ClearError(0);
  EXPECT_FALSE(HTP_GetErrorLog().empty());
  EXPECT_EQ(HTP_GetLastErrorCode(), 0);
  HTP_ClearError(1);
  EXPECT_TRUE(HTP_GetErrorLog().empty());
}

TEST_F(StateTest, StateIsPerThread) {
  HTP_SetReceiveTimeout(1234);
  HTP_SetError("Here", 12002, "", "");
  // Starting at -1 makes the expected 0 proof that the thread really wrote its result. The join
  // must come before the reads, as the lambda writes to these locals by reference.
  int32_t other_timeout = -1;
  int32_t other_code = -1;
  std::thread([&] {
    other_timeout = HTP_GetReceiveTimeout();
    other_code = HTP_GetLastErrorCode();
  }).join();
  // The new thread never ran HTP_Initialize, so it sees 0 and not the default of 720000.
  EXPECT_EQ(other_timeout, 0);
  EXPECT_EQ(other_code, 0);
  EXPECT_EQ(HTP_GetReceiveTimeout(), 1234);
}

TEST_F(StateTest, TraceRedactsQueryValuesAndBearerKey) {
  HTP_SetBearerKey("sk-123");
  // Masking needs a value after the equals sign: "x=" and "flag" stay as they are. A question mark
  // inside the fragment starts another query, whose value ends at the space, so "tail" survives.
  // The bearer key is replaced even outside a query.
  EXPECT_EQ(detail::RedactForTrace("[HTP] -> GET http://h/p?key=abc&x=&flag#frag?y=2 tail sk-123"),
            "[HTP] -> GET http://h/p?key=[REDACTED]&x=&flag#frag?y=[REDACTED] tail [REDACTED_SECRET]");
}

}  // namespace
}  // namespace velmaris
