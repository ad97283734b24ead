/*
 * Assembles the application context from JSON texts compiled into the program and from the asset
 * and icon bytes passed in. build_context_from parses the texts into records, checks what the
 * accessors depend on, and throws on the first problem, so a context that is returned has a window
 * and an entry page. The policy strings are joined afresh from the parsed configuration at each
 * call, and permission checks translate permission names into command names as they compare.
 */
#include "context/application_context.h"

#include <stdexcept>

namespace qm::ui {

namespace {

// Our own scheme stands in for the asset and IPC origins of a generic webview shell.
constexpr std::string_view kConfigJson = R"({
  "product_name": "quillmere",
  "version": "0.1.0",
  "identifier": "org.quillmere.app",
  "dev_url": "http://127.0.0.1:1420",
  "windows": [
    {"label": "main", "title": "quillmere", "url": "index.html", "width": 800, "height": 600}
  ],
  "csp": [
    ["default-src", ["'self'"]],
    ["script-src", ["'self'"]],
    ["style-src", ["'self'", "'unsafe-inline'"]],
    ["img-src", ["'self'", "asset:", "app://localhost", "data:", "blob:"]],
    ["media-src", ["'self'", "asset:", "app://localhost", "data:", "blob:"]],
    ["font-src", ["'self'", "data:"]],
    ["connect-src", ["'self'", "ipc:", "app://localhost", "http://localhost:*", "http://127.0.0.1:*",
                     "https://api.openai.com", "https://api.anthropic.com", "https://api.x.ai"]],
    ["object-src", ["'none'"]],
    ["base-uri", ["'none'"]],
    ["frame-ancestors", ["'none'"]]
  ],
  "bundle": {
    "icons": ["icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"],
    "publisher": "Quillmere",
    "short_description": "A local-first desktop workbench that gives your work with AI assistants a durable memory"
  }
})";

// The window names here must match the label in kConfigJson, since allows() compares them as plain
// text. Of the permissions listed, "dialog:allow-open" is the one that maps to a plugin command.
constexpr std::string_view kCapabilitiesJson = R"([
  {
    "identifier": "main-capability",
    "windows": ["main"],
    "permissions": [
      "core:app:default", "core:event:default", "core:image:default", "core:menu:default",
      "core:path:default", "core:resources:default", "core:tray:default", "core:webview:default",
      "core:window:default", "dialog:allow-open"
    ]
  }
])";

// Works in two steps, text to JSON and then JSON to the record T. A failure in either becomes an
// exception that starts with `what`, so the message tells which built-in text is at fault.
template <class T>
T parse_builtin(std::string_view what, std::string_view text) {
  auto doc = json::parse(text);
  if (!doc.ok()) throw std::runtime_error(std::string(what) + ": " + doc.error());
  auto value = from_json<T>(doc.value());
  if (!value.ok()) throw std::runtime_error(std::string(what) + ": " + value.error());
  return std::move(value).value();
}

// Writes the directives in configured order, separated by "; ". The extra sources go straight
// after script-src's own: with one hash the text begins "default-src 'self'; script-src 'self'
// 'sha256-…'; style-src". Without a script-src directive they would appear nowhere.
std::string join_policy(const AppConfig& config, const std::vector<std::string>& extra_script_sources) {
  std::string policy;
  for (const auto& [directive, sources] : config.csp) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    for (const auto& source : sources) policy += " " + source;
    if (directive == "script-src")
      for (const auto& source : extra_script_sources) policy += " " + source;
  }
  return policy;
}

// "dialog:allow-open" grants "plugin:dialog|open"; the core defaults grant commands of the shell
// itself, of which this shell exposes none to the page.
std::string command_of_permission(std::string_view permission) {
  constexpr std::string_view kAllow = ":allow-";
  size_t at = permission.find(kAllow);
  if (at == std::string_view::npos || permission.starts_with("core:")) return {};
  std::string plugin(permission.substr(0, at));
  std::string command(permission.substr(at + kAllow.size()));
  // Permission names use hyphens where command names use underscores: "fs:allow-read-file" becomes
  // "plugin:fs|read_file".
  for (char& c : command)
    if (c == '-') c = '_';
  return "plugin:" + plugin + "|" + command;
}

}  // namespace

PermissionSet::PermissionSet(std::vector<Capability> capabilities) : capabilities_(std::move(capabilities)) {}

// The window and the permission have to be found in the same capability; a grant in one does not
// extend to windows named only in another. A default-constructed set has no capabilities and so
// refuses everything.
bool PermissionSet::allows(std::string_view window, std::string_view command) const {
  for (const auto& capability : capabilities_) {
    bool for_window = false;
    for (const auto& w : capability.windows) for_window = for_window || w == window;
    if (!for_window) continue;
    for (const auto& permission : capability.permissions)
      if (command_of_permission(permission) == command) return true;
  }
  return false;
}

// Falls back to the first window when none is labelled "main". front() needs a non-empty list,
// which build_context_from ensures by throwing. The reference points into this context and is
// valid only as long as its window list is.
const WindowConfig& ApplicationContext::main_window() const {
  for (const auto& window : config.windows)
    if (window.label == "main") return window;
  return config.windows.front();
}

std::string ApplicationContext::content_security_policy() const { return join_policy(config, {}); }

std::string ApplicationContext::entry_page_policy() const { return join_policy(config, script_hashes); }

// Neither the assets nor the icon pixels are copied: the context keeps spans over them, so both
// arrays must outlive it.
ApplicationContext build_context_from(std::span<const EmbeddedAsset> assets, std::span<const unsigned char> icon_rgba) {
  ApplicationContext context;
  context.config = parse_builtin<AppConfig>("application configuration", kConfigJson);
  if (context.config.windows.empty()) throw std::runtime_error("application configuration: no window");
  context.permissions = PermissionSet(parse_builtin<std::vector<Capability>>("capabilities", kCapabilitiesJson));
  context.assets = AssetTable(assets);
  // AssetTable::serve answers unknown paths with this page, so its absence is caught at start-up
  // and not at the first request.
  if (!context.assets.find(kEntryPage)) throw std::runtime_error("embedded interface: no " + std::string(kEntryPage));
  // Reads the table assigned above, so it has to come after that assignment; entry_page_policy()
  // later uses the stored list.
  context.script_hashes = context.assets.script_hashes();
  // Four bytes per pixel make 32 * 32 * 4 = 4096 bytes. Any other size would not fit the
  // dimensions stored next.
  if (icon_rgba.size() != 32 * 32 * 4) throw std::runtime_error("default window icon: not 32x32 RGBA");
  context.default_icon = WindowIcon{32, 32, icon_rgba};
  return context;
}

}  // namespace qm::ui
