// The message ids of a search's hits, in order; a failed search fails the test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "storage/index/index.h"

namespace qm::storage::index {

inline std::vector<int64_t> ids(const Result<std::vector<FullTextHit>>& hits) {
  EXPECT_TRUE(hits.ok()) << hits.error();
  std::vector<int64_t> out;
  if (hits.ok()) {
    for (const auto& h : *hits) out.push_back(h.message_id);
  }
  return out;
}

}  // namespace qm::storage::index
