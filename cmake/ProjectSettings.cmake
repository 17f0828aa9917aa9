# Compiler settings every target of both programs links: warnings are errors in every build.
add_library(project_settings INTERFACE)
target_compile_options(project_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wshadow -Wnon-virtual-dtor -Werror)
# Every Russian text must say how it is encoded.
target_compile_definitions(project_settings INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# A unity build (the test command's) compiles a target's files a few at a time as one file. GCC then
# takes all but the first for headers and warns that the test fixtures in their anonymous namespaces
# could be seen from other files, which in one target they cannot.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(project_settings INTERFACE -Wno-subobject-linkage)
endif()

if(WITH_SANITIZERS)
  target_compile_options(project_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(project_settings INTERFACE -fsanitize=address,undefined)
endif()

# The fuzz targets' build (clang): every library instrumented for libFuzzer and both sanitizers.
if(BUILD_FUZZERS)
  target_compile_options(project_settings INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(project_settings INTERFACE -fsanitize=address,undefined)
endif()

# The environment every test runs in: headless windows, and under the sanitizers the leak checker's
# suppressions of system libraries (see cmake/lsan-suppressions.txt).
set(PROJECT_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
if(WITH_SANITIZERS)
  list(APPEND PROJECT_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan-suppressions.txt")
endif()

# Adds a GoogleTest program that runs under CTest with a fixed, predictable environment.
function(add_gtest_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE project_settings GTest::gtest GTest::gtest_main GTest::gmock)
  # A cross-built program cannot be run at build time to list its tests: it is one test, run through the
  # emulator (Wine) the build names.
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT_MODIFICATION "LANG=set:C.UTF-8")
  # gtest_discover_tests splits a list given in PROPERTIES into separate arguments, so the environment
  # is set on the discovered tests by a script CTest reads after the discovery's own.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${script}" "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${PROJECT_TEST_ENVIRONMENT}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# Adds a QtTest program for windows, run headless.
function(add_qtest_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE project_settings Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "LANG=C.UTF-8;${PROJECT_TEST_ENVIRONMENT}")
endfunction()
