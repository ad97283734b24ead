#include "capsule/capsule_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "capsule/paths.h"
#include "capsule/verifier.h"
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

// Undoes a create that failed after the database was made, so the name can be used again.
void remove_new_database(const std::filesystem::path& db_path) {
  ::unlink(db_path.c_str());
  ::unlink((db_path.string() + "-journal").c_str());
}

}  // namespace

Result<CapsuleStatus> cmd_open_capsule(const AppHandle& app, CapsuleRuntimeState& state, const std::string& path,
                                       const std::string& passphrase) {
  if (passphrase.empty()) return err(kEmptyPassphrase);
  QM_TRY(auto db_path, resolve_capsule_path(app, path));
  std::error_code ec;
  if (!std::filesystem::exists(db_path, ec) || ec) return err("Capsule file does not exist");
  auto text = read_whole_file(verifier_path(db_path));
  if (!text.ok()) return err("meta read: " + text.error());
  QM_CHECK(check_passphrase(*text, passphrase));
  QM_CHECK(storage::db::init_db(db_path));
  return record_open(state, db_path);
}

Result<CapsuleStatus> cmd_create_capsule(const AppHandle& app, CapsuleRuntimeState& state, const std::string& path,
                                         const std::string& passphrase) {
  if (passphrase.empty()) return err(kEmptyPassphrase);
  QM_TRY(auto db_path, resolve_capsule_path(app, path));
  std::error_code ec;
  // A link counts as existing too: the database is never created through one.
  if (std::filesystem::exists(std::filesystem::symlink_status(db_path, ec))) return err("Capsule file already exists");
  auto meta_path = verifier_path(db_path);
  // Two capsule names can share one verifier name (a.db, a.sqlite); writing it would lock the
  // other capsule out of its own passphrase.
  if (std::filesystem::exists(std::filesystem::symlink_status(meta_path, ec)))
    return err("A passphrase file for this capsule name already exists: " + meta_path.filename().string());

  if (auto created = storage::db::init_db(db_path); !created.ok()) {
    remove_new_database(db_path);
    return std::move(created).take_error();
  }
  if (::chmod(db_path.c_str(), 0600) != 0) {
    std::string reason = os_error_text(errno);
    remove_new_database(db_path);
    return err("Failed to restrict capsule file permissions: " + reason);
  }
  auto verifier = new_verifier(passphrase, now_utc());
  if (!verifier.ok()) {
    remove_new_database(db_path);
    return std::move(verifier).take_error();
  }
  if (auto written = write_file_atomic(meta_path, encode_verifier(*verifier)); !written.ok()) {
    remove_new_database(db_path);
    return err("meta write: " + written.error());
  }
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
