/*
 * Feeds a table's lines to the driver as one batch, then matches replies to exchanges by position.
 */
#include "support/driver_exchanges.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace qm::testing {

void expect_replies_with_no_capsule(const std::vector<Exchange>& exchanges) {
  TempDir data;
  std::vector<std::string> lines;
  for (const auto& e : exchanges) lines.push_back(e.line);
  auto replies = run_invoke(lines, {{"XDG_DATA_HOME", data.path().string()}});
  // ASSERT returns from the function here, because the loop below would index past the end of a
  // shorter reply list.
  ASSERT_EQ(replies.size(), exchanges.size());
  for (size_t i = 0; i < exchanges.size(); ++i)
    EXPECT_EQ(json::dump_compact(replies[i]), exchanges[i].reply) << exchanges[i].line;
}

}  // namespace qm::testing
