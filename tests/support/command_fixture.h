// A capsule database opened in a fresh command context, for tests that call commands the way the
// interface does and look at the rows they leave behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "capsule/runtime_state.h"
#include "config/app_handle.h"
#include "core/json.h"
#include "main/command_table.h"
#include "support/test_support.h"

namespace qm::testing {

// The arguments of send_message_and_log_run: a user's turn in the thread, logged as a queued local run.
json::Json chat_turn_args(int64_t thread_id, int64_t project_id, const std::string& content);

class OpenCapsuleTest : public ::testing::Test {
 protected:
  void SetUp() override;

  commands::Reply call(const std::string& name, const json::Json& args = json::Json::object());
  // The reply value; the test fails when the command answers an error.
  json::Json ok(const std::string& name, const json::Json& args = json::Json::object());
  // The error text; the test fails when the command succeeds.
  std::string error(const std::string& name, const json::Json& args = json::Json::object());

  int64_t count(const std::string& table);
  // The first column of every row, as JSON values.
  json::Json column(const std::string& sql);
  void exec(const std::string& sql);

  TempDir dir_;
  std::filesystem::path db_;
  capsule::SharedCapsuleState state_;
  AppHandle app_{dir_.path(), kQuickVerifierIterations};
};

}  // namespace qm::testing
