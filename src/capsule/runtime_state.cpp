/*
 * Guards the record of the open capsule and reports on it. lock() hands out a Lock that owns the
 * mutex for its lifetime and gives access to the state. The readers here take one, copy what they
 * need and release it on return.
 */
#include "capsule/runtime_state.h"

#include <exception>

#include "core/unicode.h"

namespace qm::capsule {

SharedCapsuleState::Lock::Lock(SharedCapsuleState& owner)
    : owner_(&owner), guard_(owner.mutex_), exceptions_on_entry_(std::uncaught_exceptions()) {}

SharedCapsuleState::Lock::Lock(Lock&& other) noexcept
    : owner_(other.owner_), guard_(std::move(other.guard_)), exceptions_on_entry_(other.exceptions_on_entry_) {}

SharedCapsuleState::Lock::~Lock() {
  // A moved-from Lock owns nothing and must not poison. Comparing counts lets a Lock taken during
  // another exception's unwinding, count 1 on entry and 1 on exit, end normally.
  if (guard_.owns_lock() && std::uncaught_exceptions() > exceptions_on_entry_) owner_->poisoned_ = true;
}

Result<SharedCapsuleState::Lock> SharedCapsuleState::lock() {
  // The mutex comes first because it guards poisoned_ as well.
  Lock held(*this);
  if (poisoned_) return err(kStatePoisoned);
  return Result<Lock>(std::move(held));
}

void SharedCapsuleState::mark_poisoned() {
  std::lock_guard<std::mutex> guard(mutex_);
  poisoned_ = true;
}

Result<std::filesystem::path> current_db_path(SharedCapsuleState& shared) {
  QM_TRY(auto held, shared.lock());
  if (!held->path) return err(kNoOpenCapsule);
  return *held->path;
}

std::string path_to_display_text(const std::filesystem::path& path) { return unicode::lossy_utf8(path.native()); }

CapsuleStatus cmd_get_capsule_status(const CapsuleRuntimeState& state) {
  CapsuleStatus status;
  status.is_open = state.path.has_value();
  if (state.path) status.path = path_to_display_text(*state.path);
  if (state.opened_at) status.opened_at = format_rfc3339(*state.opened_at, UtcSuffix::z);
  return status;
}

Result<CapsuleStatus> get_capsule_status(SharedCapsuleState& shared) {
  QM_TRY(auto held, shared.lock());
  return cmd_get_capsule_status(*held);
}

}  // namespace qm::capsule
