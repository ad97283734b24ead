/*
 * Picks the data directory from the environment: an absolute XDG_DATA_HOME, else .local/share
 * under HOME, or under the root without HOME.
 */
#include "config/app_handle.h"

#include <cstdlib>

namespace qm {

AppHandle resolve_app_handle() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
  }
  return AppHandle{base / kAppIdentifier};
}

}  // namespace qm
