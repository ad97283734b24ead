// The command bridge. Its message handler lives in a script world of its own, and the only script
// in that world is injected into the top frame of app://localhost pages: page scripts, frames and
// other origins cannot reach it. The page and that script meet through two DOM events (see
// ui/src/lib/invoke.ts); each message carries the command name and its arguments as JSON text,
// and each reply is the envelope as JSON text.
//
// Commands run on the command thread; their replies come back to the main loop through one
// outbox, in the order the commands ran, and only the main loop touches the web view's objects.
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/json.h"
#include "main/dispatch.h"
#include "main/window/page/page_messages.h"
#include "main/window/shell_internal.h"

namespace qm::window {

namespace {

constexpr const char* kHandlerName = "quillmere";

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

// A message waiting for its reply; its references are taken and dropped on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  WebKitWebView* view;  // set where the page process can collect its heap
  std::string envelope;
};

void send_envelope(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
  JSCValue* result = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
}

// A reply this large replaces what the page showed (a thread list, a long thread). Once every
// command is answered and none has been asked for a moment, the page's whole script heap is
// collected: that takes the replies of the pages left and the copies this one made on its way in,
// between the user's steps rather than inside one: a chat turn waits for none. Main thread only.
class PageHeapCollection {
 public:
  static constexpr std::size_t kLargeReplyBytes = 1 << 20;
  static constexpr guint kQuietMs = 400;

  void asked() { ++in_flight_; }

  void answered(WebKitWebView* view, std::size_t reply_bytes) {
    --in_flight_;
    if (view && reply_bytes >= kLargeReplyBytes && !view_) view_ = WEBKIT_WEB_VIEW(g_object_ref(view));
    if (!view_) return;
    if (timer_) g_source_remove(timer_);
    timer_ = g_timeout_add(kQuietMs, &PageHeapCollection::when_quiet, this);
  }

 private:
  static gboolean when_quiet(gpointer data) {
    auto* self = static_cast<PageHeapCollection*>(data);
    self->timer_ = 0;
    if (self->in_flight_ > 0) return G_SOURCE_REMOVE;  // the last answer starts the wait again
    webkit_web_view_send_message_to_page(self->view_, webkit_user_message_new(page::kCollectPageHeap, nullptr), nullptr,
                                         nullptr, nullptr);
    g_object_unref(self->view_);
    self->view_ = nullptr;
    return G_SOURCE_REMOVE;
  }

  WebKitWebView* view_ = nullptr;  // the page to collect, once a large reply reached it
  guint timer_ = 0;
  int in_flight_ = 0;  // commands asked and not answered yet
};

PageHeapCollection& page_heap_collection() {
  static PageHeapCollection* collection = new PageHeapCollection;
  return *collection;
}

// Filled by the command thread, emptied by the main loop in the same order.
class ReplyOutbox {
 public:
  void push(PendingReply done) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(done));
    if (scheduled_) return;
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &ReplyOutbox::deliver, this, nullptr);
  }

 private:
  static gboolean deliver(gpointer data) {
    auto* outbox = static_cast<ReplyOutbox*>(data);
    std::deque<PendingReply> ready;
    {
      std::lock_guard lock(outbox->mutex_);
      ready.swap(outbox->ready_);
      outbox->scheduled_ = false;
    }
    for (PendingReply& done : ready) {
      send_envelope(done.reply, done.js, done.envelope);
      page_heap_collection().answered(done.view, done.envelope.size());
      webkit_script_message_reply_unref(done.reply);
      g_object_unref(done.js);
      if (done.view) g_object_unref(done.view);
    }
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<PendingReply> ready_;
  bool scheduled_ = false;
};

ReplyOutbox& outbox() {
  static ReplyOutbox* box = new ReplyOutbox;  // outlives the command thread at exit
  return *box;
}

// Keeps `reply` (and `view`, which may be null) alive until `make_envelope` has run on the command
// thread and its text is sent.
void answer_from_command_thread(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* js, WebKitWebView* view,
                                std::function<std::string()> make_envelope) {
  PendingReply pending{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(js)),
                       view ? WEBKIT_WEB_VIEW(g_object_ref(view)) : nullptr,
                       {}};
  page_heap_collection().asked();
  shell.command_thread->post([pending, make_envelope = std::move(make_envelope)]() mutable {
    pending.envelope = make_envelope();
    outbox().push(std::move(pending));
  });
}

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
  auto refuse = [&](std::string text) {
    answer_in_turn(shell, reply, js, commands::Reply{false, nullptr, std::move(text)});
  };
  // The bridge script checks this too; the view's own address is what counts.
  const char* uri = bridge->view ? webkit_web_view_get_uri(bridge->view) : nullptr;
  if (!uri || !is_app_uri(uri)) {
    refuse("Commands are only answered for the app's own page");
    return TRUE;
  }
  bool ok = jsc_value_is_object(message);
  std::string name = ok ? string_property(message, "name", ok) : std::string();
  std::string args = ok ? string_property(message, "args", ok) : std::string();
  if (!ok) {
    refuse("invalid command message: expected a name and JSON arguments");
    return TRUE;
  }
  if (name.starts_with("plugin:")) {
    // The native dialog belongs to the main loop; it answers when the user closes it.
    if (!shell.context->permissions.allows(shell.context->main_window().label, name)) {
      refuse("Command " + name + " not allowed by the permission set");
    } else if (name == "plugin:dialog|open") {
      open_file_dialog(shell, args, reply, js);
    } else {
      refuse(commands::command_not_found(name));
    }
    return TRUE;
  }
  const commands::CommandTable* table = shell.table;
  commands::CommandContext* context = shell.commands;
  WebKitWebView* collecting_view = shell.page_collects_heap ? bridge->view : nullptr;
  answer_from_command_thread(shell, reply, js, collecting_view,
                             [table, context, name = std::move(name), args = std::move(args)] {
                               return commands::dispatch_command_envelope(*table, name, args, *context);
                             });
  return TRUE;
}

}  // namespace

void answer(WebKitScriptMessageReply* reply, JSCContext* js, const commands::Reply& value) {
  send_envelope(reply, js, commands::reply_envelope(value));
}

void answer_in_turn(Shell& shell, WebKitScriptMessageReply* reply, JSCContext* js, commands::Reply value) {
  answer_from_command_thread(shell, reply, js, nullptr,
                             [value = std::move(value)] { return commands::reply_envelope(value); });
}

WebKitUserContentManager* make_command_bridge(Shell& shell) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  auto* bridge = new BridgeView{&shell};
  g_object_set_data_full(G_OBJECT(manager), "qm-bridge", bridge,
                         [](gpointer p) { delete static_cast<BridgeView*>(p); });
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
