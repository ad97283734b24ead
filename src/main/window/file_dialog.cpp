// "plugin:dialog|open": the native file-open dialog. Answers the chosen path, a list of paths when
// `multiple` is set, or null when the user cancels.
#include <optional>
#include <string>
#include <vector>

#include "capsule/runtime_state.h"
#include "core/json.h"
#include "core/record.h"
#include "main/window/shell_internal.h"

namespace qm::window {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};
QM_RECORD(DialogFilter, name, extensions)

struct OpenDialogOptions {
  // Each option may be absent; open_file_dialog then picks a default title, single selection,
  // files rather than folders, and no filters.
  std::optional<std::string> title;
  std::optional<bool> multiple;
  std::optional<bool> directory;
  std::optional<std::vector<DialogFilter>> filters;
};
QM_RECORD(OpenDialogOptions, title, multiple, directory, filters)

namespace {

constexpr const char* kCommand = "plugin:dialog|open";

// Carries one open dialog from open_file_dialog to on_response, which releases the three
// references and deletes the struct.
struct PendingDialog {
  GtkFileChooserNative* dialog;
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  bool multiple;
};

// Empty text, arguments that are not an object, and a missing or null "options" all give the
// defaults; only malformed JSON or options that do not decode are errors.
Result<OpenDialogOptions> read_options(std::string_view args_json) {
  if (args_json.empty()) return OpenDialogOptions{};
  QM_TRY(json::Json args, json::parse(args_json));
  if (!args.is_object() || !args.contains("options") || args["options"].is_null()) return OpenDialogOptions{};
  return from_json<OpenDialogOptions>(args["options"]);
}

// "png" becomes "*.[pP][nN][gG]" and "7z" becomes "*.7[zZ]"; characters other than ASCII letters
// are copied as they are.
std::string pattern_for(const std::string& extension) {
  // GTK 3 patterns are case-sensitive; match any case of each letter.
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Runs on the main loop when the dialog closes. Any response other than accept leaves value null,
// which is the answer for a cancelled dialog.
void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  json::Json value = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    json::Json paths = json::Json::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    // The caller owns both the names and the list, so each name is freed once converted and the
    // nodes after the loop.
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(capsule::path_to_display_text(static_cast<const char*>(f->data)));
      g_free(f->data);
    }
    g_slist_free(files);
    // With multiple set, even a single choice is answered as a list.
    if (pending->multiple) value = paths;
    else if (!paths.empty()) value = paths[0];
  }
  // Sent directly rather than through the command thread, so a long-running command does not hold
  // up the chosen path. It must come before the references are dropped.
  answer(pending->reply, pending->js, commands::Reply{true, value, {}});
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  g_object_unref(pending->dialog);
  delete pending;
}

}  // namespace

void open_file_dialog(Shell& shell, std::string_view args_json, WebKitScriptMessageReply* reply, JSCContext* js) {
  auto options = read_options(args_json);
  if (!options.ok()) {
    // A refusal goes through the command thread, so it keeps its place among the replies of
    // earlier commands.
    answer_in_turn(shell, reply, js,
                   commands::Reply{false, nullptr,
                                   "invalid args `options` for command `" + std::string(kCommand) +
                                       "`: " + options.error()});
    return;
  }
  const OpenDialogOptions& o = options.value();
  bool directory = o.directory.value_or(false);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(o.title ? o.title->c_str() : (directory ? "Open Folder" : "Open File"), shell.window,
                                  directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, o.multiple.value_or(false));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Filters match file names, so they are left out when a folder is being chosen.
  if (o.filters && !directory) {
    for (const auto& filter : *o.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const auto& extension : filter.extensions)
        gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : pattern_for(extension).c_str());
      // The chooser takes over the new filter's floating reference, so there is nothing to release
      // here.
      gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
  }
  // The reply and script context are needed after this function returns, so each gets its own
  // reference. multiple is copied because the options are gone by then.
  auto* pending = new PendingDialog{dialog, webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js)),
                                    o.multiple.value_or(false)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  // Returns without waiting for the user; the main loop keeps running and on_response finishes the
  // request.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace qm::window
