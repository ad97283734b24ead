/*
 * Supplies tests with database files on disk, copying one prebuilt template instead of running the
 * schema for each test. make_capsule_db and make_capsule_files both take their copy from
 * template_db, which finds or builds the template on its first call and remembers the path for the
 * rest of the process. make_capsule_files then puts a verifier next to the copy, with text encoded
 * once per passphrase. make_older_shape_db doesn't touch the template and runs its own SQL on the
 * path it is given.
 */
#include "support/capsule_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>

#include "capsule/paths.h"
#include "capsule/verifier.h"
#include "config/app_handle.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "storage/db/init_db.h"
#include "storage/sqlite.h"
#include "support/test_support.h"

namespace qm::testing {
namespace {

// The test programs run one process per test, so the template is built once per run and kept
// beside the tests' directories, under a name that changes whenever the test program is rebuilt
// (its schema may have changed). Racing builders each publish a whole file with a rename.
std::filesystem::path build_template_db() {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0) throw std::runtime_error("stat " + exe.string());
  // The prefix depends on the program's path alone and the build part on its size and modification
  // time. Two builds of one program therefore share the prefix and differ in the last twelve
  // digits, which is how the cleanup below recognises its predecessors. Programs at other paths
  // get another prefix, so they don't delete each other's templates.
  const std::string prefix = "capsule-template-" + crypto::sha256_hex(exe.string()).substr(0, 12) + "-";
  const std::string build =
      std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  const std::filesystem::path root = temp_root();
  const std::filesystem::path path = root / (prefix + crypto::sha256_hex(build).substr(0, 12) + ".db");
  // Existence is enough to trust the content, because this name first appears through the rename
  // below, after the copy is complete.
  if (std::filesystem::exists(path)) return path;

