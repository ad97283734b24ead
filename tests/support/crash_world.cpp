/*
 * Builds one populated data directory per process, resets it between crash trials and inspects
 * what a killed operation left in it. The first fresh_crash_world call builds the world and a
 * pristine copy beside it; later calls restore the world from that copy. The check functions then
 * look for leftover files, damaged databases and an index that claims to be current while
 * disagreeing with the database. Setup failures are thrown through must, whereas the checks mostly
 * return their findings as text.
 */
#include "support/crash_world.h"

#include <stdexcept>

#include "capsule/paths.h"
#include "capsule/staged_create.h"
#include "capsule/verifier.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "services/memory_portability.h"
#include "storage/index/file/index_file.h"
#include "storage/index/file/open_index.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"
#include "support/capsule_db.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

namespace qm::testing {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr int kBaseMessages = 20000;
constexpr int kMemoryItems = 5000;
constexpr int kImportConversations = 1500;

// Turns a failed setup step into an exception that names the step, so a broken world can't pass
// for the result of a trial.
void must(const Status& status, const std::string& step) {
  if (!status.ok()) throw std::runtime_error(step + ": " + status.error());
}

template <class T>
T must(Result<T> result, const std::string& step) {
  if (!result.ok()) throw std::runtime_error(step + ": " + result.error());
  return std::move(result).value();
}

// A verifier of the older digest form: opening checks it at once, where the key derivation of a
// new one would cost every trial a fraction of a second.
void write_quick_verifier(const fs::path& db) {
  // The hash is computed over the raw salt bytes, while the file stores the salt as hex.
  const std::string salt = crypto::random_bytes(capsule::kSaltBytes).value();
  capsule::CapsuleMetaFile meta{"2024-01-01T00:00:00Z", crypto::hex_lower(salt),
                                capsule::derive_hash(salt, kCrashPassphrase), std::nullopt, std::nullopt};
  must(write_file_atomic(capsule::verifier_path(db), capsule::encode_verifier(meta)), "verifier");
}

// Fills the empty capsule and returns the id of the message that a change trial edits. It needs a
// database without these rows, since project, thread and session are inserted with the fixed id 1.
int64_t fill_capsule(const fs::path& db) {
  auto conn = must(sqlite::Connection::open(db), "open");
  // One transaction covers all the inserts; otherwise each of the 25,000 or so would commit on its
  // own.
  must(conn.exec("BEGIN"), "begin");
  must(conn.exec("INSERT INTO projects (id, name, created_at) VALUES (1, 'Base', '2024-01-01T00:00:00Z');"
                 "INSERT INTO threads (id, project_id, title, origin, created_at) VALUES (1, 1, 'Notes', 'manual', "
                 "'2024-01-01T00:00:00Z');"
                 "INSERT INTO sessions (id, thread_id, started_at) VALUES (1, 1, '2024-01-01T00:00:00Z');"),
       "rows");
  auto add = must(conn.prepare("INSERT INTO messages (session_id, role, content, created_at) VALUES (1, ?1, ?2, ?3)"),
                  "prepare");
  for (int i = 0; i < kBaseMessages; ++i) {
    // The marker goes into messages 0, 7000 and 14000, so a search for markerbase should find
    // three.
    std::string text = "base message " + std::to_string(i) + " about topic " + std::to_string(i % 97) +
                       (i % 7000 == 0 ? " markerbase" : "");
    // SQLite refuses new bindings on a statement that has been stepped and not reset. On the first
    // pass the reset does nothing.
    must(add.reset(), "reset");
    add.bind_all(i % 2 ? "assistant" : "user", text, "2024-01-02T00:00:00Z");
    must(add.step(), "message");
  }
  must(add.reset(), "reset");
  add.bind_all("user", "the edited message markerold", "2024-01-03T00:00:00Z");
  must(add.step(), "message");
  // Read before the memory items go in, because their inserts on the same connection would replace
  // this value.
  const int64_t edited = conn.last_insert_rowid();
  auto item =
      must(conn.prepare("INSERT INTO saved_memory_items (type, scope, key, value) VALUES ('rule', 'global', ?1, ?2)"),
           "prepare");
  for (int i = 0; i < kMemoryItems; ++i) {
    must(item.reset(), "reset");
    item.bind_all("key-" + std::to_string(i), "a remembered rule number " + std::to_string(i));
    must(item.step(), "item");
  }
  must(conn.exec("COMMIT"), "commit");
  return edited;
}

void write_inputs(const CrashWorld& world) {
  std::vector<Json> conversations;
  for (int i = 0; i < kImportConversations; ++i) {
    std::vector<ExportMessage> messages;
    for (int m = 0; m < 4; ++m) {
      // Just one message of the whole import, the second in conversation 7, carries markerimport.
      messages.push_back(
          {m % 2 ? "assistant" : "user",
           "imported text " + std::to_string(i) + "." + std::to_string(m) + (i == 7 && m == 1 ? " markerimport" : ""),
           Json(1700000000 + i)});
    }
    conversations.push_back(chatgpt_conversation("Conversation " + std::to_string(i), 1700000000 + i, messages));
  }
  std::vector<ZipEntry> nested{{"conversations.json", chatgpt_export(conversations)}};
  for (int i = 0; i < 10; ++i) nested.push_back({"images/" + std::to_string(i) + ".png", png_bytes(100 + i)});
  write_zip(world.big_export(), {{"Conversations__crash.zip", zip_bytes(nested)}});
  write_file(world.small_export(),
             chatgpt_export({chatgpt_conversation("Small", 1700000000, {{"user", "a small import markersmall"}})}));
}

struct BuiltWorld {
  CrashWorld world;
  std::filesystem::path pristine;  // a copy of it as built
};

const BuiltWorld& built_world() {
  // Static, so the directory lasts as long as the paths handed out from it.
  static TempDir dir;
  static const BuiltWorld built = [] {
    CrashWorld w{dir / "world"};
    fs::create_directories(w.tmp());
    const fs::path db = make_capsule_db(w.data());
    // CrashWorld composes its paths by itself; this catches any drift from the file name that
    // make_capsule_db picks.
    if (db != w.db()) throw std::runtime_error("unexpected capsule path " + db.string());
    write_quick_verifier(db);
    w.edited_message_id = fill_capsule(db);
    // The index is built after the last row is written, so that it counts as current in the
    // pristine copy.
    must(storage::index::rebuild_index_for_capsule(db), "index");
    services::memory_portability::MemoryExportRequest req{std::nullopt, w.exports().string()};
    must(services::memory_portability::export_bundle(db, req), "export");
    write_inputs(w);
    // Closing the index folds its log into the file, so the copy is of whole files alone.
    storage::index::release_open_indexes();
    // Copied last, so the copy also holds the verifier, the index, the earlier export and the
    // import inputs.
    fs::copy(w.root, dir / "pristine", fs::copy_options::recursive);
    return BuiltWorld{w, dir / "pristine"};
  }();
  return built;
}

// Removes what is not in `pristine` and writes every file of it back in place.
void restore(const fs::path& pristine, const fs::path& root) {
  // Paths are collected first and deleted afterwards, because removing entries under a running
  // recursive iterator could upset the walk.
  std::vector<fs::path> extra;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // symlink_status looks at the entry itself, so a link whose target is missing still counts as
    // present in the pristine copy.
    if (!fs::exists(fs::symlink_status(pristine / fs::relative(it->path(), root)))) {
      extra.push_back(it->path());
      // remove_all takes a surplus directory with its contents, so there is no need to list what
      // lies inside.
      it.disable_recursion_pending();
    }
  }
  for (const auto& path : extra) fs::remove_all(path);
  // The walk reaches a directory before its contents, so each target folder exists by the time its
  // files are copied.
  for (auto it = fs::recursive_directory_iterator(pristine); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path target = root / fs::relative(it->path(), pristine);
    if (it->is_directory()) fs::create_directories(target);
    else fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
  }
}

