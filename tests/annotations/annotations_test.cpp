/*
 * Runs the annotation calls for creating, listing and deleting against a library database, and
 * checks both the rows they return and the rows SQL counts afterwards. The fixture builds one
 * project, one thread and one message, and the tests hang their annotations on those ids. Its
 * helpers turn a failed call into a test failure and hand back an empty value, so the expectations
 * after it still run. Tests of the global list compare titles in order, newest first, so the
 * creation times of the rows matter to them.
 */
#include "annotations/annotations.h"

#include <gtest/gtest.h>

#include "curations/curations.h"
#include "repositories/threads.h"
#include "support/library_fixture.h"

namespace qm {
namespace {

using annotations::ListAnnotationsFilter;

// Members are initialised in the order they are declared, so project has to stand before thread
// and thread before message: each passes the id made before it on to lib.
class Annotations : public testing::LibraryTest {
 protected:
  int64_t project = lib.project("Export");
  int64_t thread = lib.thread(project, "T");
  int64_t message = lib.message(lib.session(thread), "user", "hello");

  // The ASSERT macros need a function returning void, so a failure is recorded with ADD_FAILURE
  // and a default row is returned. Arguments left out reach create_annotation as nullopt, which is
  // not the same as an empty string.
  repositories::AnnotationRow create(const std::string& type, int64_t id, const std::string& title = "Title",
                                     std::optional<std::string> note = std::nullopt,
                                     std::optional<std::string> tags = std::nullopt,
                                     std::optional<std::string> kind = std::nullopt) {
    auto row = annotations::create_annotation(conn, type, id, title, note, tags, kind);
    if (!row.ok()) ADD_FAILURE() << row.error();
    return row.ok() ? *row : repositories::AnnotationRow{};
  }