  // Every schema statement commits with a disk sync of its own; on a memory file system those
  // cost nothing.
  const std::string scratch_name = path.filename().string() + "." + std::to_string(::getpid());
  // The process id at the end of the scratch name keeps racing builders from writing into one
  // file.
  const std::filesystem::path scratch =
      (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : root) / scratch_name;
  // A file left by a killed process that had the same id would otherwise be opened as an existing
  // database.
  std::filesystem::remove(scratch);
  auto status = storage::db::init_db(scratch);
  if (status.ok()) {
    // The result is first copied into the root, since a rename can't cross from /dev/shm to
    // another file system.
    std::filesystem::copy_file(scratch, root / (scratch_name + ".part"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Removed before the status is looked at, so a failed build doesn't leave its scratch file
  // occupying memory.
  std::filesystem::remove(scratch);
  if (!status.ok()) throw std::runtime_error("init_db: " + status.error());
  std::filesystem::rename(root / (scratch_name + ".part"), path);

  // Templates of earlier builds of this program are stale now.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    // Files of builders still at work end in ".part" or in a process id, not in ".db", so this
    // test passes over them.
    if (name.starts_with(prefix) && name.ends_with(".db") && entry.path() != path) {
      // A stale template that can't be deleted only wastes space, so the failure must not spoil a
      // build that has succeeded.
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
  return path;
}

const std::filesystem::path& template_db() {
  // The initialiser runs once per process. If it throws, the static stays uninitialised and the
  // next call tries again.
  static const std::filesystem::path path = build_template_db();
  return path;
}

const std::string& verifier_text(const std::string& passphrase) {
  // Returned references stay valid while further passphrases are added, because a std::map doesn't
  // move its elements on insertion.
  static std::map<std::string, std::string> by_passphrase;
  auto it = by_passphrase.find(passphrase);
  if (it == by_passphrase.end()) {
    // Deriving the verifier is the costly part, so it happens on the first request for a
    // passphrase. Capsules made later with the same passphrase get identical text, creation time
    // included.
    auto meta = capsule::new_verifier(passphrase, now_utc(), kQuickVerifierIterations).value();
    it = by_passphrase.emplace(passphrase, capsule::encode_verifier(meta)).first;
  }
  return it->second;
}

}  // namespace

std::filesystem::path make_capsule_db(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto path = dir / "capsule.db";
  // A second call for the same directory replaces the database, so rows written after the first
  // call are gone.
  std::filesystem::copy_file(template_db(), path, std::filesystem::copy_options::overwrite_existing);
  return path;
}

void make_older_shape_db(const std::filesystem::path& path) {
  // Parents are inserted before their children, and each literal 1 relies on AUTOINCREMENT
  // starting at 1 in a new table. The statements have no IF NOT EXISTS, so the path must not
  // already hold these tables: a second run on it fails at the first CREATE and throws.
  constexpr const char* kOlderShape = R"sql(
      CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, description TEXT,
                             created_at TEXT NOT NULL);
      CREATE TABLE threads (id INTEGER PRIMARY KEY AUTOINCREMENT,
                            project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                            title TEXT NOT NULL, created_at TEXT NOT NULL);
      CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT,
                             thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
                             started_at TEXT NOT NULL);
      CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT,
                             session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
                             role TEXT NOT NULL, content TEXT NOT NULL, created_at TEXT NOT NULL);
      CREATE TABLE memory_fragments (id INTEGER PRIMARY KEY AUTOINCREMENT,
                             project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                             thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
                             message_id INTEGER REFERENCES messages(id) ON DELETE SET NULL,
                             title TEXT NOT NULL, note TEXT, tags TEXT, created_at TEXT NOT NULL);
      CREATE TABLE training_dataset_snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT,
                             snapshot_id TEXT NOT NULL UNIQUE, content_hash TEXT NOT NULL, dataset_json TEXT NOT NULL,
                             report_json TEXT NOT NULL, train_count INTEGER NOT NULL, eval_count INTEGER NOT NULL,
                             excluded_count INTEGER NOT NULL, created_at TEXT NOT NULL,
                             status TEXT NOT NULL DEFAULT 'draft');
      INSERT INTO projects (name, created_at) VALUES ('P', '2024-01-01T00:00:00Z');
      INSERT INTO threads (project_id, title, created_at) VALUES (1, 'T', '2024-01-01T00:00:00Z');
      INSERT INTO sessions (thread_id, started_at) VALUES (1, '2024-01-01T00:00:00Z');
      INSERT INTO messages (session_id, role, content, created_at) VALUES (1, 'user', 'hi', '2024-01-01T00:00:00Z');
      INSERT INTO memory_fragments (project_id, thread_id, message_id, title, note, tags, created_at)
        VALUES (1, 1, 1, 'on message', 'n1', 'a,b', '2024-01-02T00:00:00Z'),
               (1, 1, NULL, 'on thread', NULL, NULL, '2024-01-03T00:00:00Z');
      INSERT INTO training_dataset_snapshots (snapshot_id, content_hash, dataset_json, report_json, train_count,
                                              eval_count, excluded_count, created_at)
        VALUES ('s1', 'h', '{}', '{}', 1, 1, 0, '2024-01-01T00:00:00Z');
    )sql";
  auto conn = sqlite::Connection::open(path, sqlite::OpenMode::create_if_missing);
  if (!conn.ok()) throw std::runtime_error("older shape: " + conn.error());
  auto status = conn->exec(kOlderShape);
  if (!status.ok()) throw std::runtime_error("older shape: " + status.error());
}

std::filesystem::path make_capsule_files(const std::filesystem::path& xdg_data_home, const std::string& file_name,
                                         const std::string& passphrase) {
  auto data_dir = xdg_data_home / kAppIdentifier;
  // Copying a file doesn't create missing parent directories, so the data directory has to exist
  // first.
  std::filesystem::create_directories(data_dir);
  auto path = data_dir / file_name;
  std::filesystem::copy_file(template_db(), path, std::filesystem::copy_options::overwrite_existing);
  // The verifier's place is derived from the database path, which ties the pair together when
  // several capsules share this directory.
  auto written = write_file_atomic(capsule::verifier_path(path), verifier_text(passphrase));
  if (!written.ok()) throw std::runtime_error("verifier: " + written.error());
  return path;
}

}  // namespace qm::testing
