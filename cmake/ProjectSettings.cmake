# Compiler settings every target of both programs links: warnings are errors in every build.
add_library(project_settings INTERFACE)
target_compile_options(project_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wshadow -Wnon-virtual-dtor -Werror)
# Every Russian text must say how it is encoded.
target_compile_definitions(project_settings INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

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

# Adds a GoogleTest program that runs under CTest with a fixed, predictable environment.
function(add_gtest_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE project_settings GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "LANG=set:C.UTF-8")
endfunction()

# Adds a QtTest program for windows, run headless.
function(add_qtest_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE project_settings Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "LANG=C.UTF-8;QT_QPA_PLATFORM=offscreen")
endfunction()
