// Linked into every test and benchmark program that links the engine: before the first test the services of the
// later stages are installed into the earlier stages' records, as the program's start-up does (app/app_main.cpp).
// The services whose installation a test decides itself (the definition services, the stub gates, provider
// detection) are left to the tests.

#include "readiness/readiness_services.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/deterministic_patches.h"

namespace {

[[maybe_unused]] const bool kStageServicesInstalled = [] {
  velmaris::InstallReadinessServices();
  velmaris::InstallDeterministicPatches();
  velmaris::InstallRequirementRows();
  return true;
}();

}  // namespace
