// Preloaded into the app by bench/first_screen.py (QM_FIRST_SCREEN_PHASES=1): writes the monotonic
// time of each start-up phase to the file named by QM_STARTUP_PHASES, one "<ms> <phase>" a line, by
// wrapping the toolkit calls the window makes. Only the app itself is traced: the web processes it
// starts do not inherit the preload.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static FILE* out;

static void mark(const char* phase) {
  if (!out) return;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  fprintf(out, "%.1f %s\n", t.tv_sec * 1e3 + t.tv_nsec / 1e6, phase);
  fflush(out);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

__attribute__((constructor)) static void start(void) {
  const char* path = getenv("QM_STARTUP_PHASES");
  if (path) out = fopen(path, "a");
  unsetenv("LD_PRELOAD");
}

static int (*app_main)(int, char**, char**);

static int traced_main(int argc, char** argv, char** env) {
  mark("main");
  return app_main(argc, argv, env);
}

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
  app_main = main;
  return REAL(__libc_start_main)(traced_main, argc, argv, init, fini, rtld_fini, stack_end);
}

gboolean gtk_init_check(int* argc, char*** argv) {
  gboolean ok = REAL(gtk_init_check)(argc, argv);
  mark("toolkit ready");
  return ok;
}

static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget, (void)event, (void)data;
  mark("window mapped");
  return FALSE;
}

void gtk_widget_show_all(GtkWidget* widget) {
  if (GTK_IS_WINDOW(widget)) g_signal_connect(widget, "map-event", G_CALLBACK(on_map), NULL);
  REAL(gtk_widget_show_all)(widget);
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view, (void)data;
  // The page's first request reaches the app once the web process is up.
  if (event == WEBKIT_LOAD_STARTED) mark("web process up");
  if (event == WEBKIT_LOAD_COMMITTED) mark("page committed");
  if (event == WEBKIT_LOAD_FINISHED) mark("page loaded");
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  mark("page asked for");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  REAL(webkit_web_view_load_uri)(view, uri);
}
