// Opening and creating a capsule: the passphrase check, the schema update and the one write of
// the open-capsule state.
//
// Both commands hold the open-capsule lock for their whole run and write the state as their last
// step, so a failure at any point leaves the capsule that was open before still open, with its
// old `opened_at`.
#pragma once

#include <string>

#include "capsule/runtime_state.h"
#include "config/app_handle.h"
#include "core/result.h"

namespace qm::capsule {

// With the lock held: checks, updates the schema, then records the capsule as open.
Result<CapsuleStatus> cmd_open_capsule(const AppHandle& app, CapsuleRuntimeState& state, const std::string& path,
                                       const std::string& passphrase);
Result<CapsuleStatus> cmd_create_capsule(const AppHandle& app, CapsuleRuntimeState& state, const std::string& path,
                                         const std::string& passphrase);

// The commands: take the lock (or fail with "Capsule state poisoned") and run the above under it.
Result<CapsuleStatus> open_capsule(const AppHandle& app, SharedCapsuleState& shared, const std::string& path,
                                   const std::string& passphrase);
Result<CapsuleStatus> create_capsule(const AppHandle& app, SharedCapsuleState& shared, const std::string& path,
                                     const std::string& passphrase);

}  // namespace qm::capsule
