/*
 * Keeps one process-wide handler in an atomic pointer, so it can be swapped while other threads
 * pass steps.
 */
#include "core/fault_point.h"

#include <atomic>

namespace qm::fault {
namespace {

std::atomic<Handler> installed{nullptr};

}  // namespace

Handler install(Handler handler) { return installed.exchange(handler); }

Status at(std::string_view step) {
  Handler handler = installed.load(std::memory_order_relaxed);
  if (!handler) return {};
  return handler(step);
}

}  // namespace qm::fault
