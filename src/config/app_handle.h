// What the layers may know of the running application: its identifier and its per-user data
// directory, the XDG data directory joined with the identifier.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qm {

inline constexpr const char* kAppIdentifier = "org.quillmere.app";

struct AppHandle {
  std::filesystem::path data_dir;
  // Only test drivers set these, so that tests need not wait out the standard costs: the key
  // derivation rounds of new passphrase verifiers, and how long the local API waits for a head.
  std::optional<uint32_t> verifier_iterations;
  std::optional<int> api_head_deadline_ms;
};

// $XDG_DATA_HOME (when absolute) or $HOME/.local/share, joined with the application identifier.
AppHandle resolve_app_handle();

}  // namespace qm
