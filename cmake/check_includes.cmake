# Fails when a file of the back end includes one of its own headers other than by its path from the
# top of its tree ("storage/sqlite.h"), or, outside the index, one of the index's own headers. A quoted include is looked up in the including file's folder
# before the include path, so "annotations.h" or "../storage/sqlite.h" would reach a header that the
# file's layer must not see.
#
# cmake -DFOLDERS=<top folders, "|" between> -DFILE_LIST=<file naming one file a line> -DSTAMP=<file>
#       -P check_includes.cmake
file(STRINGS ${FILE_LIST} files)
set(faults)
foreach(file IN LISTS files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    if(NOT header MATCHES "^(${FOLDERS})/" OR
       header MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND faults "${file}: #include \"${header}\" does not name its header from the top of src/")
    endif()
    # The index's own headers are on the include path of the storage layer, for the index alone.
    if(header MATCHES "^storage/index/" AND NOT header STREQUAL "storage/index/index.h" AND
       NOT file MATCHES "/src/storage/index/")
      list(APPEND faults "${file}: #include \"${header}\" reaches inside the index, which shows storage/index/index.h alone")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
file(TOUCH ${STAMP})
