// What the layers may know of the running application: its identifier and its per-user data
// directory, the XDG data directory joined with the identifier.
#pragma once

#include <filesystem>

namespace qm {

inline constexpr const char* kAppIdentifier = "org.quillmere.app";

struct AppHandle {
  std::filesystem::path data_dir;
};

// $XDG_DATA_HOME (when absolute) or $HOME/.local/share, joined with the application identifier.
AppHandle resolve_app_handle();

}  // namespace qm
