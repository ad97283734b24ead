# The desktop application: the GTK window with its web view, and the interface's files embedded
# as a Brotli table generated from ui/dist at build time.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
