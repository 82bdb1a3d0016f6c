# Warnings and sanitizers for the launcher's own targets. Third-party headers come
# in as SYSTEM includes, so -Werror only ever judges our code.

set(EMBERFALLOW_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wimplicit-fallthrough)

if(EMBERFALLOW_FUZZ)
  # Every library the fuzz targets reach is instrumented for libFuzzer's coverage and
  # checked by both sanitizers; an undefined behaviour stops the run like a crash.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "EMBERFALLOW_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(NOT EMBERFALLOW_SANITIZE STREQUAL "")
    message(FATAL_ERROR "EMBERFALLOW_FUZZ brings its own sanitizers; leave EMBERFALLOW_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(EMBERFALLOW_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(EMBERFALLOW_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT EMBERFALLOW_SANITIZE STREQUAL "")
  message(FATAL_ERROR "EMBERFALLOW_SANITIZE must be empty, 'address' or 'thread'")
endif()

function(emberfallow_own_code target)
  target_compile_options(${target} PRIVATE ${EMBERFALLOW_WARNINGS})
  if(EMBERFALLOW_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A module library: src/<name>/*.cpp as target ember_<name>, headers reachable as
# "<name>/header.h" from the src folder.
function(emberfallow_module name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(ember_${name} STATIC ${sources})
  target_include_directories(ember_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  emberfallow_own_code(ember_${name})
endfunction()

# One test executable per area, registered with CTest under the given label, or a
# test that runs a command of its own (a shell script, a fuzz target) under that name.
# Usage: emberfallow_test(name LABEL unit SOURCES a.cpp b.cpp LIBS ember_net [THREADS]
#          [RESOURCE_LOCK name] [TIMEOUT seconds] [WRAPPER command...]
#          [ENVIRONMENT VAR=value...] [PREFIX text.])
#        emberfallow_test(name LABEL e2e COMMAND program args... [TIMEOUT seconds] ...)
# THREADS marks a program whose code under test starts threads: its tests also carry
# the label "threads" and the program joins the target threaded_tests, which is all the
# thread-sanitizer build builds and runs.
# Tests that share something only one may use at a time name it as RESOURCE_LOCK.
# PREFIX goes before each discovered test's name ("trust." picks a module's tests by -R).
# WRAPPER runs the listing of the tests and each test (a private D-Bus session, say),
# so it is set on the target before the tests are discovered. ENVIRONMENT is set for
# each test, not for the listing.
function(emberfallow_test name)
  cmake_parse_arguments(T "THREADS" "LABEL;RESOURCE_LOCK;TIMEOUT;PREFIX"
                        "SOURCES;LIBS;WRAPPER;ENVIRONMENT;COMMAND" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "emberfallow_test(${name}): a LABEL is needed")
  endif()
  set(properties "")
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_TIMEOUT)
    list(APPEND properties TIMEOUT ${T_TIMEOUT})
  endif()
  set(labels ${T_LABEL})
  if(T_THREADS)
    list(APPEND labels threads)
  endif()
  set(environment ${T_ENVIRONMENT})
  if(EMBERFALLOW_SANITIZE STREQUAL "thread")
    list(APPEND environment
         "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan.supp")
  endif()

  if(T_COMMAND)
    add_test(NAME ${name} COMMAND ${T_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" ${properties})
    if(environment)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
    return()
  endif()

  add_executable(${name} ${T_SOURCES})
  if(T_THREADS)
    add_dependencies(threaded_tests ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  emberfallow_own_code(${name})
  if(T_WRAPPER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${T_WRAPPER}")
  endif()
  set(prefix "")
  if(T_PREFIX)
    set(prefix TEST_PREFIX ${T_PREFIX})
  endif()
  gtest_discover_tests(${name} ${prefix} PROPERTIES LABELS ${T_LABEL} ${properties}
                       DISCOVERY_TIMEOUT 60)
  emberfallow_list_properties(${name} "${labels}" "${environment}")
endfunction()

# Tests whose code starts threads carry the label "threads" beside their own, so the
# thread-sanitizer run can pick them (`ctest -L threads`). gtest_discover_tests cannot
# give a test a property whose value is a list (two labels, two variables: it splits
# the list into separate arguments), so a script that CTest reads after the discovered
# tests sets the labels and the environment on each of them.
function(emberfallow_list_properties name labels environment)
  set(assignments "LABELS [==[${labels}]==]")
  if(environment)
    string(APPEND assignments " ENVIRONMENT [==[${environment}]==]")
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_list_properties.cmake")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${name}[1]_tests.cmake")
  file(WRITE "${script}" "if(EXISTS [==[${tests_file}]==])
  file(STRINGS [==[${tests_file}]==] lines REGEX [==[^add_test\\(]==])
  foreach(line IN LISTS lines)
    if(line MATCHES [==[^add_test\\(\\[=\\[(.*)\\]=\\]  ]==])
      set_tests_properties(\"\${CMAKE_MATCH_1}\" PROPERTIES ${assignments})
    endif()
  endforeach()
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
