#include "main/window/shell.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "main/window/page/page_messages.h"
#include "main/window/shell_internal.h"

namespace qm::window {

namespace {

std::string app_start_uri() { return std::string(ui::kAppOrigin) + "/"; }

bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Without a GPU, the web view's GPU painting runs on Mesa's software rasteriser, whose texture
// caches and compiled shaders grow the page process by hundreds of megabytes over a session with
// large pages. There the page paints on the CPU instead, and its frames reach the window without
// the DMA-BUF renderer, which would set up GL on that same rasteriser in this process before the
// first web process starts, only to show pictures already painted on the CPU (the view turns its
// compositor off too), and a value the user set is kept. Must run before the first web process starts.
void paint_on_cpu() {
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

// The web view's first load asks the system's GL loader for its client extensions, which loads
// the GL driver (with a software rasteriser, a compiler of some hundred megabytes): on the main
// thread, while the page process it has just started waits for that thread's answers. Asked here
// first, on a thread of its own, the driver loads while the view is made; the loader answers the
// view from memory. The thread is not waited for: the view's own question waits on the loader.
void load_gl_driver_beside() {
  using QueryString = const char* (*)(void*, int);
  auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"));
  if (!query) return;
  GThread* thread = g_thread_try_new(
      "qm-gl-driver",
      [](gpointer fn) -> gpointer {
        constexpr int kExtensions = 0x3055;  // EGL_EXTENSIONS, asked of no display
        reinterpret_cast<QueryString>(fn)(nullptr, kExtensions);
        return nullptr;
      },
      reinterpret_cast<gpointer>(query), nullptr);
  if (thread) g_thread_unref(thread);
}

// Opening the display makes the toolkit probe GL (loading the software rasteriser) for widgets
// that draw with it; without a GPU and without the DMA-BUF renderer none does, and the window maps
// sooner without the probe. The toolkit reads its switch once, here, so it is taken back at once:
// the programs the app starts (the user's browser) keep their own GL.
bool open_display(bool without_gpu) {
  const char* dmabuf_off = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  const bool skip_gl_probe = without_gpu && !g_getenv("GDK_GL") && dmabuf_off && std::string_view(dmabuf_off) != "0";
  if (skip_gl_probe) g_setenv("GDK_GL", "disable", TRUE);
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (skip_gl_probe) g_unsetenv("GDK_GL");
  return opened;
}

// For long stretches the page's script engine collects only its young objects, while the large
// replies of pages already left (a thread of megabytes, a list of 15,000 threads) have aged into
// its old part: they stayed there as garbage until its heap had grown by about 200 MB. What the
// page holds alive is small (10 to 50 MB). The extension beside the program collects the whole
// heap when the page has had a large reply and gone quiet (command_bridge.cpp). Without it, every
// collection looks at the whole heap, and a chat turn's Send pays for several. A value the user set
// is kept. Must run before the first web process starts.
bool collect_page_heap(WebKitWebContext* context) {
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / page::kExtensionFolder;
  if (!ec && std::filesystem::is_regular_file(folder / page::kExtensionFile, ec)) {
    webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    return true;
  }
  g_setenv("JSC_alwaysDoFullCollection", "true", FALSE);
  return false;
}

// Created owner-only when missing; an existing folder keeps its mode.
void ensure_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) return;
  std::filesystem::create_directories(dir.parent_path(), ec);
  ::mkdir(dir.c_str(), 0700);
}

// The page process frees its caches, collects its garbage and hands freed memory back once its own
// memory passes half of this, and harder past three quarters; it is never ended for its size.
// Checked every two seconds: at the default half minute a page that has just shown a large capsule
// keeps its peak. (With the compositor on the software rasteriser the same limit gained nothing:
// its textures were most of the page process.)
constexpr unsigned kPageMemoryLimitMb = 300;

WebKitMemoryPressureSettings* page_memory_pressure() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, kPageMemoryLimitMb);
  // The strict share first: the conservative one must stay below it.
  webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(settings, 2.0);
  return settings;
}

