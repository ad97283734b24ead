/*
 * The constructor installs a handler that returns an error at the matching step and success at
 * others.
 */
#include "support/fault_injection.h"

#include "core/fault_points.h"

namespace qm::testing {

FailAt::FailAt(std::string step) {
  fault_points::set_handler([step = std::move(step)](std::string_view reached) -> Status {
    if (reached == step) return err("Injected failure at " + step);
    return {};
  });
}

// Resets to no handler at all; one set earlier is not restored.
FailAt::~FailAt() { fault_points::set_handler(nullptr); }

}  // namespace qm::testing