  // Titles of the rows the global list returns.
  std::vector<std::string> titles(const ListAnnotationsFilter& filter) {
    std::vector<std::string> out;
    auto rows = annotations::list_annotations_global(conn, filter);
    if (!rows.ok()) ADD_FAILURE() << rows.error();
    else
      for (const auto& row : *rows) out.push_back(row.title);
    return out;
  }
};

// An annotation stores the project and thread its target belongs to. The curation item is added
// with nothing but a message id, yet must get that message's project and thread, while the
// curation itself belongs to neither.
TEST_F(Annotations, TargetsGetTheirProjectAndThread) {
  auto curation = curations::create_curation(conn, "Set", std::nullopt).value();
  ASSERT_TRUE(curations::add_curation_item(conn, curation.id, std::nullopt, message, std::nullopt, std::nullopt).ok());
  int64_t item = curations::list_curation_items(conn, curation.id).value().at(0).id;

  struct Case {
    std::string type;
    int64_t id;
    std::optional<int64_t> project_id, thread_id;
  } cases[] = {
      {"project", project, project, std::nullopt}, {"thread", thread, project, thread},
      {"message", message, project, thread},       {"curation", curation.id, std::nullopt, std::nullopt},
      {"curation_item", item, project, thread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The empty title must be stored as it is, and the kind that was not given must come back as
    // "annotation".
    auto row = create(c.type, c.id, "");
    EXPECT_EQ(row.target_type, c.type);
    EXPECT_EQ(row.target_id, c.id);
    EXPECT_EQ(row.project_id, c.project_id);
    EXPECT_EQ(row.thread_id, c.thread_id);
    EXPECT_EQ(row.title, "");
    EXPECT_EQ(row.kind, "annotation");
    EXPECT_EQ(row.created_at.size(), 19u);  // "YYYY-MM-DD HH:MM:SS"
    EXPECT_FALSE(row.updated_at.has_value());
  }
}

// Types are matched exactly, with no trimming and no change of case. For " thread" the expected
// error has two spaces after the colon, one from the message and one from the type as it was
// given.
TEST_F(Annotations, UnknownTypesAndMissingTargetsAreRefused) {
  struct Case {
    std::string type;
    const char* error;
  } cases[] = {
      {"Thread", "Unsupported target_type: Thread"},
      {" thread", "Unsupported target_type:  thread"},
      {"thread", "Thread with id 999 not found"},
      {"message", "Message with id 999 not found"},
      {"project", "Project with id 999 not found"},
      {"curation", "Curation with id 999 not found"},
      {"curation_item", "Curation item with id 999 not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(annotations::create_annotation(conn, c.type, 999, "t", std::nullopt, std::nullopt, std::nullopt).error(),
              c.error);
  }
  // A refusal must come before the insert: after all the cases the table is still empty.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM annotations"), 0);
}

TEST_F(Annotations, GlobalListFiltersAndPages) {
  // The times set further down are built from the row ids, so id 1 becomes 2024-01-01 and id 4
  // becomes 2024-01-04, and the row created last is listed first. The fixed "0" before the id
  // suits ids of one digit only; a tenth row would get "2024-01-010".
  create("thread", thread, "Plan", "Call the Bank", "email,work");
  create("message", message, "50% off", std::nullopt, "AI");
  create("project", project, "frag", "n", std::nullopt, "fragment");
  create("project", project, "empty kind", std::nullopt, std::nullopt, "");

  // Filter fields not named in a case keep their defaults. The tags " AI , , Work" are cut at the
  // commas and trimmed, and the blank piece is dropped; "ai" and "work" both occur in
  // "email,work", so "Plan" is found. In "5%f" the % stands for any run of characters, which lets
  // it match "50% off".
  struct Case {
    const char* name;
    ListAnnotationsFilter filter;
    std::vector<std::string> titles;  // newest first
  } cases[] = {
      {"everything", {}, {"empty kind", "frag", "50% off", "Plan"}},
      {"kind", {.kind = "fragment"}, {"frag"}},
      {"empty kind is a value", {.kind = ""}, {"empty kind"}},
      {"target type", {.target_type = "message"}, {"50% off"}},
      {"project and thread", {.project_id = project, .thread_id = thread}, {"50% off", "Plan"}},
      {"q in note, any ASCII case", {.q = "  bANK "}, {"Plan"}},
      {"q in tags", {.q = "ai"}, {"50% off", "Plan"}},  // "email" holds "ai"
      {"q of blanks adds nothing", {.q = " \t "}, {"empty kind", "frag", "50% off", "Plan"}},
      {"q wildcard %", {.q = "5%f"}, {"50% off"}},
      {"q wildcard _", {.q = "Pl_n"}, {"Plan"}},
      {"q is bound, not spliced", {.q = "x' OR '1'='1"}, {}},
      {"tags all pieces, as substrings", {.tags = " AI , , Work"}, {"Plan"}},
      {"tags every piece must occur", {.tags = "work,home"}, {}},
      {"tags of one comma", {.tags = ","}, {"empty kind", "frag", "50% off", "Plan"}},
      {"limit 0 is 1", {.limit = 0}, {"empty kind"}},
      {"negative limit is 1", {.limit = -3}, {"empty kind"}},
      {"offset", {.limit = 2, .offset = 1}, {"frag", "50% off"}},
      {"negative offset is 0", {.limit = 1, .offset = -5}, {"empty kind"}},
  };
  // datetime('now') has whole seconds: give the rows distinct times so the order is defined.
  ASSERT_TRUE(conn.exec("UPDATE annotations SET created_at = '2024-01-0' || id || ' 00:00:00'").ok());
  for (const auto& c : cases) EXPECT_EQ(titles(c.filter), c.titles) << c.name;
}

TEST_F(Annotations, GlobalListHoldsAtMostAThousandRows) {
  // One transaction around the loop spares SQLite a commit for each row.
  ASSERT_TRUE(conn.exec("BEGIN").ok());
  // The count is five above the cap of 1000, so asking for 5000 shows the cap at work and not
  // merely the end of the table. The empty filter shows the default limit, 200.
  for (int i = 0; i < 1005; ++i) {
    ASSERT_TRUE(conn.execute("INSERT INTO annotations (target_type, target_id, title, created_at) "
                             "VALUES ('project', ?1, 'n', datetime('now'))",
                             project)
                    .ok());
  }
  ASSERT_TRUE(conn.exec("COMMIT").ok());
  EXPECT_EQ(titles({}).size(), 200u);
  EXPECT_EQ(titles({.limit = 5000}).size(), 1000u);
}

TEST_F(Annotations, ListsOfATargetAndDeletion) {
  auto note = create("thread", thread, "note");
  auto fragment = create("thread", thread, "fragment", std::nullopt, std::nullopt, "fragment");
  create("message", message, "other");

  auto all = annotations::list_annotations_for_target(conn, "thread", thread, std::nullopt).value();
  EXPECT_EQ(all.size(), 2u);
  auto fragments = annotations::list_annotations_for_target(conn, "thread", thread, "fragment").value();
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].id, fragment.id);
  // Listing does not check the target type: an unknown one gives an empty list, where creating
  // would give an error.
  EXPECT_TRUE(annotations::list_annotations_for_target(conn, "nothing", 1, std::nullopt)->empty());

  // Annotations outlive their target and keep its old ids.
  ASSERT_TRUE(repositories::threads::delete_thread(conn, thread).ok());
  EXPECT_EQ(annotations::list_annotations_for_target(conn, "thread", thread, std::nullopt)->size(), 2u);
  // The third row is the annotation on the message, which was stored with the thread's id when it
  // was created.
  EXPECT_EQ(titles({.thread_id = thread}).size(), 3u);

  ASSERT_TRUE(annotations::delete_annotation(conn, note.id).ok());
  // Deleting an id that has no row counts as success, so the total falls from 3 to 2 through the
  // first call alone.
  ASSERT_TRUE(annotations::delete_annotation(conn, 999).ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM annotations"), 2);
}

}  // namespace
}  // namespace qm
