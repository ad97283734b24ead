/*
 * Sends three lines to one driver process on a fresh data folder: status with no capsule open, an
 * unknown command name, and a bare line with only cmd, which must be answered like the helper's
 * request.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace qm {
namespace {

TEST(InvokeDriver, AnswersStatusAndUnknownNames) {
  testing::TempDir data;
  auto replies = testing::run_invoke({testing::request("get_capsule_status"), testing::request("Get_run"),
                                      R"({"cmd":"get_capsule_status"})"},
                                     {{"XDG_DATA_HOME", data.path().string()}});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(json::dump_compact(replies[0]), R"({"ok":{"is_open":false,"path":null,"opened_at":null}})");
  EXPECT_EQ(json::dump_compact(replies[1]), R"({"error":"Command Get_run not found"})");
  EXPECT_EQ(replies[2], replies[0]);
}

}  // namespace
}  // namespace qm
