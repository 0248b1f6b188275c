/*
 * Holds one process-wide pointer in an atomic, so that threads can install and fetch the services
 * without a lock.
 */
#include "platform/platform_services.h"

#include <atomic>

namespace velmaris {
namespace {
std::atomic<PlatformServices*> g_services{nullptr};
}  // namespace

void SetPlatformServices(PlatformServices* services) { g_services.store(services); }

PlatformServices* CurrentPlatformServices() { return g_services.load(); }

}  // namespace velmaris
