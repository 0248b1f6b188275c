/*
 * Keeps one services record for the whole process, created on the first call.
 */
#include "stubs/stage_services.h"

namespace velmaris {

StubsStageServices& StubsServices() {
  static StubsStageServices services;
  return services;
}

}  // namespace velmaris
