// Fixture builders for runs, threads and memory proposals in a capsule database (make_capsule_db),
// written with plain SQL so that tests of the proposal store do not depend on the stores that
// normally write those rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::testing {

// One row of `runs` (mode "chat", status "succeeded"); returns its id.
int64_t insert_run(const std::filesystem::path& db);

struct FixtureMessage {
  std::string role;
  std::string content;
};

struct FixtureThread {
  int64_t project_id = 0;
  int64_t thread_id = 0;
  std::vector<int64_t> message_ids;
};

// A project with one thread and one session holding the messages in order.
FixtureThread insert_thread(const std::filesystem::path& db, const std::string& title,
                            const std::vector<FixtureMessage>& messages);

// `count` pending proposals sharing one creation time, inserted by hand in one transaction (for
// paging, where how they were created does not matter); returns their ids in insertion order.
std::vector<int64_t> insert_proposals(const std::filesystem::path& db, int count, const std::string& created_at);

// Overwrites a proposal's status and creation time (the operations never let a test choose them).
void set_proposal_row(const std::filesystem::path& db, int64_t id, const std::string& status,
                      const std::string& created_at);

// Adds an audit entry by hand, for actor filters and actor counts.
void add_proposal_action(const std::filesystem::path& db, int64_t proposal_id, const std::string& action,
                         const std::string& actor);

// Number of rows in a table.
int64_t count_rows(const std::filesystem::path& db, const std::string& table);

}  // namespace qm::testing
