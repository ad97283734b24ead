#include "capsule/capsule_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "capsule/paths.h"
#include "capsule/staged_create.h"
#include "capsule/verifier.h"
#include "core/fault_points.h"
#include "core/file_io.h"
#include "core/time.h"
#include "storage/db/init_db.h"
#include "storage/sqlite.h"

namespace qm::capsule {
namespace {

constexpr const char* kEmptyPassphrase = "Passphrase must not be empty";

// Read through SQLite: opening and closing the file beside a connection of this process would drop
// every lock that connection holds on it. A file that cannot be read counts as a database.
bool is_sqlite_database(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  auto conn = sqlite::Connection::open_with_flags(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!conn.ok()) return false;
  const int rc = sqlite3_exec(conn->raw(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
  return (rc & 0xff) != SQLITE_NOTADB;
}

// Whether a database other than `db_path` in its folder has the verifier name `verifier`. When the
// folder cannot be read, it counts as in use: nothing is replaced on a guess.
bool verifier_in_use(const std::filesystem::path& db_path, const std::filesystem::path& verifier) {
  std::error_code ec;
  std::filesystem::directory_iterator it(db_path.parent_path(), ec), end;
  if (ec) return true;
  for (; it != end; it.increment(ec)) {
    if (ec) return true;
    const std::filesystem::path& other = it->path();
    if (other == db_path || other == verifier || verifier_path(other) != verifier) continue;
    if (is_sqlite_database(other)) return true;
  }
  return ec.operator bool();
}

CapsuleStatus record_open(CapsuleRuntimeState& state, const std::filesystem::path& db_path) {
  state.path = db_path;
  state.opened_at = now_utc();
  return cmd_get_capsule_status(state);
}

}  // namespace

Result<CapsuleStatus> cmd_open_capsule(const AppHandle& app, CapsuleRuntimeState& state, const std::string& path,
                                       const std::string& passphrase) {
  if (passphrase.empty()) return err(kEmptyPassphrase);
  QM_TRY(auto db_path, resolve_capsule_path(app, path));
  clear_interrupted_creates(db_path.parent_path());
  std::error_code ec;
  if (!std::filesystem::exists(db_path, ec) || ec) return err("Capsule file does not exist");
  auto text = read_whole_file(verifier_path(db_path));
  if (!text.ok()) return err("meta read: " + text.error());
  QM_CHECK(check_passphrase(*text, passphrase));
  QM_CHECK(storage::db::init_db(db_path));
  return record_open(state, db_path);
}

// Builds the capsule under its staged names and moves it into place, database last
// (staged_create.h); every failure clears what this create made.
Result<CapsuleStatus> cmd_create_capsule(const AppHandle& app, CapsuleRuntimeState& state, const std::string& path,
                                         const std::string& passphrase) {
  if (passphrase.empty()) return err(kEmptyPassphrase);
  if (names_an_index_dir(path)) return err(kIndexDirName);
  QM_TRY(auto db_path, resolve_capsule_path(app, path));
  clear_interrupted_creates(db_path.parent_path());
  std::error_code ec;
  // A link counts as existing too: the database is never created through one.
  if (std::filesystem::exists(std::filesystem::symlink_status(db_path, ec))) return err("Capsule file already exists");
  const StagedCapsule staged = staged_capsule(db_path);
  // Two capsule names can share one verifier name (a.db, a.sqlite); writing it would lock the
  // other capsule out of its own passphrase. A verifier that no database shares is a leftover
  // (its capsule's database went), and is replaced.
  if (std::filesystem::exists(std::filesystem::symlink_status(staged.verifier, ec))) {
    if (verifier_in_use(db_path, staged.verifier))
      return err("A passphrase file for this capsule name already exists: " + staged.verifier.filename().string());
    if (::unlink(staged.verifier.c_str()) != 0 && errno != ENOENT) return err("meta write: " + os_error_text(errno));
  }

  auto built = [&]() -> Status {
    QM_CHECK(ensure_private_dir(staged.staged_database.parent_path()));
    QM_CHECK(storage::db::init_db(staged.staged_database));
    if (::chmod(staged.staged_database.c_str(), 0600) != 0)
      return err("Failed to restrict capsule file permissions: " + os_error_text(errno));
    QM_CHECK(fault_points::reach("create_capsule: database built"));
    QM_TRY(CapsuleMetaFile meta,
           new_verifier(passphrase, now_utc(), app.verifier_iterations.value_or(kVerifierIterations)));
    if (auto written = write_new_file(staged.staged_verifier, encode_verifier(meta)); !written.ok())
      return err("meta write: " + written.error());
    QM_CHECK(fault_points::reach("create_capsule: verifier written"));
    if (auto placed = move_into_place(staged.staged_verifier, staged.verifier); !placed.ok())
      return err("meta write: " + placed.error());
    QM_CHECK(fault_points::reach("create_capsule: verifier in place"));
    if (auto placed = move_into_place(staged.staged_database, staged.database); !placed.ok())
      return placed.code() == ErrorCode::already_exists ? err("Capsule file already exists")
                                                        : std::move(placed).take_error();
    return {};
  }();
  if (!built.ok()) {
    clear_interrupted_creates(db_path.parent_path());
    return std::move(built).take_error();
  }
  // The capsule exists now; nothing below can fail, the step only lets a test stop here.
  (void)fault_points::reach("create_capsule: database in place");
  clear_interrupted_creates(db_path.parent_path());
  return record_open(state, db_path);
}

Result<CapsuleStatus> open_capsule(const AppHandle& app, SharedCapsuleState& shared, const std::string& path,
                                   const std::string& passphrase) {
  QM_TRY(auto held, shared.lock());
  return cmd_open_capsule(app, *held, path, passphrase);
}

Result<CapsuleStatus> create_capsule(const AppHandle& app, SharedCapsuleState& shared, const std::string& path,
                                     const std::string& passphrase) {
  QM_TRY(auto held, shared.lock());
  return cmd_create_capsule(app, *held, path, passphrase);
}

}  // namespace qm::capsule
