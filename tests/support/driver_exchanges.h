// Request lines sent to the command driver and the reply lines they must get, for the tables of
// commands whose arguments decode (or fail to) before any capsule is open.
#pragma once

#include <string>
#include <vector>

namespace qm::testing {

struct Exchange {
  std::string line;
  std::string reply;  // compact JSON, byte for byte
};

// Sends every line to one driver process whose data directory holds no capsule, and expects each
// reply in turn.
void expect_replies_with_no_capsule(const std::vector<Exchange>& exchanges);

}  // namespace qm::testing
