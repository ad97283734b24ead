// The command bridge. Its message handler lives in a script world of its own, and the only script
// in that world is injected into the top frame of app://localhost pages: page scripts, frames and
// other origins cannot reach it. The page and that script meet through two DOM events (see
// ui/src/lib/invoke.ts); each message carries the command name and its arguments as JSON text,
// and each reply is the envelope as JSON text.
#include <string>

#include "core/json.h"
#include "main/dispatch.h"
#include "main/window/shell_internal.h"

namespace qm::window {

namespace {

constexpr const char* kHandlerName = "quillmere";
constexpr const char* kBridgeWorld = "quillmere-bridge";

constexpr const char* kBridgeScript = R"JS((() => {
  if (window.top !== window || location.origin !== 'app://localhost') return;
  const handler = window.webkit.messageHandlers.quillmere;
  document.addEventListener('quillmere:command', (event) => {
    const request = event.detail;
    if (!request || typeof request.id !== 'number') return;
    const reply = (text) =>
      document.dispatchEvent(new CustomEvent('quillmere:command-reply', { detail: { id: request.id, reply: text } }));
    handler.postMessage({ name: String(request.name), args: String(request.args) }).then(reply, (error) =>
      reply(JSON.stringify({ error: String((error && error.message) || error) })));
  });
})();)JS";

struct BridgeView {
  Shell* shell;
  WebKitWebView* view = nullptr;  // set once the view exists
};

std::string string_property(JSCValue* object, const char* name, bool& ok) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  } else {
    ok = false;
  }
  if (value) g_object_unref(value);
  return text;
}

gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<BridgeView*>(data);
  Shell& shell = *bridge->shell;
  JSCContext* js = jsc_value_get_context(message);
  // The bridge script checks this too; the view's own address is what counts.
  const char* uri = bridge->view ? webkit_web_view_get_uri(bridge->view) : nullptr;
  if (!uri || !is_app_uri(uri)) {
    answer(reply, js, commands::Reply{false, nullptr, "Commands are only answered for the app's own page"});
    return TRUE;
  }
  bool ok = jsc_value_is_object(message);
  std::string name = ok ? string_property(message, "name", ok) : std::string();
  std::string args = ok ? string_property(message, "args", ok) : std::string();
  if (!ok) {
    answer(reply, js, commands::Reply{false, nullptr, "invalid command message: expected a name and JSON arguments"});
    return TRUE;
  }
  if (name.starts_with("plugin:")) {
    if (!shell.context->permissions.allows(shell.context->main_window().label, name)) {
      answer(reply, js, commands::Reply{false, nullptr, "Command " + name + " not allowed by the permission set"});
    } else if (name == "plugin:dialog|open") {
      open_file_dialog(shell, args, reply, js);
    } else {
      answer(reply, js, commands::Reply{false, nullptr, commands::command_not_found(name)});
    }
    return TRUE;
  }
  answer(reply, js, commands::dispatch_command(*shell.table, name, args, *shell.commands));
  return TRUE;
}

}  // namespace

void answer(WebKitScriptMessageReply* reply, JSCContext* js, const commands::Reply& value) {
  std::string text = commands::reply_envelope(value);
  JSCValue* result = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
}

WebKitUserContentManager* make_command_bridge(Shell& shell) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  auto* bridge = new BridgeView{&shell};
  g_object_set_data_full(G_OBJECT(manager), "qm-bridge", bridge, [](gpointer p) { delete static_cast<BridgeView*>(p); });
  g_signal_connect(manager, "script-message-with-reply-received::quillmere", G_CALLBACK(on_command), bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kBridgeWorld);
  const char* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

void attach_bridge_view(WebKitUserContentManager* manager, WebKitWebView* view) {
  static_cast<BridgeView*>(g_object_get_data(G_OBJECT(manager), "qm-bridge"))->view = view;
}

}  // namespace qm::window
