# Back-end tests: one GoogleTest binary over tests/ (the interface's tests live with the interface).
enable_testing()
file(GLOB_RECURSE QM_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
add_executable(quillmere_tests ${QM_TEST_SOURCES})
target_include_directories(quillmere_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(quillmere_tests PRIVATE quillmere_main quillmere_context GTest::gtest GTest::gtest_main GTest::gmock
  PkgConfig::SQLITE PkgConfig::LIBZIP PkgConfig::OPENSSL PkgConfig::LIBSECRET PkgConfig::BROTLI PkgConfig::GDK_PIXBUF)
target_compile_definitions(quillmere_tests PRIVATE
  QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QM_INVOKE_PATH="$<TARGET_FILE:quillmere-invoke>")
# The tests run the driver and the app, so both must be built before the tests link; their files
# compile meanwhile (a target-level dependency would hold every test file back until both linked).
function(qm_needs_at_link target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()
qm_needs_at_link(quillmere_tests quillmere-invoke)
# In a batch, the file-local names of the files in it meet: each needs a name of its own.
set_target_properties(quillmere_tests PROPERTIES UNITY_BUILD ${QM_UNITY})
if(QM_BUILD_APP)
  target_compile_definitions(quillmere_tests PRIVATE QM_APP_PATH="$<TARGET_FILE:quillmere>")
  qm_needs_at_link(quillmere_tests quillmere)
elseif(QM_APP)
  target_compile_definitions(quillmere_tests PRIVATE QM_APP_PATH="${QM_APP}")
endif()
if(QM_PLAIN_INVOKE)
  target_compile_definitions(quillmere_tests PRIVATE QM_PLAIN_INVOKE_PATH="${QM_PLAIN_INVOKE}")
endif()
include(GoogleTest)
gtest_discover_tests(quillmere_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QM_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")

# The tests that start threads (the command thread, the local API's server, the import's reading,
# inflating and media threads, the index's build threads, also beside an import), alone, so that
# the ThreadSanitizer build stays small.
if(QM_TSAN)
  file(GLOB QM_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_executable(quillmere_tsan_tests ${QM_TEST_SUPPORT_SOURCES}
    tests/main/command_thread_test.cpp
    tests/services/memory_api_test.cpp
    tests/services/memory_portability_test.cpp
    tests/services/ai_import_test.cpp
    tests/ai_import/import_bounds_test.cpp
    tests/ai_import/import_test.cpp
    tests/ai_import/stored_rows_test.cpp
    tests/ai_import/text_window_test.cpp
    tests/storage/index/index_state_test.cpp
    tests/storage/index/postings/phrase_places_test.cpp
    tests/storage/index/reference_engine.cpp
    tests/storage/index/upkeep/rebuild_test.cpp)
  target_include_directories(quillmere_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(quillmere_tsan_tests PRIVATE $<TARGET_PROPERTY:quillmere_tests,LINK_LIBRARIES>)
  target_compile_definitions(quillmere_tsan_tests PRIVATE $<TARGET_PROPERTY:quillmere_tests,COMPILE_DEFINITIONS>)
  qm_needs_at_link(quillmere_tsan_tests quillmere-invoke)
endif()
