// Loaded into the page process. It collects the page's whole script heap when the window asks, after
// a large reply (command_bridge.cpp): the script engine collects only its young objects for long
// stretches, and the large replies of pages already left stay in its old part as garbage. Asked for
// at those moments only, the page does not pay for a whole-heap collection on every collection in
// between (a chat turn's Send would).
#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "main/window/page/page_messages.h"

namespace {

using qm::window::page::kCollectPageHeap;

using Collect = void (*)(JSContextRef);

// Exported by the script engine beside its public calls; JSGarbageCollect only hints that a
// collection would pay, and runs none. Looked up when first needed, so that an engine without it
// still loads the extension and gets the hint.
Collect whole_heap_collection() {
  static const Collect found =
      reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return found ? found : &JSGarbageCollect;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kCollectPageHeap) != 0) return FALSE;
  // Every script world of the page lives in the one heap of the page's main thread.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) whole_heap_collection()(context);
  webkit_user_message_send_reply(message, webkit_user_message_new(kCollectPageHeap, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