// A rollback journal killed before SQLite completed its header (the magic number still zero) is
// not hot: SQLite ignores it and reuses the file at the next write, so it is no leftover of ours.
bool is_unfinished_journal(const fs::path& path) {
  // A file shorter than eight bytes, an empty one included, counts as unfinished as well.
  std::string head = read_file(path).substr(0, 8);
  return head.size() < 8 || head == std::string(8, '\0');
}

// The index keeps a write-ahead log beside its file; SQLite replays or discards it at the next open,
// so it and its shared-memory file are the index's own state, not leftovers. Any other -wal is.
bool is_index_log(const std::string& name) {
  const std::string index = storage::index::kIndexFileName;
  return name == index + "-wal" || name == index + "-shm";
}

// The order of the tests matters: the index's own log has to be let through before the last line,
// where its "-wal" ending would make it a leftover.
bool is_leftover(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.ends_with("-journal")) return !is_unfinished_journal(path);
  if (is_index_log(name)) return false;
  return temp_file_target(name).has_value() || name.starts_with("quillmere-import-") ||
         name == capsule::kStagingFolderName || name == storage::index::kBuildingFileName || name.ends_with("-wal");
}

int64_t count(sqlite::Connection& conn, const std::string& sql) {
  return must(conn.query_one(sql, [](const sqlite::Statement& s) { return s.get_int64(0); }), sql);
}

}  // namespace

