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

namespace qm::capsule {
namespace {

constexpr const char* kEmptyPassphrase = "Passphrase must not be empty";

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
  // other capsule out of its own passphrase.
  if (std::filesystem::exists(std::filesystem::symlink_status(staged.verifier, ec)))
    return err("A passphrase file for this capsule name already exists: " + staged.verifier.filename().string());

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
      return err(placed.error() == os_error_text(EEXIST) ? "Capsule file already exists" : placed.error());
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
