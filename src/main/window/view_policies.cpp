// What a view may do beyond showing the app: navigation stays on app://localhost, web links the
// user clicks open in their browser, downloads are saved where the user says, printing works.
#include <glib/gstdio.h>

#include <cstring>
#include <string>

#include "core/json.h"
#include "main/window/shell_internal.h"

namespace qm::window {

namespace {

bool is_web_uri(std::string_view uri) { return uri.starts_with("https://") || uri.starts_with("http://"); }

std::string variable_name(const char* entry) {
  const char* equals = std::strchr(entry, '=');
  return equals ? std::string(entry, equals) : std::string(entry);
}

// The user's browser runs with the environment the app was started with: the switches the app set
// for its own page process (CPU painting, its script heap) are not the browser's.
GAppLaunchContext* browser_launch_context(const Shell& shell, GtkWindow* parent) {
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent)));
  gdk_app_launch_context_set_timestamp(context, GDK_CURRENT_TIME);
  auto* launch = G_APP_LAUNCH_CONTEXT(context);
  gchar** started_with = shell.started_environment;
  if (!started_with) return launch;
  gchar** now = g_get_environ();
  for (gchar** entry = now; *entry; ++entry) {
    std::string name = variable_name(*entry);
    if (!g_environ_getenv(started_with, name.c_str())) g_app_launch_context_unsetenv(launch, name.c_str());
  }
  for (gchar** entry = started_with; *entry; ++entry) {
    std::string name = variable_name(*entry);
    const char* value = g_environ_getenv(started_with, name.c_str());
    const char* current = g_environ_getenv(now, name.c_str());
    if (value && (!current || std::strcmp(current, value) != 0))
      g_app_launch_context_setenv(launch, name.c_str(), value);
  }
  g_strfreev(now);
  return launch;
}

void open_in_browser(const Shell& shell, GtkWindow* parent, const char* uri) {
  GAppLaunchContext* launch = browser_launch_context(shell, parent);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, launch, &error)) {
    if (error) g_error_free(error);
  }
  g_object_unref(launch);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Files the page makes for the user (exports, datasets) are saved, never shown in the view.
  if (target.starts_with("blob:app://localhost/") || target.starts_with("data:")) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Only a link the user clicked leaves the app, and then in the user's browser.
  if (is_web_uri(target) && webkit_navigation_action_is_user_gesture(action) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    open_in_browser(*static_cast<const Shell*>(data), GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  webkit_print_operation_run_dialog(operation, shell->window);
  return TRUE;
}

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string path = folder ? folder : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(path.c_str(), 0700);
  return path;
}

// "name.ext", then "name (1).ext", … so nothing already there is overwritten.
std::string unused_path_in(const std::string& folder, const std::string& suggested) {
  gchar* base = g_path_get_basename(suggested.empty() ? "download" : suggested.c_str());
  std::string name = base;
  g_free(base);
  if (name == "." || name == "/" || name == "..") name = "download";
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  std::string candidate = folder + "/" + name;
  for (int i = 1; g_file_test(candidate.c_str(), G_FILE_TEST_EXISTS); ++i)
    candidate = folder + "/" + stem + " (" + std::to_string(i) + ")" + ext;
  return candidate;
}

void set_destination_path(WebKitDownload* download, const std::string& path) {
  // The 4.1 API takes a URI here; later versions take a path.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) {
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(download);
  }
}

void on_save_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native));
    if (file) {
      webkit_download_set_allow_overwrite(download, TRUE);  // the dialog asked already
      set_destination_path(download, file);
      g_free(file);
    } else {
      webkit_download_cancel(download);
    }
  } else {
    webkit_download_cancel(download);
  }
  g_object_unref(native);
  g_object_unref(download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  std::string name = suggested ? suggested : "";
  if (shell->options.automation || !shell->window) {
    // Nobody can answer a dialog under automation: straight into the download folder.
    set_destination_path(download, unused_path_in(download_folder(), name));
    return TRUE;
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Save File", shell->window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, download_folder().c_str());
  gchar* base = g_path_get_basename(name.empty() ? "download" : name.c_str());
  gtk_file_chooser_set_current_name(chooser, base);
  g_free(base);
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), g_object_ref(download));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

// A download starts as a navigation of the page's frame, and WebKit drops a navigation still being
// decided when the page starts the next one: the page starts each file of a burst only once the
// shell has told it that the one before has begun (ui/src/lib/download.ts).
void tell_page_download_started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (!view || !uri) return;
  std::string script = "document.dispatchEvent(new CustomEvent('quillmere:download-started', { detail: " +
                       json::dump_compact(json::Json(uri)) + " }));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  tell_page_download_started(download);
}

}  // namespace

void install_view_policies(Shell& shell, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "print", G_CALLBACK(on_print), &shell);
}

void install_download_handling(Shell& shell) {
  g_signal_connect(shell.web_context, "download-started", G_CALLBACK(on_download_started), &shell);
}

}  // namespace qm::window
