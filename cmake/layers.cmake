# The back end as one static library per layer, from the bottom up:
#
#   quillmere_core            core/ building blocks: result, record, json, time, unicode, crypto,
#                             file I/O, fault points, folder lock, the library's row records
#   quillmere_config          config/: the application handle, the DGX compatibility step
#   quillmere_storage         storage/: SQLite helpers, schema and migrations, index, runs, training
#   quillmere_repositories    repositories/
#   quillmere_core_features   core/ features that work on a database: import, fragments, curations,
#                             annotations, retrieval, thread review, shared lookups
#   quillmere_capsule         capsule/
#   quillmere_services        services/
#   quillmere_main            main/ without the programs' entry points and the window
#
# Each layer's headers are linked into a tree of its own under build/layers/, and a library's include
# path holds only its own tree and those of the libraries it links. An include that climbs, or
# reaches across to a layer not linked, names a file the compiler cannot find. src/ itself is on no
# include path.
set(QM_LAYER_TREES ${CMAKE_BINARY_DIR}/layers)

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
file(WRITE ${QM_LAYER_TREES}/checked_files.txt "${QM_CHECKED_TEXT}\n")
add_custom_command(OUTPUT ${QM_LAYER_TREES}/includes.checked
  COMMAND ${CMAKE_COMMAND} -DFILE_LIST=${QM_LAYER_TREES}/checked_files.txt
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

# core/ holds two layers. A file in core/ is a feature unless it is named here as a building block.
set(QM_CORE_BUILDING_BLOCKS
  result record json time unicode crypto file_io fault_points folder_lock library_rows)
qm_folder_files(QM_CORE_FEATURE_FILES core)
set(QM_CORE_FILES)
foreach(name IN LISTS QM_CORE_BUILDING_BLOCKS)
  foreach(extension h cpp)
    if(EXISTS ${QM_SRC}/core/${name}.${extension})
      list(APPEND QM_CORE_FILES ${QM_SRC}/core/${name}.${extension})
    endif()
  endforeach()
endforeach()
list(REMOVE_ITEM QM_CORE_FEATURE_FILES ${QM_CORE_FILES})

qm_folder_files(QM_CONFIG_FILES config)
qm_folder_files(QM_STORAGE_FILES storage)
qm_folder_files(QM_REPOSITORIES_FILES repositories)
qm_folder_files(QM_CAPSULE_FILES capsule)
qm_folder_files(QM_SERVICES_FILES services)
qm_folder_files(QM_MAIN_FILES main)
list(FILTER QM_MAIN_FILES EXCLUDE REGEX "/src/main/(main|invoke_main)\\.cpp$")
list(FILTER QM_MAIN_FILES EXCLUDE REGEX "/src/main/window/")

qm_layer(quillmere_core ROOT ${QM_SRC} FILES ${QM_CORE_FILES}
  LINKS PUBLIC nlohmann_json::nlohmann_json pthread PRIVATE PkgConfig::ICU PkgConfig::OPENSSL)
qm_layer(quillmere_config ROOT ${QM_SRC} FILES ${QM_CONFIG_FILES}
  LINKS PUBLIC quillmere_core)
qm_layer(quillmere_storage ROOT ${QM_SRC} FILES ${QM_STORAGE_FILES}
  LINKS PUBLIC quillmere_core PkgConfig::SQLITE)
qm_layer(quillmere_repositories ROOT ${QM_SRC} FILES ${QM_REPOSITORIES_FILES}
  LINKS PUBLIC quillmere_storage)
qm_layer(quillmere_core_features ROOT ${QM_SRC} FILES ${QM_CORE_FEATURE_FILES}
  LINKS PUBLIC quillmere_storage PkgConfig::SIMDJSON PRIVATE PkgConfig::LIBZIP PkgConfig::GDK_PIXBUF)
qm_layer(quillmere_capsule ROOT ${QM_SRC} FILES ${QM_CAPSULE_FILES}
  LINKS PUBLIC quillmere_config quillmere_storage)
qm_layer(quillmere_services ROOT ${QM_SRC} FILES ${QM_SERVICES_FILES}
  LINKS PUBLIC quillmere_capsule quillmere_core_features quillmere_repositories PRIVATE PkgConfig::LIBSECRET)
qm_layer(quillmere_main ROOT ${QM_SRC} FILES ${QM_MAIN_FILES}
  LINKS PUBLIC quillmere_services)

# The application context (configuration, asset table, permissions) beside the interface; the
# generated interface table itself is linked into the app only.
file(GLOB QM_CONTEXT_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/context/*.cpp ${CMAKE_SOURCE_DIR}/ui/context/*.h)
list(FILTER QM_CONTEXT_FILES EXCLUDE REGEX "/ui/context/build_context\\.cpp$")
qm_layer(quillmere_context ROOT ${CMAKE_SOURCE_DIR}/ui FILES ${QM_CONTEXT_FILES}
  LINKS PUBLIC quillmere_core PRIVATE PkgConfig::BROTLI)
