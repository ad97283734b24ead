// Makes operations fail at one named step of core/fault_points.h while the object lives.
#pragma once

#include <string>

namespace qm::testing {

class FailAt {
 public:
  explicit FailAt(std::string step);
  ~FailAt();
  FailAt(const FailAt&) = delete;
  FailAt& operator=(const FailAt&) = delete;
};

}  // namespace qm::testing
