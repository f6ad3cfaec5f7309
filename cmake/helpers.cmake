# Shared build helpers.

# Where the shared test data lives (xm-corpus, ips-vectors): the folder
# ../shared beside the project. Tests skip with a message when it is absent.
get_filename_component(PATCHER_SHARED_DIR ${CMAKE_SOURCE_DIR}/../shared ABSOLUTE)

# add_unit_tests(<name> SOURCES ... LIBS ...)
# One GoogleTest executable per area, run by ctest.
function(add_unit_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # The ThreadSanitizer build runs only the tests of code with threads: the
  # others are defined (so the folders can refer to them) but neither built
  # by default nor run.
  set(only_defined OFF)
  if(PATCHER_SANITIZE STREQUAL "thread" AND NOT "tsan" IN_LIST T_LABELS)
    set(only_defined ON)
  endif()
  find_package(GTest REQUIRED)
  if(only_defined)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${name} ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    PATCHER_SHARED_DIR="${PATCHER_SHARED_DIR}"
    PATCHER_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PATCHER_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(only_defined)
    return()
  endif()
  include(GoogleTest)
  # One label per test, "unit" followed by the area's labels ("unit-long-tsan"):
  # a list here would be split into separate properties, and ctest -L takes a
  # regular expression, so -L tsan still finds them.
  set(label unit)
  foreach(l IN LISTS T_LABELS)
    string(APPEND label "-${l}")
  endforeach()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
endfunction()

# add_fuzz_target(<name> SOURCES ... LIBS ... SEEDS <dir>... SECONDS <n>)
# A libFuzzer target plus a short bounded run of it as a ctest test (label fuzz).
function(add_fuzz_target name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 60)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  # Seed folders that are not there (../shared absent) are left out: libFuzzer
  # stops on a missing folder.
  set(seeds)
  foreach(dir IN LISTS F_SEEDS)
    if(EXISTS ${dir})
      list(APPEND seeds ${dir})
    else()
      message(STATUS "${name}: seed folder ${dir} not found, left out")
    endif()
  endforeach()
  add_test(NAME ${name}-smoke
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            $<TARGET_FILE:${name}> -max_total_time=${F_SECONDS} -rss_limit_mb=2048
            -timeout=10 -print_final_stats=1 ${corpus} ${seeds})
  set_tests_properties(${name}-smoke PROPERTIES LABELS fuzz TIMEOUT 900)
  file(MAKE_DIRECTORY ${corpus})
endfunction()

# Runs cmake/<script> on the image of <target> after each link; the build
# fails when the script does.
function(patcher_check_after_link target script what)
  find_program(PATCHER_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${target}> -DOBJDUMP=${PATCHER_OBJDUMP}
            -P ${CMAKE_SOURCE_DIR}/cmake/${script}
    COMMENT "Checking the ${what} of ${target}"
    VERBATIM)
endfunction()

# patcher_image_check(<target>)
# After linking <target> (a stub .exe), check the image: it ends in four zero
# bytes, holds no patch signature and imports only known DLLs.
function(patcher_image_check target)
  patcher_check_after_link(${target} image-check.cmake image)
endfunction()

# patcher_import_check(<target>)
# After linking <target> (a Windows program we ship: the stub's tools), check
# that it imports only known DLLs.
function(patcher_import_check target)
  patcher_check_after_link(${target} import-check.cmake imports)
endfunction()

# patcher_pad_image(<target>)
# Makes the linked image end in four zero bytes, as the patch signature
# needs: when the last section's zero fill does not already provide them, four
# zero bytes are appended after the image. Run before patcher_image_check.
function(patcher_pad_image target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${target}>
            -P ${CMAKE_SOURCE_DIR}/cmake/pad-image.cmake
    VERBATIM)
endfunction()
