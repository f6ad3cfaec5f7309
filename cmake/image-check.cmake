cmake_policy(VERSION 3.25)
# The stub's image check, run after linking: the file must end in four zero
# bytes (the patch signatures' first half) and must not hold either patch
# signature (IPS, BPS or folder) anywhere, or the patcher would find a "patch" inside
# itself.
# It also checks the DLLs the image imports (import-check.cmake).
#   cmake -DIMAGE=<file.exe> [-DOBJDUMP=<objdump>] -P image-check.cmake
if(NOT IMAGE)
  message(FATAL_ERROR "image-check: IMAGE not given")
endif()
file(READ "${IMAGE}" hex HEX)
string(LENGTH "${hex}" hex_len)
if(hex_len LESS 8)
  message(FATAL_ERROR "image-check: ${IMAGE} is too short")
endif()
math(EXPR tail_at "${hex_len} - 8")
string(SUBSTRING "${hex}" ${tail_at} 8 tail)
if(NOT tail STREQUAL "00000000")
  message(FATAL_ERROR "image-check: ${IMAGE} does not end in four zero bytes (ends in ${tail})")
endif()

# Fails when the image holds `signature` (hex) at a byte (even hex) position.
function(refuse_signature signature what)
  set(from 0)
  while(TRUE)
    string(SUBSTRING "${hex}" ${from} -1 rest)
    string(FIND "${rest}" "${signature}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR pos "${from} + ${at}")
    math(EXPR odd "${pos} % 2")
    if(odd EQUAL 0)
      math(EXPR byte "${pos} / 2")
      message(FATAL_ERROR "image-check: ${IMAGE} holds the ${what} signature at offset ${byte}")
    endif()
    math(EXPR from "${pos} + 1")
  endwhile()
endfunction()

# Four zero bytes and "PATCH"; four zero bytes and "BPS1"; four zero bytes and "PFD1".
string(CONCAT ips_signature "00000000" "50" "41" "54" "43" "48")
string(CONCAT bps_signature "00000000" "42" "50" "53" "31")
refuse_signature("${ips_signature}" "IPS patch")
string(CONCAT folder_signature "00000000" "50" "46" "44" "31")
refuse_signature("${bps_signature}" "BPS patch")
refuse_signature("${folder_signature}" "folder patch")

if(OBJDUMP)
  include(${CMAKE_CURRENT_LIST_DIR}/import-check.cmake)
endif()
