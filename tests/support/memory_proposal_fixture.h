// Memory proposal rows and audit entries written by hand into a test capsule database
// (make_capsule_db), for states that the proposal operations never let a test choose.
// Runs and conversations come from run_fixture.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::testing {

// `count` pending proposals sharing one creation time, inserted in one transaction (for paging,
// where how they were created does not matter); returns their ids in insertion order.
std::vector<int64_t> insert_proposals(const std::filesystem::path& db, int count, const std::string& created_at);

// Overwrites a proposal's status and creation time.
void set_proposal_row(const std::filesystem::path& db, int64_t id, const std::string& status,
                      const std::string& created_at);

// Adds an audit entry, for actor filters and actor counts.
void add_proposal_action(const std::filesystem::path& db, int64_t proposal_id, const std::string& action,
                         const std::string& actor);

// Number of rows in a table.
int64_t count_rows(const std::filesystem::path& db, const std::string& table);

}  // namespace qm::testing