WebKitWebContext* make_web_context(const Shell& shell) {
  // Local storage of app://localhost lives under the application data directory and survives restarts.
  std::filesystem::path data_dir = shell.commands->app.data_dir;
  ensure_private_dir(data_dir);
  std::filesystem::path web_data = data_dir / "webview";
  ensure_private_dir(web_data);
  std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                                   "base-cache-directory", cache.c_str(), nullptr);
  WebKitMemoryPressureSettings* pressure = page_memory_pressure();
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // One local app in one window: no pages kept for going back, no resources kept for other sites.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// The interface's dark background (--qm-bg of its dark theme, the default): the window and the view
// show it until the page paints, in place of the toolkit's light grey and the view's white.
constexpr GdkRGBA kPageBackground{0x0e / 255.0, 0x13 / 255.0, 0x1b / 255.0, 1.0};
constexpr const char* kWindowStyle = "window { background-color: #0e131b; }";

void paint_window_background(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowStyle, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

GdkPixbuf* window_icon(const ui::WindowIcon& icon) {
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

WebKitWebView* make_view(Shell& shell, bool automation) {
  WebKitUserContentManager* bridge = make_command_bridge(shell);
  WebKitSettings* settings = webkit_settings_new();
  if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // Without a GPU the compositor too would run on the software rasteriser, in the page process:
  // its textures cost that process about a hundred megabytes more than the page painted whole.
  if (shell.without_gpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                            "user-content-manager", bridge, "settings", settings,
                                            "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  attach_bridge_view(bridge, view);
  webkit_web_view_set_background_color(view, &kPageBackground);
  g_object_unref(settings);
  g_object_unref(bridge);
  install_view_policies(shell, view);
  // Asked for before the window is made: the page process starts with the request, and the
  // window is built and mapped while it comes up.
  webkit_web_view_load_uri(view, app_start_uri().c_str());

  const ui::WindowConfig& config = shell.context->main_window();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  paint_window_background(window);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width), static_cast<int>(config.height));
  GdkPixbuf* icon = window_icon(shell.context->default_icon);
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // window.close() and the driver's "close window" end here.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   nullptr);
  if (!shell.window) shell.window = GTK_WINDOW(window);
  gtk_widget_show_all(window);
  return view;
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  return make_view(*shell, true);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context->config.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), shell);
}

}  // namespace

std::optional<int> run_shell(const ui::ApplicationContext& context, const commands::CommandTable& table,
                             commands::CommandContext& command_context, const ShellOptions& options,
                             std::string& error) {
  static Shell shell;                           // lives as long as the main loop and every view
  shell.started_environment = g_get_environ();  // before the page's own switches
  const bool without_gpu = !has_gpu_render_node();
  if (without_gpu) paint_on_cpu();
  if (!open_display(without_gpu)) {
    const char* display = g_getenv("DISPLAY");
    error = std::string("cannot open display: ") + (display ? display : "");
    return std::nullopt;
  }
  load_gl_driver_beside();
  commands::CommandThread command_thread;
  if (auto started = command_thread.start(); !started.ok()) {
    error = "cannot start the command thread: " + started.error();
    return std::nullopt;
  }
  shell.command_thread = &command_thread;
  shell.context = &context;
  shell.table = &table;
  shell.commands = &command_context;
  shell.options = options;
  shell.policy = context.entry_page_policy();
  shell.without_gpu = without_gpu;
  shell.web_context = make_web_context(shell);
  shell.page_collects_heap = collect_page_heap(shell.web_context);
  register_asset_scheme(shell);
  install_download_handling(shell);

  if (options.automation) {
    // No window until the driver asks for one.
    webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
    g_signal_connect(shell.web_context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  } else {
    make_view(shell, false);
  }
  gtk_main();
  // Commands that arrived before the window closed still run to the end (an import commits or
  // rolls back whole); nobody is left to read their replies.
  command_thread.finish();
  return 0;
}

}  // namespace qm::window
