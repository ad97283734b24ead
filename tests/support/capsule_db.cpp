#include "support/capsule_db.h"

#include <map>
#include <stdexcept>

#include "capsule/paths.h"
#include "capsule/verifier.h"
#include "config/app_handle.h"
#include "core/file_io.h"
#include "storage/db/init_db.h"
#include "storage/sqlite.h"
#include "support/test_support.h"

namespace qm::testing {
namespace {

// Creating the schema costs one disk sync per statement, so it is built once per test process and
// each caller gets a byte copy of that database.
const std::filesystem::path& template_db() {
  static TempDir dir;
  static const std::filesystem::path path = [] {
    auto p = dir / "template.db";
    auto status = storage::db::init_db(p);
    if (!status.ok()) throw std::runtime_error("init_db: " + status.error());
    return p;
  }();
  return path;
}

const std::string& verifier_text(const std::string& passphrase) {
  static std::map<std::string, std::string> by_passphrase;
  auto it = by_passphrase.find(passphrase);
  if (it == by_passphrase.end()) {
    it = by_passphrase.emplace(passphrase, capsule::encode_verifier(capsule::new_verifier(passphrase, now_utc()).value())).first;
  }
  return it->second;
}

}  // namespace

std::filesystem::path make_capsule_db(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto path = dir / "capsule.db";
  std::filesystem::copy_file(template_db(), path, std::filesystem::copy_options::overwrite_existing);
  return path;
}

void make_older_shape_db(const std::filesystem::path& path) {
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
  std::filesystem::create_directories(data_dir);
  auto path = data_dir / file_name;
  std::filesystem::copy_file(template_db(), path, std::filesystem::copy_options::overwrite_existing);
  auto written = write_file_atomic(capsule::verifier_path(path), verifier_text(passphrase));
  if (!written.ok()) throw std::runtime_error("verifier: " + written.error());
  return path;
}

}  // namespace qm::testing
