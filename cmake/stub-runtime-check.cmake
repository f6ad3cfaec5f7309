cmake_policy(VERSION 3.25)
# Checks that the stub's replacements of the C++ run-time's internal raisers
# and terminate handler (src/app/stub_runtime.cpp) took effect: the image must
# hold none of the texts the run-time's own versions bring in. On a toolchain
# whose library no longer calls these functions by the names replaced, its
# own versions come back, and with them the demangler and the error types.
#   cmake -DIMAGE=<file.exe> -P stub-runtime-check.cmake
if(NOT IMAGE)
  message(FATAL_ERROR "stub-runtime-check: IMAGE not given")
endif()
set(marks
  "terminate called"        # the verbose terminate handler
  "(anonymous namespace)"   # the demangler it uses
  "St11logic_error"         # the library's raisers of std::logic_error
  "St12length_error"        # and of std::length_error
)
file(STRINGS "${IMAGE}" texts)
foreach(mark IN LISTS marks)
  foreach(text IN LISTS texts)
    string(FIND "${text}" "${mark}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "stub-runtime-check: ${IMAGE} holds \"${mark}\": the C++ run-time's own "
                          "version is linked in, so the replacements in src/app/stub_runtime.cpp no "
                          "longer take effect with this toolchain (see that file)")
    endif()
  endforeach()
endforeach()
