# The back end as one static library per folder of src/, from the bottom up; a layer calls only
# the layers below it that it links:
#
#   quillmere_core            core/: result, record, json, time, unicode, crypto, file I/O, fault
#                             points, folder lock
#   quillmere_config          config/: the application handle, the DGX compatibility step
#   quillmere_storage         storage/: SQLite helpers, schema and migrations, index, run records, training
#   quillmere_repositories    repositories/: the library's row records, projects, threads, thread
#                             copies, sessions, messages
#   quillmere_memory          memory/: saved memory, proposals and their review, apply and revert,
#                             injection into model context, influence, the memory state's reads
#   quillmere_annotations     annotations/: notes on library items, and where their targets sit
#   quillmere_fragments       fragments/: memory fragments, annotations of kind "fragment"
#   quillmere_curations       curations/: evidence sets of messages
#   quillmere_retrieval       retrieval/: ranked hits over the full-text index
#   quillmere_ai_import       ai_import/: reading ChatGPT, Claude and Grok exports into a capsule
#   quillmere_source_assets   source_assets/: the media an import copied into the capsule
#   quillmere_thread_review   thread_review/: memory proposals mined from a thread
#   quillmere_capsule         capsule/
#   quillmere_services        services/
#   quillmere_main            main/ without the programs' entry points and the window
#
# Each layer's headers are linked into a tree of its own under build/layers/, and a library's include
# path holds only its own tree and those of the libraries it links. An include that climbs, or
# reaches across to a layer not linked, names a file the compiler cannot find. src/ itself is on no
# include path. The full-text index (storage/index) shows only index.h: its other headers are in a
# tree of their own on the storage library's private path and the test programs'.
set(QM_LAYER_TREES ${CMAKE_BINARY_DIR}/layers)

# The folders of src/, one layer each, bottom up.
set(QM_LAYER_FOLDERS core config storage repositories memory annotations fragments curations retrieval ai_import
    source_assets thread_review capsule services main)

