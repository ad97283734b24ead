/*
 * Keeps one process-wide handler without a lock, so set it before any thread reaches a step.
 */
#include "core/fault_points.h"

#include <utility>

namespace qm::fault_points {
namespace {

Handler& handler() {
  static Handler h;
  return h;
}

}  // namespace

void set_handler(Handler h) { handler() = std::move(h); }

Status reach(std::string_view step) {
  if (const Handler& h = handler()) return h(step);
  return {};
}

}  // namespace qm::fault_points
