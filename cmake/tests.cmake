# One GoogleTest suite, the same sources natively and for Windows (run under Wine
# through CMAKE_CROSSCOMPILING_EMULATOR).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

file(GLOB UASYNC_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
if(UASYNC_TSAN)
  # The thread checker's build: only the tests that run code on several threads, and
  # what they stand on, so that it stays quick to build and to run.
  set(UASYNC_TEST_SOURCES
    tests/test_main.cpp tests/test_support.cpp tests/test_db_support.cpp
    tests/test_ua_profile_support.cpp tests/end_to_end_world.cpp
    tests/test_parser_lock.cpp tests/test_client_threads.cpp tests/test_query_workers.cpp
    tests/test_commit_batch.cpp)
  list(TRANSFORM UASYNC_TEST_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
endif()
file(GLOB UASYNC_FIXTURE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/${UASYNC_PLATFORM}/*_fixture.cpp)
add_executable(uasync_tests ${UASYNC_TEST_SOURCES} ${UASYNC_FIXTURE_SOURCES})
target_compile_options(uasync_tests PRIVATE ${UASYNC_WARNINGS})
target_link_libraries(uasync_tests PRIVATE uasync_app GTest::gtest GTest::gmock)
if(NOT WIN32)
  # The SQLite driver loads and unloads unixODBC's installer library around each
  # connect; kept loaded, its cached allocations stay attributable at exit.
  target_link_libraries(uasync_tests PRIVATE -Wl,--no-as-needed odbcinst -Wl,--as-needed)
endif()
target_compile_definitions(uasync_tests PRIVATE
  UASYNC_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  UASYNC_BINARY_DIR="${CMAKE_BINARY_DIR}")

# Small programs the tests start as separate processes (lock holders, test services...).
file(GLOB UASYNC_TEST_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/programs/*.cpp)
foreach(src ${UASYNC_TEST_PROGRAMS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE ${UASYNC_WARNINGS})
  target_link_libraries(${name} PRIVATE uasync_app)
  add_dependencies(uasync_tests ${name})
endforeach()
add_dependencies(uasync_tests uasync)

# One ctest entry per test suite, so that slow suites (time-outs, services) run in
# parallel under `ctest -j`. Suites are read from the sources at configure time.
set(UASYNC_SUITES "")
foreach(src ${UASYNC_TEST_SOURCES})
  file(STRINGS ${src} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)[ \t]*\\(")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z0-9_]+).*" "\\1" suite "${line}")
    list(APPEND UASYNC_SUITES ${suite})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES UASYNC_SUITES)
foreach(suite ${UASYNC_SUITES})
  add_test(NAME ${suite}
           COMMAND uasync_tests --gtest_filter=${suite}.*:*/${suite}.*:${suite}/*
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${suite} PROPERTIES TIMEOUT 300)
  # Suites that write the (one, machine-wide) registry or drive the service manager
  # must not overlap with each other when ctest runs suites in parallel.
  # A suite may need both (the service end to end): the locks add up.
  set(locks "")
  # A service started by these tests reads the settings the others write.
  if(suite MATCHES "Registry|EndToEnd|ServiceManager")
    list(APPEND locks machine_registry)
  endif()
  if(suite MATCHES "ServiceManager")
    list(APPEND locks service_manager)
  endif()
  if(locks)
    set_tests_properties(${suite} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
  # A service executable started from a console opens the service manager's
  # newest control pipe (under Wine it waits on it for some 10 s): nothing else
  # runs meanwhile, so no process or service starting at that moment can be hit.
  if(suite MATCHES "NoArgument")
    set_tests_properties(${suite} PROPERTIES RUN_SERIAL TRUE)
  endif()
  # It restarts the test database cluster, which every other suite's connections share.
  if(suite STREQUAL "EndToEndOutages")
    set_tests_properties(${suite} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()

# The Windows executable's version resource, read back from the built file by the
# resource compiler (a PE reader): product, description and both versions.
if(WIN32)
  add_test(NAME WindowsVersionResource
           COMMAND ${CMAKE_COMMAND} -DRC=${CMAKE_RC_COMPILER} -DEXE=$<TARGET_FILE:uasync>
                   -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/check_version_resource.cmake)
endif()
