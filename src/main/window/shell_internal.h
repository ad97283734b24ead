// What the parts of the shell share: the one shell object and the signal handlers each part
// installs on a web context or a web view.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "context/application_context.h"
#include "main/command_table.h"
#include "main/command_thread.h"
#include "main/window/shell.h"

namespace qm::window {

struct Shell {
  const ui::ApplicationContext* context = nullptr;
  const commands::CommandTable* table = nullptr;
  commands::CommandContext* commands = nullptr;
  commands::CommandThread* command_thread = nullptr;  // where every command of the page runs
  ShellOptions options;
  std::string policy;  // the CSP every response carries
  WebKitWebContext* web_context = nullptr;
  GtkWindow* window = nullptr;            // the main window, once made
  bool without_gpu = false;               // no GPU render node: the page is painted on the CPU
  gchar** started_environment = nullptr;  // as the app was started, for the programs it starts
  bool page_collects_heap = false;        // the page process has the extension that collects its heap
};

// The script world of the command bridge: the page's own scripts cannot reach into it, and the
// shell talks to the page from it through DOM events.
inline constexpr const char* kBridgeWorld = "quillmere-bridge";

// True for app://localhost/… (the scheme and host exactly).
bool is_app_uri(std::string_view uri);

void register_asset_scheme(Shell& shell);

// A user content manager whose bridge answers commands from the top frame of this app only.
WebKitUserContentManager* make_command_bridge(Shell& shell);
// Tells the bridge of `manager` which view it answers for.
void attach_bridge_view(WebKitUserContentManager* manager, WebKitWebView* view);

// Navigation limits, new windows, downloads and printing for one view.
void install_view_policies(Shell& shell, WebKitWebView* view);
void install_download_handling(Shell& shell);

// The file-open dialog behind "plugin:dialog|open"; answers `reply` when the dialog closes.
void open_file_dialog(Shell& shell, std::string_view args_json, WebKitScriptMessageReply* reply, JSCContext* js);

// Sends the reply envelope as JSON text; `js` is the context of the message being answered.
// Main thread only.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, const commands::Reply& value);

// Answers `reply` with `value` behind every command that arrived before it, so that replies keep
// the order of their messages.
void answer_in_turn(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* js, commands::Reply value);

}  // namespace qm::window
