// A damaged index heals by itself: whatever was done to its file, the status never fails on it
// (it reports the index stale where opening finds the damage), and the next search rebuilds it
// and answers as an undamaged index would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "hit_ids.h"
#include "storage/index/file/index_file.h"
#include "storage/index/file/open_index.h"
#include "storage/index/index.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAreArray;

// Must stay divisible by 4: the messages are spread evenly over four threads, 40 / 4 = 10 in each.
constexpr int kMessages = 40;

// Two projects of two threads each, ten messages per thread; every message holds "lantern",
// the first five of each thread the phrase "quiet harbour".
struct Capsule {
  // The order of these members matters: the database is made inside `dir` and `lib` opens it. They
  // are destroyed in reverse, so `lib` goes before the folder it works in.
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  int64_t first_project = 0;
  // The answers the searches must give: 40 ids in all, 20 in the first project and 20 with the
  // phrase, 5 from each of the four threads.
  std::vector<int64_t> all, in_first_project, with_phrase;

  Capsule() {
    EXPECT_TRUE(lib.conn().exec("BEGIN").ok());
    for (int p = 0; p < 2; ++p) {
      const int64_t project = lib.project(p == 0 ? "Coast" : "Inland");
      if (p == 0) first_project = project;
      for (int t = 0; t < 2; ++t) {
        const int64_t session = lib.session(lib.thread(project, "Walks " + std::to_string(t)));
        for (int i = 0; i < kMessages / 4; ++i) {
          // The second text has neither "quiet" nor "harbour", so damage to the places of
          // "harbour" matters to the phrase search and not to the one for "lantern".
          const std::string text = i < 5 ? "a lantern by the quiet harbour, note " : "a lantern in the field, note ";
          const int64_t m = lib.message(session, "user", text + std::to_string(i));
          all.push_back(m);
          if (p == 0) in_first_project.push_back(m);
          if (i < 5) with_phrase.push_back(m);
        }
      }
    }
    EXPECT_TRUE(lib.conn().exec("COMMIT").ok());
  }

  fs::path file() const { return index_dir_for(db) / kIndexFileName; }
};

// The limit of 100 is above the 40 messages, so a missing hit is a wrong answer and never a
// cut-off one.
Result<std::vector<FullTextHit>> search(const Capsule& c, const std::string& q,
                                        std::optional<std::vector<int64_t>> projects = std::nullopt) {
  return search_index_for_capsule_scoped(c.db, q, 100, projects, std::nullopt);
}

// Opens the file as a plain database, past the index's own opening. Without the create flag a
// missing file is an error, not a new empty database that the statement would then run on.
Status run_sql(const fs::path& file, const std::string& sql) {
  QM_TRY(sqlite::Connection index, sqlite::Connection::open_with_flags(file, SQLITE_OPEN_READWRITE));
  return index.exec(sql);
}

// Keeps the file's length, so the damage is in the content alone. The bounds check matters because
// replacing at the very end would otherwise make the file longer.
void overwrite(const fs::path& file, off_t at, const std::string& bytes) {
  std::string all = testing::read_file(file);
  ASSERT_LE(static_cast<size_t>(at) + bytes.size(), all.size());
  all.replace(static_cast<size_t>(at), bytes.size(), bytes);
  testing::write_file(file, all);
}

// The size is rounded down to whole bytes: a share of 0.0005 of a 160000 byte file leaves 80, less
// than the 100 bytes of an SQLite header.
void truncate_to(const fs::path& file, double share) {
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(static_cast<double>(fs::file_size(file)) * share)), 0);
}

// Where the damage shows: when the index is opened (the status then reports it stale), or only
// when a search reads the part that was damaged (the search then rebuilds before it answers).
enum class Found { opening, reading, either };

// `apply` runs on a complete index that no open connection holds; `found` sets what the status
// must say between the damage and the first search.
struct Damage {
  const char* name;
  Found found;
  std::function<void(const Capsule&)> apply;
};