std::map<std::string, std::string> CrashWorld::env(const std::string& fault_step) const {
  std::map<std::string, std::string> out{{"XDG_DATA_HOME", xdg().string()}, {"TMPDIR", tmp().string()}};
  // The variable is set in every case, with the given step as its value.
  out["QM_FAULT_STEP"] = fault_step;
  return out;
}

// Returns the same object each time, so a reference kept from an earlier call sees the files
// change beneath it when the world is restored.
const CrashWorld& fresh_crash_world() {
  static bool first = true;
  const BuiltWorld& built = built_world();
  if (!first) restore(built.pristine, built.world.root);
  // Cleared after the build has succeeded, so a call that threw while building is followed by
  // another build and not by a restore.
  first = false;
  return built.world;
}

std::vector<std::string> leftover_temporaries(const CrashWorld& world) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(world.root); it != fs::recursive_directory_iterator(); ++it) {
    if (!is_leftover(it->path())) continue;
    // An entry reads like "xdg/org.quillmere.app/capsule.db-journal (512 bytes)"; directories
    // appear without a size.
    std::string entry = fs::relative(it->path(), world.root).string();
    if (it->is_regular_file()) entry += " (" + std::to_string(it->file_size()) + " bytes)";
    found.push_back(entry);
  }
  return found;
}

// Reading a database can make SQLite roll back a hot journal and delete it, so
// leftover_temporaries has to run before this check if it is to see that journal.
std::vector<std::string> integrity_problems(const CrashWorld& world) {
  std::vector<std::string> problems;
  for (const auto& entry : fs::directory_iterator(world.data())) {
    // The extension must match exactly: that of "capsule.db-journal" is ".db-journal", so
    // companion files are passed over.
    if (entry.path().extension() != ".db") continue;
    auto conn = sqlite::Connection::open(entry.path());
    if (!conn.ok()) {
      problems.push_back(entry.path().filename().string() + ": " + conn.error());
      continue;
    }
    auto result = conn->query("PRAGMA integrity_check", [](const sqlite::Statement& s) { return s.get_text(0); });
    // A sound database answers with the single row "ok". A damaged one may give many rows, of
    // which the first is reported.
    if (!result.ok()) problems.push_back(entry.path().filename().string() + ": " + result.error());
    else if (*result != std::vector<std::string>{"ok"})
      problems.push_back(entry.path().filename().string() + ": " + result->at(0));
  }
  return problems;
}

// The checks read the files as a new process would: a connection this process kept from an earlier
// check would still see the log and shared memory that the world's restore removed.
struct FreshIndexView {
  FreshIndexView() { storage::index::release_open_indexes(); }
  ~FreshIndexView() { storage::index::release_open_indexes(); }
};

bool index_reports_current(const CrashWorld& world) {
  // Declared ahead of the status call so that old connections are closed before it; the destructor
  // closes the new ones on every way out.
  FreshIndexView fresh;
  auto status = storage::index::get_index_status_for_capsule(world.db());
  return status.ok() && !status->needs_rebuild;
}

std::vector<std::string> wrongly_current_index(const CrashWorld& world) {
  FreshIndexView fresh;
  auto status = storage::index::get_index_status_for_capsule(world.db());
  // An unreadable status is reported as a problem here, while index_reports_current merely answers
  // false for it.
  if (!status.ok()) return {"index status: " + status.error()};
  // A stale index may disagree with the database, since it admits that it needs a rebuild.
  if (status->needs_rebuild) return {};
  std::vector<std::string> wrong;
  auto conn = must(sqlite::Connection::open(world.db()), "open");
  for (const char* word : kMarkerWords) {
    // Counts messages, not occurrences, and the joins leave out a message whose session, thread or
    // project is missing.
    const int64_t in_db =
        count(conn, std::string("SELECT COUNT(*) FROM messages m JOIN sessions s ON s.id = m.session_id "
                                "JOIN threads t ON t.id = s.thread_id JOIN projects p ON p.id = t.project_id "
                                "WHERE m.content LIKE '%") +
                        word + "%'");
    auto hits = storage::index::search_index_for_capsule_scoped(world.db(), word, 1000, std::nullopt, std::nullopt);
    if (!hits.ok()) {
      wrong.push_back(std::string(word) + ": " + hits.error());
    } else if (static_cast<int64_t>(hits->size()) != in_db) {
      // If an edit replaced markerold but the index missed it, this says "markerold: the index
      // finds 1, the database holds 0".
      wrong.push_back(std::string(word) + ": the index finds " + std::to_string(hits->size()) +
                      ", the database holds " + std::to_string(in_db));
    }
  }
  return wrong;
}

}  // namespace qm::testing
