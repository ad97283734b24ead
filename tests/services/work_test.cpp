/*
 * Runs the project, thread and message operations of the work service on a temporary database and
 * checks both their answers and the rows they leave. The fixture's lib writes starting data
 * directly, so a test can set up imported and manual content alike, and SQL counts afterwards show
 * what a call stored, removed or detached. Besides the plain cases it fixes the difference between
 * imported and manual messages, the numbers in the workspace overview, and what is reported when
 * the search index cannot be rebuilt.
 */
#include "services/work.h"

#include <gtest/gtest.h>

#include "storage/index/index.h"
#include "support/library_fixture.h"

namespace qm {
namespace {

namespace work = services::work;

class WorkService : public testing::LibraryTest {
 protected:
  // Reads the stored name directly, so rename checks do not depend on the service's own listing.
  std::string project_name(int64_t id) {
    return conn
        .query_one(
            "SELECT name FROM projects WHERE id = ?1", [](const sqlite::Statement& r) { return r.get_text(0); }, id)
        .value();
  }
};

TEST_F(WorkService, ListsLibraryAndManualProjectsNewestFirstWithMessageCounts) {
  // The fixed early date makes this project older than the one created below, which therefore has
  // to be listed first.
  int64_t library = lib.project("Export", "chatgpt", "2024-01-01T00:00:00+00:00");
  int64_t t = lib.thread(library, "T");
  // Each message gets its own session, so the expected count of 2 has to be gathered across
  // sessions.
  lib.message(lib.session(t), "user", "a");
  lib.message(lib.session(t), "user", "b");
  // Creating accepts an empty name, whereas renaming to one is refused.
  auto manual = work::create_project(db, "");
  ASSERT_TRUE(manual.ok()) << manual.error();
  EXPECT_EQ(manual->name, "");
  EXPECT_EQ(manual->origin, "manual");
  EXPECT_FALSE(manual->description.has_value());

  auto projects = work::list_projects(db).value();
  ASSERT_EQ(projects.size(), 2u);
  // The project returned by the creation must match the listed one in every serialised field.
  EXPECT_EQ(json::dump_compact(to_json(projects[0])), json::dump_compact(to_json(*manual)));
  EXPECT_EQ(projects[1].id, library);
  EXPECT_EQ(projects[1].origin, "chatgpt");
  EXPECT_EQ(projects[1].message_count, 2);
}

TEST_F(WorkService, RenameTrimsAndRefusesEmptyOrUnknown) {
  int64_t p = lib.project("Old", "manual");
  // U+3000 is the ideographic space, so the trimming has to know Unicode whitespace and not just
  // ASCII.
  EXPECT_EQ(work::rename_project(db, p, " \t\u3000 ").error(), "Project name cannot be empty");
  // The refused rename must not have touched the row.
  EXPECT_EQ(project_name(p), "Old");
  ASSERT_TRUE(work::rename_project(db, p, "  New name \n").ok());
  EXPECT_EQ(project_name(p), "New name");
  EXPECT_EQ(work::rename_project(db, 999, "x").error(), "Project not found");
  EXPECT_EQ(work::delete_project(db, 999).error(), "Project not found");
}

TEST_F(WorkService, DeletingALibraryProjectLeavesItsCopiesWithoutSource) {
  int64_t library = lib.project("Export");
  int64_t source = lib.thread(library, "Source");
  lib.message(lib.session(source), "user", "hello");
  int64_t manual = lib.project("Work", "manual");
  auto copy = work::copy_library_thread_to_project(db, source, manual, std::nullopt).value();
  // Makes sure the source is known before the deletion, so that its absence at the end is the
  // result of deleting the project.
  ASSERT_TRUE(work::get_thread_source_info(db, copy.id).value().has_value());

  ASSERT_TRUE(work::delete_project(db, library).ok());
  // What remains is the manual project, the copied thread and its one copied message. The
  // provenance row goes with its source, and the copy then reports no source at all.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM threads"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM project_thread_sources"), 0);
  EXPECT_FALSE(work::get_thread_source_info(db, copy.id).value().has_value());
}

TEST_F(WorkService, DeletingAProjectOrThreadWithRunsKeepsTheRunsDetached) {
  int64_t p = lib.project("Export");
  int64_t t = lib.thread(p, "T");
  int64_t s = lib.session(t);
  lib.message(s, "user", "gone");
  lib.run_on(t, s);
  // Sets the project on every run, which is right only while a single run exists; the second run
  // must be added after this line.
  ASSERT_TRUE(lib.conn().exec("UPDATE runs SET project_id = " + std::to_string(p)).ok());
  int64_t kept = lib.project("Other");
  int64_t kept_thread = lib.thread(kept, "Kept");
  lib.run_on(kept_thread);

  ASSERT_TRUE(work::delete_project(db, p).ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages"), 0);
  // The run outlives its project with all three references cleared.
  EXPECT_EQ(lib.scalar(
                "SELECT COUNT(*) FROM runs WHERE project_id IS NULL AND thread_id IS NULL AND session_id IS NULL"),
            1);
  // The run of the other project keeps its thread.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM runs WHERE thread_id = " + std::to_string(kept_thread)), 1);

  ASSERT_TRUE(work::delete_thread(db, kept_thread).ok());
  // One run was detached by the project deletion and one by this thread deletion, which makes two.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM runs WHERE thread_id IS NULL"), 2);
  // SQLite's check returns one row for each reference to a missing parent, so zero means that
  // neither deletion left a dangling one.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM pragma_foreign_key_check()"), 0);
}

TEST_F(WorkService, MessageChangesFollowTheManualOnlyRule) {
  // The project is created with the fixture's default origin, so its message counts as imported
  // and both changes are refused.
  int64_t imported = lib.message(lib.session(lib.thread(lib.project("Export"), "T")), "user", "x");
  EXPECT_EQ(work::update_message_content(db, imported, "y").error(), "Only manual messages can be edited.");
  EXPECT_EQ(work::delete_message(db, imported).error(), "Only manual messages can be deleted.");

  int64_t t = lib.thread(lib.project("Work", "manual"), "T", "manual");
  // The thread has no session yet; appending must work all the same, and the message it stores is
  // one that may be edited and deleted.
  auto appended = work::append_message_to_thread(db, t, "user", "draft").value();
  ASSERT_TRUE(work::update_message_content(db, appended.id, "final").ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages WHERE content = 'final'"), 1);
  ASSERT_TRUE(work::delete_message(db, appended.id).ok());
  // Deleting an unknown thread succeeds, unlike deleting an unknown project, which reports an
  // error.
  EXPECT_TRUE(work::delete_thread(db, 999).ok());
}

TEST_F(WorkService, OperationsOnAMissingDatabaseFailWithoutCreatingIt) {
  // SQLite can create a missing file when it opens it. The final check makes sure that neither
  // reading nor writing through the service does so.
  auto gone = dir / "gone.db";
  EXPECT_FALSE(work::list_projects(gone).ok());
  EXPECT_FALSE(work::create_project(gone, "x").ok());
  EXPECT_FALSE(std::filesystem::exists(gone));
}

TEST_F(WorkService, ThreadSourceInfoNamesTheNewestCopyRecord) {
  int64_t library = lib.project("Export", "claude");
  int64_t source = lib.thread(library, "Source title");
  int64_t manual = lib.project("Work", "manual");
  // The copy has a title of its own, which lets the check below tell the source's title from the
  // copy's.
  auto copy = work::copy_library_thread_to_project(db, source, manual, "Mine").value();

  // The source thread was not copied from anywhere, so it has no record, and that is an empty
  // value and not an error.
  EXPECT_FALSE(work::get_thread_source_info(db, source).value().has_value());
  auto info = work::get_thread_source_info(db, copy.id).value();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->project_id, manual);
  EXPECT_EQ(info->thread_id, copy.id);
  EXPECT_EQ(info->source_project_id, library);
  EXPECT_EQ(info->source_project_name, "Export");
  EXPECT_EQ(info->source_thread_id, source);
  EXPECT_EQ(info->source_thread_title, "Source title");
  EXPECT_EQ(info->source_provider, "claude");
  EXPECT_EQ(info->copied_at.back(), 'Z');
}

TEST_F(WorkService, WorkspaceOverviewCountsWhatBelongsToTheProject) {
  // Project 77 does not exist; the answer is a row of zeros, not a failure. Comparing the JSON
  // text also fixes the names and the order of the keys.
  auto zeros = work::get_project_workspace_overview(db, 77).value();
  EXPECT_EQ(json::dump_compact(to_json(zeros)),
            R"({"project_id":77,"thread_count":0,"copied_thread_count":0,"message_count":0,"project_note_count":0,)"
            R"("thread_note_count":0,"active_memory_count":0,"pending_memory_proposal_count":0})");

  int64_t library = lib.project("Export");
  int64_t source = lib.thread(library, "Source");
  lib.message(lib.session(source), "user", "a");
  int64_t p = lib.project("Work", "manual");
  auto copy = work::copy_library_thread_to_project(db, source, p, std::nullopt).value();
  int64_t own = lib.thread(p, "Own", "manual");
  lib.message(lib.session(own), "user", "b");
  // The assertion returns from this lambda only; a failed insert marks the test as failed while
  // the test body goes on.
  auto exec = [&](const std::string& sql, auto... values) { ASSERT_TRUE(conn.execute(sql, values...).ok()) << sql; };
  // This one makes the project note count 1, and the annotation on the project's own thread makes
  // the thread note count 1.
  exec(
      "INSERT INTO annotations (target_type, target_id, project_id, title, created_at) VALUES ('project', ?1, ?1, 'n', "
      "'t')",
      p);
  exec(
      "INSERT INTO annotations (target_type, target_id, project_id, thread_id, title, kind, created_at) "
      "VALUES ('thread', ?1, ?2, ?1, 'f', 'fragment', 't')",
      own, p);
  // Memory items count through the project and also through its threads, which gives 2; the
  // deprecated one further down is left out.
  exec("INSERT INTO saved_memory_items (type, scope, scope_id, key, value) VALUES ('rule', 'project', ?1, 'k', 'v')",
       p);
  exec("INSERT INTO saved_memory_items (type, scope, scope_id, key, value) VALUES ('rule', 'thread', ?1, 'k', 'v')",
       own);
  exec(
      "INSERT INTO saved_memory_items (type, scope, scope_id, key, value, status) "
      "VALUES ('rule', 'project', ?1, 'k', 'v', 'deprecated')",
      p);
  // A project proposal is matched by the target_project_id in its payload, the thread proposal
  // after it by the scope_id of its memory item, here the copied thread. The third is already
  // applied, so 2 are pending.
  exec(
      "INSERT INTO memory_proposals (proposal_type, target_scope, payload_json) VALUES ('saved_memory', 'project', ?1)",
      json::dump_compact(json::Json{{"target_project_id", p}}));
  exec("INSERT INTO memory_proposals (proposal_type, target_scope, payload_json) VALUES ('saved_memory', 'thread', ?1)",
       json::dump_compact(json::Json{{"memory_item", {{"scope_id", copy.id}}}}));
  exec(
      "INSERT INTO memory_proposals (proposal_type, target_scope, payload_json, status) "
      "VALUES ('saved_memory', 'project', ?1, 'applied')",
      json::dump_compact(json::Json{{"target_project_id", p}}));

  // The two threads are the copy and "Own", of which only the first has a copy record. They hold
  // one message each, so both counts are 2.
  auto overview = work::get_project_workspace_overview(db, p).value();
  EXPECT_EQ(json::dump_compact(to_json(overview)),
            R"({"project_id":)" + std::to_string(p) +
                R"(,"thread_count":2,"copied_thread_count":1,"message_count":2,"project_note_count":1,)"
                R"("thread_note_count":1,"active_memory_count":2,"pending_memory_proposal_count":2})");

  // A pending proposal whose payload is not JSON counts for no project and breaks no count.
  for (const char* payload : {"{", "plain words", ""})
    exec(
        "INSERT INTO memory_proposals (proposal_type, target_scope, payload_json) VALUES ('saved_memory', 'project', "
        "?1)",
        std::string(payload));
  auto with_bad_payloads = work::get_project_workspace_overview(db, p);
  ASSERT_TRUE(with_bad_payloads.ok()) << with_bad_payloads.error();
  EXPECT_EQ(json::dump_compact(to_json(*with_bad_payloads)), json::dump_compact(to_json(overview)));
}

// When the rebuild after a stored change fails, its text is the answer, which says that the change
// stays stored.
TEST_F(WorkService, AFailedRebuildIsTheAnswerWhileTheChangeStays) {
  int64_t library = lib.project("Export");
  int64_t source = lib.thread(library, "Source");
  lib.message(lib.session(source), "user", "imported");
  int64_t manual = lib.project("Work", "manual");
  int64_t t = lib.thread(manual, "T", "manual");
  int64_t m = lib.message(lib.session(t), "user", "draft");
  // An ordinary file stands where the index directory belongs, so the rebuild cannot clear the old
  // index and fails.
  testing::write_file(storage::index::index_dir_for(db), "not a directory");
  const std::string rebuild_error =
      "Stored, but the search index could not follow: Failed to remove existing index dir: ";

  // Compares the start of the error only, since the remainder depends on the path and the system.
  auto expect_rebuild_error = [&](const auto& result, const char* what) {
    ASSERT_FALSE(result.ok()) << what;
    EXPECT_EQ(result.error().rfind(rebuild_error, 0), 0u) << what << ": " << result.error();
  };
  // Each failing call is followed by a count that proves the change itself was kept, so a caller
  // must not take this error as a sign that nothing happened, or repeat an append blindly.
  expect_rebuild_error(work::update_message_content(db, m, "final"), "edit");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages WHERE content = 'final'"), 1);
  expect_rebuild_error(work::append_message_to_thread(db, t, "user", "more"), "append to thread");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages WHERE content = 'more'"), 1);
  expect_rebuild_error(work::copy_library_thread_to_project(db, source, manual, std::nullopt), "copy");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM project_thread_sources"), 1);
  expect_rebuild_error(work::delete_message(db, m), "delete");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM messages WHERE id = " + std::to_string(m)), 0);
  // The deletion of the Library project is kept as well, which leaves only the manual project.
  expect_rebuild_error(work::delete_project(db, library), "delete project");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM projects"), 1);

  // A refused change runs no rebuild: its own text comes back.
  EXPECT_EQ(work::delete_project(db, 999).error(), "Project not found");
  // The file is still there with its text, so none of the calls replaced it.
  EXPECT_EQ(testing::read_file(storage::index::index_dir_for(db)), "not a directory");
}

}  // namespace
}  // namespace qm