// The statement is captured by value because the returned function outlives this call. A failed
// ASSERT leaves only the lambda: the failure is recorded and the test goes on.
std::function<void(const Capsule&)> sql(std::string statement) {
  return [statement](const Capsule& c) { ASSERT_TRUE(run_sql(c.file(), statement).ok()) << statement; };
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> all = {
      {"file emptied", Found::opening, [](const Capsule& c) { truncate_to(c.file(), 0); }},
      {"file cut to half", Found::either, [](const Capsule& c) { truncate_to(c.file(), 0.5); }},
      {"file cut inside its header", Found::opening, [](const Capsule& c) { truncate_to(c.file(), 0.0005); }},
      {"header zeroed", Found::opening, [](const Capsule& c) { overwrite(c.file(), 0, std::string(100, '\0')); }},
      {"first page zeroed", Found::opening, [](const Capsule& c) { overwrite(c.file(), 0, std::string(16384, '\0')); }},
      {"last page zeroed", Found::either,
       [](const Capsule& c) {
         // The size is taken when the damage is applied, since it depends on the index just built.
         const auto size = static_cast<off_t>(fs::file_size(c.file()));
         overwrite(c.file(), size - 16384, std::string(16384, '\0'));
       }},
      {"second page filled with noise", Found::either,
       [](const Capsule& c) { overwrite(c.file(), 16384, std::string(16384, '\x5a')); }},
      {"not a database", Found::opening, [](const Capsule& c) { testing::write_file(c.file(), "not an index"); }},
      {"a folder in the file's place", Found::opening,
       [](const Capsule& c) {
         // The file has to go first, as a folder cannot be created under a name that a file holds.
         fs::remove(c.file());
         fs::create_directory(c.file());
       }},
      {"stored documents dropped", Found::opening, sql("DROP TABLE stored")},
      {"stored documents without their fields", Found::opening,
       sql("DROP TABLE stored; CREATE TABLE stored (message_id INTEGER PRIMARY KEY, thread_id INTEGER)")},
      {"stored documents deleted", Found::reading, sql("DELETE FROM stored")},
      {"postings dropped", Found::opening, sql("DROP TABLE term_postings")},
      {"a word's postings chunk deleted", Found::reading, sql("DELETE FROM term_postings WHERE term = 'lantern'")},
      {"a word's postings garbled", Found::reading,
       sql("UPDATE term_postings SET postings = X'FFFFFFFF' WHERE term = 'lantern'")},
      {"places dropped", Found::opening, sql("DROP TABLE term_places")},
      {"a word's places garbled", Found::reading,
       sql("UPDATE term_places SET places = X'FFFFFFFF' WHERE term = 'harbour'")},
      {"scope postings deleted", Found::reading, sql("DELETE FROM scope_postings")},
      {"term bounds dropped", Found::opening, sql("DROP TABLE terms")},
      {"document table dropped", Found::opening, sql("DROP TABLE doc_slots")},
      {"document table emptied", Found::opening, sql("DELETE FROM doc_slots")},
      {"document table garbled", Found::opening, sql("UPDATE doc_slots SET lengths = X'0102'")},
      {"record dropped", Found::opening, sql("DROP TABLE meta")},
      {"record emptied", Found::opening, sql("DELETE FROM meta")},
      {"document count wrong", Found::opening, sql("UPDATE meta SET value = value + 1 WHERE key = 'doc_count'")},
      {"token count wrong", Found::opening, sql("UPDATE meta SET value = value + 7 WHERE key = 'token_count'")},
      {"message count wrong", Found::opening, sql("UPDATE meta SET value = value - 3 WHERE key = 'db_messages'")},
      {"unknown format", Found::opening, sql("UPDATE meta SET value = 99 WHERE key = 'format'")},
      {"another database's index", Found::opening,
       sql("UPDATE meta SET value = '/elsewhere/other.db' WHERE key = 'source_path'")},
  };
  return all;
}

// Each damage gets a capsule and index of its own, so none meets the traces of an earlier one. The
// order inside is fixed: the status is asked before the searches, because a search repairs the
// index and would hide what the status says of the damage.
TEST(IndexDamage, IsReportedStaleOrFoundByTheSearchWhichRebuildsAndAnswersRight) {
  for (const Damage& damage : damages()) {
    SCOPED_TRACE(damage.name);
    Capsule c;
    ASSERT_TRUE(rebuild_index_for_capsule(c.db).ok());
    release_open_indexes();  // as a later run of the app finds the file
    damage.apply(c);

    auto before = get_index_status_for_capsule(c.db);
    ASSERT_TRUE(before.ok()) << before.error();
    // Damage must not pass for a missing index, even where the file is empty or a folder stands in
    // its place.
    EXPECT_TRUE(before->exists);
    if (damage.found != Found::either) {
      // This checks both ways: damage found on opening must be reported stale, and damage found on
      // reading must not be. With the stored documents deleted, for example, the status still says
      // no rebuild is needed, and it is left to a search to notice.
      EXPECT_EQ(before->needs_rebuild, damage.found == Found::opening);
    }

    // The three searches read different parts: a word's postings, the scope postings and the
    // places of a phrase. Damage to the places of "harbour" can thus stay unnoticed until the
    // third. The matcher ignores order but fails on a missing, extra or repeated id.
    EXPECT_THAT(ids(search(c, "lantern")), UnorderedElementsAreArray(c.all));
    EXPECT_THAT(ids(search(c, "lantern", std::vector<int64_t>{c.first_project})),
                UnorderedElementsAreArray(c.in_first_project));
    EXPECT_THAT(ids(search(c, "\"quiet harbour\"")), UnorderedElementsAreArray(c.with_phrase));

    auto after = get_index_status_for_capsule(c.db);
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_FALSE(after->needs_rebuild);
    // Both counts are compared with the 40 messages written, so a rebuild that took in only some
    // of them fails even if the status calls the index current.
    EXPECT_EQ(after->indexed_docs, kMessages);
    EXPECT_EQ(after->db_messages, kMessages);
    // Lets go of the index before the capsule and its folder are destroyed at the end of this
    // round.
    release_open_indexes();
  }
}

}  // namespace
}  // namespace qm::storage::index
