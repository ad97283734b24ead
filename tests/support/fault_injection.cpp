#include "support/fault_injection.h"

#include "core/fault_point.h"

namespace qm::testing {
namespace {

std::string failing_step;

Status fail_at_step(std::string_view step) {
  if (step == failing_step) return err("Injected failure at " + std::string(step));
  return {};
}

}  // namespace

FailAt::FailAt(std::string step) {
  failing_step = std::move(step);
  fault::install(&fail_at_step);
}

FailAt::~FailAt() {
  fault::install(nullptr);
  failing_step.clear();
}

}  // namespace qm::testing
