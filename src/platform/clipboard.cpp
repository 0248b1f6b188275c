/*
 * Holds one process-wide clipboard pointer in an atomic, so installing and reading it need no
 * lock.
 */
#include "platform/clipboard.h"

#include <atomic>

namespace velmaris {
namespace {
std::atomic<ClipboardBackend*> g_backend{nullptr};
}  // namespace

void SetClipboardBackend(ClipboardBackend* backend) { g_backend.store(backend); }

ClipboardBackend* CurrentClipboardBackend() { return g_backend.load(); }

}  // namespace velmaris
