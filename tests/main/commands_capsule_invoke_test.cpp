/*
 * Drives the capsule commands from end to end: request lines go to a driver process, and the
 * replies are matched by position with the expected error texts. A temporary folder serves as the
 * data home, so the tests can prepare databases, verifier files and a registry there and inspect
 * what the commands leave behind. State carries over from line to line within a session, which
 * makes the order of the lines part of each test. Later checks pick replies by index, so a line
 * added in the middle shifts the indexes after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "capsule/paths.h"
#include "capsule/staged_create.h"
#include "capsule/verifier.h"
#include "core/crypto.h"
#include "core/json.h"
#include "core/time.h"
#include "storage/db/migrations.h"
#include "storage/sqlite.h"
#include "support/capsule_db.h"
#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

std::string open_line(const std::string& path, const std::string& passphrase) {
  return testing::request("open_capsule", {{"path", path}, {"passphrase", passphrase}});
}
std::string create_line(const std::string& path, const std::string& passphrase) {
  return testing::request("create_capsule", {{"path", path}, {"passphrase", passphrase}});
}

// The "(ok)" marker lets successes and failures share one column of expected texts.
std::string error_of(const Json& reply) { return reply.contains("error") ? reply["error"].get<std::string>() : "(ok)"; }

// Runs the request lines in one driver process and checks each reply's error text ("(ok)" for none).
// With `standard_verifiers` the capsules it creates get the application's own key derivation count.
std::vector<Json> run_session(const testing::TempDir& home,
                              const std::vector<std::pair<std::string, std::string>>& session,
                              bool standard_verifiers = false) {
  std::vector<std::string> lines;
  for (const auto& [line, expected] : session) lines.push_back(line);
  std::map<std::string, std::string> env = {{"XDG_DATA_HOME", home.path().string()}};
  if (standard_verifiers) env[testing::kVerifierIterationsEnv] = "";
  auto replies = testing::run_invoke(lines, env);
  // Stops at the shorter of the two lists, so a driver that ends early causes no read past the
  // end. The number of replies is not checked here; callers assert it before they use an index.
  for (size_t i = 0; i < session.size() && i < replies.size(); ++i)
    EXPECT_EQ(error_of(replies[i]), session[i].second) << session[i].first;
  return replies;
}

// Turns the text into a time, so that two openings are compared as moments and not as strings.
// Text that does not parse fails the test and yields a default time.
Timestamp opened_at(const Json& reply) {
  auto t = parse_rfc3339(reply["ok"]["opened_at"].get<std::string>());
  EXPECT_TRUE(t.ok());
  return t.ok() ? *t : Timestamp{};
}

// Returns the ids together with their times, so comparing two results shows both an added row and
// one that was stamped again.
std::vector<std::pair<std::string, std::string>> migrations_of(const std::filesystem::path& db) {
  auto conn = sqlite::Connection::open(db);
  EXPECT_TRUE(conn.ok());
  auto rows = conn->query("SELECT id, applied_at FROM schema_migrations ORDER BY id", [](const sqlite::Statement& s) {
    return std::pair{s.get_text(0), s.get_text(1)};
  });
  EXPECT_TRUE(rows.ok());
  return *rows;
}

// On a failed query the result is -1, which no row count can be, so the caller's comparison fails
// as well.
int64_t count(const std::filesystem::path& db, const char* sql) {
  auto conn = sqlite::Connection::open(db);
  EXPECT_TRUE(conn.ok());
  auto n = conn->query_one(sql, [](const sqlite::Statement& s) { return s.get_int64(0); });
  EXPECT_TRUE(n.ok()) << n.error();
  return n.ok() ? *n : -1;
}

TEST(CapsuleCommands, CreateOpenAndStatusThroughTheDriver) {
  testing::TempDir home;
  const auto data = home / "org.quillmere.app";
  const std::string kPathError = "Capsule path must be a filename inside the app data directory";
  // The first ten lines are all refused, so no capsule exists until index 10. They also fix the
  // order of the checks: opening "a/b.db" with an empty passphrase reports the passphrase, not the
  // path. A passphrase of one space is not trimmed to an empty one; it is merely wrong. The second
  // create of "a.db" must leave the first capsule as it was, which the open with "pw-a" at index
  // 16 confirms.
  const std::vector<std::pair<std::string, std::string>> session = {
      {testing::request("open_capsule", {{"path", "a.db"}}),
       "invalid args `passphrase` for command `open_capsule`: command open_capsule missing required key passphrase"},
      {create_line("a/b.db", "x"), kPathError},
      {create_line("/tmp/a.db", "x"), kPathError},
      {create_line("./a.db", "x"), kPathError},
      {create_line("..", "x"), kPathError},
      {create_line("", "x"), kPathError},
      {create_line("a.db", ""), "Passphrase must not be empty"},
      {create_line("a.idx", "x"), capsule::kIndexDirName},
      {open_line("a/b.db", ""), "Passphrase must not be empty"},
      {open_line("nope.db", "x"), "Capsule file does not exist"},
      {create_line("a.db", "pw-a"), "(ok)"},             // 10
      {testing::request("get_capsule_status"), "(ok)"},  // 11
      {create_line("a.db", "other"), "Capsule file already exists"},
      {open_line("a.db", "wrong"), "Incorrect passphrase"},
      {open_line("a.db", " "), "Incorrect passphrase"},
      {testing::request("get_capsule_status"), "(ok)"},  // 15
      {open_line("a.db", "pw-a"), "(ok)"},               // 16
      {create_line("b.db", "pw-a"), "(ok)"},             // 17
      {testing::request("delete_capsule_entry", {{"capsuleId", "x"}}),
       "invalid args `deleteFile` for command `delete_capsule_entry`: command delete_capsule_entry missing required "
       "key deleteFile"},
  };
  // The application's own count is needed here because the iterations in the verifier file are
  // compared with kVerifierIterations below.
  auto replies = run_session(home, session, /*standard_verifiers=*/true);
  // Must stop the test on a mismatch, since fixed indexes up to 17 follow.
  ASSERT_EQ(replies.size(), session.size());

  const Json& created = replies[10]["ok"];
  EXPECT_EQ(created["is_open"], true);
  EXPECT_EQ(created["path"], (data / "a.db").string());
  EXPECT_TRUE(created["opened_at"].get<std::string>().ends_with("Z"));
  // The whole reply is compared, so the status must give the same opened_at as the create did.
  EXPECT_EQ(replies[11], replies[10]);
  EXPECT_EQ(replies[15], replies[10]);  // failed attempts left the state alone
  // Opening the capsule that is already open counts as a new opening and gets a later time.
  EXPECT_GT(opened_at(replies[16]), opened_at(replies[10]));
  // A create switches to the new capsule without any step to close the one that was open.
  EXPECT_EQ(replies[17]["ok"]["path"], (data / "b.db").string());
  // The refused name left no file behind, and the staging folder does not remain after the creates
  // either.
  EXPECT_FALSE(std::filesystem::exists(data / "a.idx"));
  EXPECT_FALSE(std::filesystem::exists(data / capsule::kStagingFolderName));

  // Files: private, verifiers of their own, the whole schema.
  for (const char* name : {"a.db", "a.meta.json", "b.db", "b.meta.json"}) {
    // The mask drops the file type bits and keeps the permissions; 0600 lets the owner read and
    // write and nobody else.
    struct stat st {};
    ASSERT_EQ(::stat((data / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  auto a_meta = json::parse(testing::read_file(data / "a.meta.json"));
  auto b_meta = json::parse(testing::read_file(data / "b.meta.json"));
  ASSERT_TRUE(a_meta.ok() && b_meta.ok());
  // Both capsules were made with the passphrase "pw-a". Different salts must therefore give
  // different hashes, so equal passphrases cannot be told from the files.
  EXPECT_NE((*a_meta)["salt_hex"], (*b_meta)["salt_hex"]);
  EXPECT_NE((*a_meta)["pass_hash_hex"], (*b_meta)["pass_hash_hex"]);
  EXPECT_EQ((*a_meta)["iterations"], capsule::kVerifierIterations);
  // SQLite's internal tables have names that begin with sqlite_ and are left out of the count. A
  // migration that adds a table changes this number.
  EXPECT_EQ(count(data / "a.db",
                  "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
            36);  // the 35 of the schema and the full-text index's change log
  // A lower bound, unlike the table count: more indexes are allowed, fewer are not.
  EXPECT_GE(count(data / "a.db", "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 49);
  auto recorded = migrations_of(data / "a.db");
  // Each migration must have left one row, also in a database that was only just created.
  EXPECT_EQ(recorded.size(), storage::db::migrations().size());

  // Opening again in a new process records nothing new and keeps every time.
  auto again = testing::run_invoke({open_line("a.db", "pw-a")}, {{"XDG_DATA_HOME", home.path().string()}});
  EXPECT_EQ(error_of(again[0]), "(ok)");
  // The comparison includes applied_at, so a migration that ran again under the same id would show
  // up too.
  EXPECT_EQ(migrations_of(data / "a.db"), recorded);
}

// An empty created_at leaves the key out altogether, which is how the case of the missing field is
// made. There is no iterations key either, as the older files this stands for have a single plain
// hash.
std::string verifier_json(const std::string& created_at, const std::string& salt_hex, const std::string& hash) {
  Json j = Json::object();
  if (!created_at.empty()) j["created_at"] = created_at;
  j["salt_hex"] = salt_hex;
  j["pass_hash_hex"] = hash;
  return json::dump_pretty(j);
}

TEST(CapsuleCommands, OlderCapsulesOpenAndDamagedOnesSayWhatIsWrong) {
  testing::TempDir home;
  const auto data = home / "org.quillmere.app";
  std::filesystem::create_directories(data);
  const std::string salt = "salt-of-16-bytes";
  const std::string salt_hex = crypto::hex_lower(salt);
  // The older verifier is one SHA-256 over the raw salt bytes followed by the passphrase. The file
  // holds the salt as hex, so it has to be decoded before hashing.
  const std::string hash = crypto::sha256_hex(salt + "old-pw");
  // The same digest in capital letters. It is refused as an incorrect passphrase, so the stored
  // hash must be in lower case to match.
  auto upper = hash;
  // std::toupper takes an int that must fit an unsigned char, hence the cast before the call.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  testing::make_older_shape_db(data / "old.db");
  testing::write_file(data / "old.meta.json", verifier_json("2025-01-01T00:00:00Z", salt_hex, hash));
  // Each entry has one defect and is later opened with the right passphrase, so the reply comes
  // from the defect. The last text is 15 characters long and ends where a value should begin,
  // which gives column 15 in its error.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"nocreated", verifier_json("", salt_hex, hash)},
      {"badtime", verifier_json("2025-13-01T00:00:00Z", salt_hex, hash)},
      {"oddsalt", verifier_json("2025-01-01T00:00:00Z", "abc", hash)},
      {"badsalt", verifier_json("2025-01-01T00:00:00Z", "zz", hash)},
      {"upper", verifier_json("2025-01-01T00:00:00Z", salt_hex, upper)},
      {"notjson", "{\"created_at\": "},
  };
  for (const auto& [name, text] : damaged) {
    // The helper names its database capsule.db, so each one is made in a folder of its own and
    // then moved beside the others under the name of its case.
    testing::make_capsule_db(home / name);
    std::filesystem::rename(home / name / "capsule.db", data / (name + ".db"));
    testing::write_file(data / (name + ".meta.json"), text);
  }
  // This capsule gets a database but no verifier file.
  testing::make_capsule_db(home / "nometa");
  std::filesystem::rename(home / "nometa" / "capsule.db", data / "nometa.db");
  // The right passphrase for a file that is no database: the schema step's own text.
  const std::string not_a_database = "plain text long enough to fill the header of a database page";
  testing::write_file(data / "notdb.db", not_a_database);
  testing::write_file(data / "notdb.meta.json", verifier_json("2025-01-01T00:00:00Z", salt_hex, hash));

  // "old.db" is opened at index 1, and eight failed opens follow before the status is asked again.
  // If a failed open closed or replaced the current capsule, the last reply would differ from the
  // second.
  const std::vector<std::pair<std::string, std::string>> session = {
      {open_line("old.db", "wrong"), "Incorrect passphrase"},
      {open_line("old.db", "old-pw"), "(ok)"},  // 1
      {open_line("nometa.db", "old-pw"), "meta read: No such file or directory"},
      {open_line("nocreated.db", "old-pw"), "meta parse: missing field `created_at` at line 4 column 1"},
      {open_line("badtime.db", "old-pw"), "meta parse: input is out of range at line 5 column 1"},
      {open_line("oddsalt.db", "old-pw"), "salt decode: Odd number of digits"},
      {open_line("badsalt.db", "old-pw"), "salt decode: Invalid character 'z' at position 0"},
      {open_line("upper.db", "old-pw"), "Incorrect passphrase"},
      {open_line("notjson.db", "old-pw"), "meta parse: EOF while parsing a value at line 1 column 15"},
      {open_line("notdb.db", "old-pw"), "file is not a database"},
      {testing::request("get_capsule_status"), "(ok)"},  // 10
  };
  auto replies = run_session(home, session);
  ASSERT_EQ(replies.size(), session.size());
  EXPECT_EQ(replies[10], replies[1]);  // the older capsule stays open, same opened_at
  // The failed schema step must not have written to the file: its text is still there to the byte.
  EXPECT_EQ(testing::read_file(data / "notdb.db"), not_a_database);
  EXPECT_EQ(replies[1]["ok"]["path"], (data / "old.db").string());

  // The open brought the older database up to date.
  EXPECT_EQ(migrations_of(data / "old.db").size(), storage::db::migrations().size());
  // These queries name columns of the updated schema. If one were missing, the query would fail
  // and count() would return -1.
  EXPECT_EQ(count(data / "old.db", "SELECT count(*) FROM projects WHERE origin = 'manual'"), 1);
  EXPECT_EQ(count(data / "old.db", "SELECT count(*) FROM threads WHERE origin = 'import'"), 1);
  EXPECT_EQ(count(data / "old.db", "SELECT count(*) FROM sessions WHERE title IS NULL AND kind IS NULL"), 1);
  // Fragments on message 1 and on thread 1 are counted together, two in all.
  EXPECT_EQ(count(data / "old.db",
                  "SELECT count(*) FROM annotations WHERE kind = 'fragment' AND "
                  "((target_type = 'message' AND target_id = 1) OR (target_type = 'thread' AND target_id = 1))"),
            2);
  // A wrong passphrase never reached the damaged capsules' databases.
  EXPECT_EQ(count(data / "upper.db", "SELECT count(*) FROM schema_migrations"),
            static_cast<int64_t>(storage::db::migrations().size()));
}

TEST(CapsuleCommands, RegistryCommandsThroughTheDriver) {
  testing::TempDir home;
  const auto data = home / "org.quillmere.app";
  testing::make_capsule_files(home.path(), "a.db", "pw");
  testing::make_capsule_files(home.path(), "b.db", "pw");
  // The registry names B as active, while the session below opens A. B's entry also lacks color,
  // description and is_default, so the reader has to cope with missing keys.
  testing::write_file(data / "config" / "capsules.json", R"({
  "capsules": [
    {"id": "id-a", "name": "A", "path": "a.db", "created_at": "t0", "last_opened_at": "t0", "color": null,
     "description": null, "is_default": true},
    {"id": "id-b", "name": "B", "path": "b.db", "created_at": "t1", "last_opened_at": "t1"}
  ],
  "active_capsule_id": "id-b",
  "last_updated_at": "t1"
})");
  // The flag decides whether the capsule's files are deleted along with its entry.
  auto del = [](const std::string& id, bool file) {
    return testing::request("delete_capsule_entry", {{"capsuleId", id}, {"deleteFile", file}});
  };
  // Neither B, the active entry, nor A, the open capsule, can be removed at first; once A is also
  // the active entry, B can go. A blank new name is reported before the unknown id "nope". Names
  // and paths are trimmed before they are checked: " c.db " is registered as "c.db", so the next
  // "c.db" is a duplicate, and " c.idx" is still refused as an index name.
  const std::vector<std::pair<std::string, std::string>> session = {
      {testing::request("get_capsule_registry"), "(ok)"},  // 0
      {open_line("a.db", "pw"), "(ok)"},                   // 1
      {del("id-b", false), "Open another capsule before removing the active capsule"},
      {del("id-a", true), "Open another capsule before removing the active capsule"},
      {testing::request("rename_capsule_entry", {{"capsuleId", "nope"}, {"newName", "  "}}),
       "Capsule name must not be empty"},
      {testing::request("rename_capsule_entry", {{"capsuleId", "nope"}, {"newName", "X"}}), "Capsule not found"},
      {testing::request("rename_capsule_entry", {{"capsule_id", "id-a"}, {"newName", "X"}}),
       "invalid args `capsuleId` for command `rename_capsule_entry`: command rename_capsule_entry missing required "
       "key capsuleId"},
      {testing::request("set_active_capsule_entry", {{"capsuleId", "id-a"}}), "(ok)"},  // 7
      {del("id-b", true), "(ok)"},                                                      // 8
      {del("id-b", false), "Capsule not found"},
      {testing::request("create_capsule_entry", {{"name", " C "}, {"path", " c.db "}, {"description", ""}}),
       "(ok)"},  // 10
      {testing::request("create_capsule_entry", {{"name", "D"}, {"path", "c.db"}}),
       "A capsule with this logical path is already registered"},
      {testing::request("create_capsule_entry", {{"name", "D"}, {"path", "d/c.db"}}),
       "Capsule path must be a filename inside the app data directory"},
      {testing::request("create_capsule_entry", {{"name", " "}, {"path", "d.db"}}),
       "Capsule name and logical path are required"},
      {testing::request("create_capsule_entry", {{"name", "D"}, {"path", " c.idx"}}), capsule::kIndexDirName},
      {testing::request("get_capsule_status"), "(ok)"},  // 15
  };
  auto replies = run_session(home, session);
  ASSERT_EQ(replies.size(), session.size());

  // The second entry was written without is_default and must not be reported as false.
  EXPECT_EQ(replies[0]["ok"]["capsules"][1]["is_default"], nullptr);
  EXPECT_EQ(replies[7]["ok"]["active_capsule_id"], "id-a");
  // The old "t0" must have been replaced by the time the entry is active.
  EXPECT_NE(replies[7]["ok"]["capsules"][0]["last_opened_at"], "t0");
  // Deleting with the file flag removes the database and its verifier file, and only those of the
  // entry named.
  EXPECT_FALSE(std::filesystem::exists(data / "b.db"));
  EXPECT_FALSE(std::filesystem::exists(data / "b.meta.json"));
  EXPECT_TRUE(std::filesystem::exists(data / "a.db"));
  const Json& after_create = replies[10]["ok"];
  // A and the new entry: B was removed two requests earlier.
  ASSERT_EQ(after_create["capsules"].size(), 2u);
  const Json& c = after_create["capsules"][1];
  EXPECT_EQ(c["name"], "C");
  EXPECT_EQ(c["path"], "c.db");
  // An empty description was given and stays an empty text, while the color that was not given is
  // null.
  EXPECT_EQ(c["description"], "");
  EXPECT_EQ(c["color"], nullptr);
  EXPECT_EQ(c["is_default"], false);
  // The new entry becomes the active one at once, in place of A, even though its database has not
  // been made yet.
  EXPECT_EQ(after_create["active_capsule_id"], c["id"]);
  EXPECT_FALSE(std::filesystem::exists(data / "c.db"));  // an entry creates no database
  EXPECT_EQ(replies[15]["ok"], replies[1]["ok"]);        // registry changes never touch the open capsule
}

}  // namespace
}  // namespace qm
