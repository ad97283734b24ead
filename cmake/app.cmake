# The desktop application: the GTK window with its web view, and the interface's files embedded
# as a Brotli table generated from ui/dist at build time.
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
find_program(QM_NODE node REQUIRED)

set(QM_EMBEDDED_ASSETS ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
# Runs on every build (the interface's file names change with its content); the generator only
# rewrites the table when it differs, so an unchanged interface recompiles nothing.
add_custom_target(quillmere_embedded_assets
  COMMAND ${QM_NODE} ${CMAKE_SOURCE_DIR}/ui/scripts/embed-assets.mjs
          ${CMAKE_SOURCE_DIR}/ui/dist ${CMAKE_SOURCE_DIR}/ui/icons/32x32.rgba ${QM_EMBEDDED_ASSETS}
  BYPRODUCTS ${QM_EMBEDDED_ASSETS}
  COMMENT "Embedding the interface from ui/dist"
  VERBATIM)

# The window sits above every layer; its headers get a tree of their own, like a layer's.
file(GLOB_RECURSE QM_WINDOW_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/main/window/*.cpp
     ${CMAKE_SOURCE_DIR}/src/main/window/*.h)
qm_stage_headers(quillmere ${CMAKE_SOURCE_DIR}/src QM_WINDOW_TREE ${QM_WINDOW_FILES})
set(QM_WINDOW_SOURCES ${QM_WINDOW_FILES})
list(FILTER QM_WINDOW_SOURCES INCLUDE REGEX "\\.cpp$")
list(FILTER QM_WINDOW_SOURCES EXCLUDE REGEX "/src/main/window/page/")
add_executable(quillmere
  src/main/main.cpp ${QM_WINDOW_SOURCES} ui/context/build_context.cpp ${QM_EMBEDDED_ASSETS})
add_dependencies(quillmere quillmere_embedded_assets quillmere_include_check)
target_include_directories(quillmere PRIVATE ${QM_WINDOW_TREE})
target_link_libraries(quillmere PRIVATE quillmere_main quillmere_context PkgConfig::WEBKIT)

# The window's extension in the page process (src/main/window/page/): built beside the program,
# where the window looks for it.
pkg_check_modules(WEBKIT_PAGE REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(quillmere_page MODULE src/main/window/page/page_extension.cpp)
set_target_properties(quillmere_page PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/page-extension)
target_include_directories(quillmere_page PRIVATE ${QM_WINDOW_TREE})
target_link_libraries(quillmere_page PRIVATE PkgConfig::WEBKIT_PAGE)
add_dependencies(quillmere quillmere_page)
