// The offline fixture driven in process in the supervisor's order (force round, level verification, freeze,
// then prepare, implement and MarkFixtureCompletion for each of the eight targets, then one readiness run).

#include <gtest/gtest.h>

namespace velmaris {
namespace {

TEST(OfflineFixtureDriver, SupervisorOrderCompletesEveryTargetAndReadinessStaysWorkflowOnly) {
  GTEST_SKIP() << "Missing: the final readiness run (RunFinalReadiness, src/readiness/readiness_run.h of helper "
                  "ready25, not committed), and a linkable fixture build: the canned coordinator calls "
                  "vl_child_<responsibility>_process(), while the force split names the canned children "
                  "MAIN_ISO_Modula_2_x86_PE32_Toolchain_0<i>_..., whose procedures are "
                  "vl_child_main_iso_modula_2_x86_pe32_toolchain_0<i>_... "
                  "(OfflineManifestTest.BriefEchoMakesTheChildNamesTheCoordinatorCalls).";
}

}  // namespace
}  // namespace velmaris