# Links the headers among FILES into the tree named NAME, each at its path below ROOT so that it is
# included as before, and sets TREE_VAR to the tree. The tree is made afresh on every configure, so a
# removed header leaves no link behind.
function(qm_stage_headers name root tree_var)
  set(tree ${QM_LAYER_TREES}/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.h$")
      file(RELATIVE_PATH relative ${root} ${file})
      get_filename_component(directory ${tree}/${relative} DIRECTORY)
      file(MAKE_DIRECTORY ${directory})
      file(CREATE_LINK ${file} ${tree}/${relative} SYMBOLIC)
    endif()
  endforeach()
  set(${tree_var} ${tree} PARENT_SCOPE)
endfunction()

# The include path only decides what a file sees when its includes start from the top of src/ (or
# ui/): cmake/check_includes.cmake refuses any other, on every build in which a file changed.
file(GLOB_RECURSE QM_CHECKED_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
     ${CMAKE_SOURCE_DIR}/ui/context/*.cpp ${CMAKE_SOURCE_DIR}/ui/context/*.h)
list(JOIN QM_CHECKED_FILES "\n" QM_CHECKED_TEXT)
list(JOIN QM_LAYER_FOLDERS "|" QM_CHECKED_FOLDERS)
string(APPEND QM_CHECKED_FOLDERS "|context")
file(WRITE ${QM_LAYER_TREES}/checked_files.txt "${QM_CHECKED_TEXT}\n")
add_custom_command(OUTPUT ${QM_LAYER_TREES}/includes.checked
  COMMAND ${CMAKE_COMMAND} "-DFOLDERS=${QM_CHECKED_FOLDERS}" -DFILE_LIST=${QM_LAYER_TREES}/checked_files.txt
          -DSTAMP=${QM_LAYER_TREES}/includes.checked -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
  DEPENDS ${QM_CHECKED_FILES} ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
  COMMENT "Checking that includes start from the top of src/"
  VERBATIM)
add_custom_target(quillmere_include_check DEPENDS ${QM_LAYER_TREES}/includes.checked)

# qm_layer(<target> ROOT <dir> FILES <sources and headers> LINKS <target_link_libraries arguments>)
function(qm_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "ROOT" "FILES;LINKS")
  qm_stage_headers(${target} ${LAYER_ROOT} tree ${LAYER_FILES})
  set(sources ${LAYER_FILES})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QM_UNITY})
  add_dependencies(${target} quillmere_include_check)
  target_include_directories(${target} PUBLIC ${tree})
  target_link_libraries(${target} ${LAYER_LINKS})
endfunction()

# Every source and header below src/<folder>.
function(qm_folder_files var folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp
       ${CMAKE_SOURCE_DIR}/src/${folder}/*.h)
  set(${var} ${files} PARENT_SCOPE)
endfunction()

set(QM_SRC ${CMAKE_SOURCE_DIR}/src)

foreach(folder IN LISTS QM_LAYER_FOLDERS)
  string(TOUPPER ${folder} name)
  qm_folder_files(QM_${name}_FILES ${folder})
endforeach()
list(FILTER QM_MAIN_FILES EXCLUDE REGEX "/src/main/(main|invoke_main)\\.cpp$")
list(FILTER QM_MAIN_FILES EXCLUDE REGEX "/src/main/window/")

qm_layer(quillmere_core ROOT ${QM_SRC} FILES ${QM_CORE_FILES}
  LINKS PUBLIC nlohmann_json::nlohmann_json pthread PRIVATE PkgConfig::ICU PkgConfig::OPENSSL)
qm_layer(quillmere_config ROOT ${QM_SRC} FILES ${QM_CONFIG_FILES}
  LINKS PUBLIC quillmere_core)
# The full-text index shows the layers above it index.h alone: its other headers are linked into a
# tree of their own, on the include path of the storage library and of the test programs only.
set(QM_INDEX_INTERNAL_HEADERS ${QM_STORAGE_FILES})
list(FILTER QM_INDEX_INTERNAL_HEADERS INCLUDE REGEX "/src/storage/index/.*\\.h$")
list(FILTER QM_INDEX_INTERNAL_HEADERS EXCLUDE REGEX "/src/storage/index/index\\.h$")
list(REMOVE_ITEM QM_STORAGE_FILES ${QM_INDEX_INTERNAL_HEADERS})
qm_stage_headers(quillmere_storage_index ${QM_SRC} QM_INDEX_TREE ${QM_INDEX_INTERNAL_HEADERS})
qm_layer(quillmere_storage ROOT ${QM_SRC} FILES ${QM_STORAGE_FILES}
  LINKS PUBLIC quillmere_core PkgConfig::SQLITE)
target_include_directories(quillmere_storage PRIVATE ${QM_INDEX_TREE})
qm_layer(quillmere_repositories ROOT ${QM_SRC} FILES ${QM_REPOSITORIES_FILES}
  LINKS PUBLIC quillmere_storage)
qm_layer(quillmere_memory ROOT ${QM_SRC} FILES ${QM_MEMORY_FILES}
  LINKS PUBLIC quillmere_storage)
qm_layer(quillmere_annotations ROOT ${QM_SRC} FILES ${QM_ANNOTATIONS_FILES}
  LINKS PUBLIC quillmere_repositories)
qm_layer(quillmere_fragments ROOT ${QM_SRC} FILES ${QM_FRAGMENTS_FILES}
  LINKS PUBLIC quillmere_annotations)
qm_layer(quillmere_curations ROOT ${QM_SRC} FILES ${QM_CURATIONS_FILES}
  LINKS PUBLIC quillmere_repositories)
qm_layer(quillmere_retrieval ROOT ${QM_SRC} FILES ${QM_RETRIEVAL_FILES}
  LINKS PUBLIC quillmere_storage)
qm_layer(quillmere_ai_import ROOT ${QM_SRC} FILES ${QM_AI_IMPORT_FILES}
  LINKS PUBLIC quillmere_memory quillmere_repositories PkgConfig::SIMDJSON PRIVATE PkgConfig::LIBZIP)
qm_layer(quillmere_source_assets ROOT ${QM_SRC} FILES ${QM_SOURCE_ASSETS_FILES}
  LINKS PUBLIC quillmere_ai_import PRIVATE PkgConfig::GDK_PIXBUF)
qm_layer(quillmere_thread_review ROOT ${QM_SRC} FILES ${QM_THREAD_REVIEW_FILES}
  LINKS PUBLIC quillmere_memory quillmere_repositories)
qm_layer(quillmere_capsule ROOT ${QM_SRC} FILES ${QM_CAPSULE_FILES}
  LINKS PUBLIC quillmere_config quillmere_storage)
qm_layer(quillmere_services ROOT ${QM_SRC} FILES ${QM_SERVICES_FILES}
  LINKS PUBLIC quillmere_capsule quillmere_fragments quillmere_curations quillmere_retrieval quillmere_source_assets
        quillmere_thread_review PRIVATE PkgConfig::LIBSECRET)
qm_layer(quillmere_main ROOT ${QM_SRC} FILES ${QM_MAIN_FILES}
  LINKS PUBLIC quillmere_services)
# Each command file instantiates the command table over its own rows and takes as long as a whole
# batch of others: alone, they compile side by side instead of one after another in one batch.
set(QM_COMMAND_FILES ${QM_MAIN_FILES})
list(FILTER QM_COMMAND_FILES INCLUDE REGEX "/src/main/commands_[a-z_]+\\.cpp$")
set_source_files_properties(${QM_COMMAND_FILES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The application context (configuration, asset table, permissions) beside the interface; the
# generated interface table itself is linked into the app only.
file(GLOB QM_CONTEXT_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/context/*.cpp ${CMAKE_SOURCE_DIR}/ui/context/*.h)
list(FILTER QM_CONTEXT_FILES EXCLUDE REGEX "/ui/context/build_context\\.cpp$")
qm_layer(quillmere_context ROOT ${CMAKE_SOURCE_DIR}/ui FILES ${QM_CONTEXT_FILES}
  LINKS PUBLIC quillmere_core PRIVATE PkgConfig::BROTLI)
