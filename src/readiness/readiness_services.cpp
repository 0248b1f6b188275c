/*
 * Fills the service slots at start-up, so code holding only those records reaches this stage's
 * evidence check, ledger refresh and offline fixture answers through function pointers.
 */
#include "readiness/readiness_services.h"

#include "providers/test_provider.h"
#include "readiness/offline_fixture_answers.h"
#include "readiness/requirement_evidence.h"
#include "stubs/stage_services.h"

namespace velmaris {

void InstallReadinessServices() {
  StubsStageServices& services = StubsServices();
  services.checkRequirementEvidence = CheckRequirementEvidence;
  services.refreshRequirementLedgers = RefreshRequirementLedgers;
  TestProviderAnswers().offlineFixtureAnswer = OfflineFixtureAnswer;
}

}  // namespace velmaris
