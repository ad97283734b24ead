// The open-capsule state: which capsule is open and since when, behind one mutex that every
// command working on the open capsule goes through. "Open" is only this record; no connection is
// kept between commands.
//
// std::mutex does not poison, so the lock marks itself: when a holder leaves by an exception the
// state may be half-written, and every later caller is refused with "Capsule state poisoned".
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/record.h"
#include "core/result.h"
#include "core/time.h"

namespace qm::capsule {

struct CapsuleRuntimeState {
  std::optional<std::filesystem::path> path;
  std::optional<Timestamp> opened_at;
};

class SharedCapsuleState {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept;
    Lock& operator=(Lock&&) = delete;
    ~Lock();
    CapsuleRuntimeState& operator*() { return owner_->state_; }
    CapsuleRuntimeState* operator->() { return &owner_->state_; }

   private:
    friend class SharedCapsuleState;
    explicit Lock(SharedCapsuleState& owner);
    SharedCapsuleState* owner_;
    std::unique_lock<std::mutex> guard_;
    int exceptions_on_entry_;
  };

  // Takes the lock; fails with "Capsule state poisoned" once a holder has failed.
  Result<Lock> lock();

  // For tests of the poisoned path.
  void mark_poisoned();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  CapsuleRuntimeState state_;
};

inline constexpr const char* kStatePoisoned = "Capsule state poisoned";
inline constexpr const char* kNoOpenCapsule = "No open capsule";

// Copies the open database path and releases the lock before the caller does any other work.
Result<std::filesystem::path> current_db_path(SharedCapsuleState& shared);

struct CapsuleStatus {
  bool is_open = false;
  std::optional<std::string> path;
  std::optional<std::string> opened_at;
};
QM_RECORD(CapsuleStatus, is_open, path, opened_at)

CapsuleStatus cmd_get_capsule_status(const CapsuleRuntimeState& state);
Result<CapsuleStatus> get_capsule_status(SharedCapsuleState& shared);

// A path as UTF-8 text, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string path_to_display_text(const std::filesystem::path& path);

}  // namespace qm::capsule
