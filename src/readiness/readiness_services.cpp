#include "readiness/readiness_services.h"

#include "readiness/requirement_evidence.h"
#include "stubs/stage_services.h"

namespace velmaris {

void InstallReadinessServices() {
  StubsStageServices& services = StubsServices();
  services.checkRequirementEvidence = CheckRequirementEvidence;
  services.refreshRequirementLedgers = RefreshRequirementLedgers;
}

}  // namespace velmaris
