# Build flags shared by every target, and the helpers that every folder uses to declare its
# library, programs, tests, fuzz targets and benchmarks.

add_library(updater_warnings INTERFACE)
target_compile_options(updater_warnings INTERFACE
  -Wall -Wextra -Werror -Wconversion
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)

add_library(updater_sanitizers INTERFACE)
if(UPDATER_SANITIZE)
  target_compile_options(updater_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(updater_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

add_library(updater_flags INTERFACE)
target_link_libraries(updater_flags INTERFACE updater_warnings updater_sanitizers)
if(UPDATER_FUZZ)
  # Libraries get coverage instrumentation; only the fuzz programs link the libFuzzer main.
  target_compile_options(updater_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

# updater_add_library(NAME src...): static library with public headers in ./include.
function(updater_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC updater_flags)
endfunction()

# updater_add_program(NAME src...): a product executable, lands in build/bin.
function(updater_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE updater_flags)
endfunction()

# updater_link_board_sim(TARGET): in the test configuration, puts the simulated board
# (boardsim/) behind the program's MTD requests, system call 405 and file-system figures, so it
# runs against sandbox appliances. The board product links no simulator.
function(updater_link_board_sim name)
  if(UPDATER_BOARD_SIM)
    target_link_libraries(${name} PRIVATE boardsim_install)
  endif()
endfunction()

# updater_add_test(NAME SOURCES s... LIBS l...): a GoogleTest program, one ctest per case.
function(updater_add_test name)
  if(NOT UPDATER_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} updater_test_support GTest::gtest GTest::gtest_main updater_flags)
  updater_link_board_sim(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "UPDATER_BUILD_DIR=${CMAKE_BINARY_DIR};UPDATER_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# updater_add_fuzzer(NAME SOURCES s... LIBS l...): a libFuzzer target (clang builds only).
function(updater_add_fuzzer name)
  if(NOT UPDATER_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${F_LIBS} updater_flags)
  updater_link_board_sim(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# updater_add_bench(NAME SOURCES s... LIBS l...): a Google Benchmark program.
function(updater_add_bench name)
  if(NOT UPDATER_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark updater_test_support updater_flags)
  updater_link_board_sim(${name})
endfunction()
