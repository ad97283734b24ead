// The application context the desktop shell starts from: the configuration (name, version, the
// main window, the content security policy), the embedded interface with its script hashes, the
// resolved permission set and the default window icon. Every value is compiled into the program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.h"
#include "core/json.h"
#include "core/record.h"

namespace qm::ui {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // entry page, relative to the app origin
  int64_t width = 0;
  int64_t height = 0;
};
QM_RECORD(WindowConfig, label, title, url, width, height)

struct BundleConfig {
  std::vector<std::string> icons;
  std::string publisher;
  std::string short_description;
};
QM_RECORD(BundleConfig, icons, publisher, short_description)

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;  // the interface's development server; never loaded by a release build
  std::vector<WindowConfig> windows;
  std::vector<std::tuple<std::string, std::vector<std::string>>> csp;  // directives in order
  BundleConfig bundle;
};
QM_RECORD(AppConfig, product_name, version, identifier, dev_url, windows, csp, bundle)

// One capability: the windows it applies to and the permissions granted there.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};
QM_RECORD(Capability, identifier, windows, permissions)

// The shell's built-in and plugin commands a window may call. The program's own commands are not
// listed: they are always open to the app's main frame.
class PermissionSet {
 public:
  PermissionSet() = default;
  explicit PermissionSet(std::vector<Capability> capabilities);
  bool allows(std::string_view window, std::string_view command) const;
  const std::vector<Capability>& capabilities() const { return capabilities_; }

 private:
  std::vector<Capability> capabilities_;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;
};

struct ApplicationContext {
  AppConfig config;
  AssetTable assets;
  std::vector<std::string> script_hashes;
  PermissionSet permissions;
  WindowIcon default_icon;

  const WindowConfig& main_window() const;
  // The policy as configured ("directive sources; …").
  std::string content_security_policy() const;
  // The policy the entry page is served with: the script hashes join script-src.
  std::string entry_page_policy() const;
};

// Builds the context from the compiled-in values and the given interface files. Throws when a
// built-in value does not parse: a broken build, which start-up turns into exit status 101.
ApplicationContext build_context_from(std::span<const EmbeddedAsset> assets, std::span<const unsigned char> icon_rgba);

// The context of this build (embedded interface); defined only in the app.
ApplicationContext build_application_context();

// The origin the interface is served from.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

}  // namespace qm::ui
