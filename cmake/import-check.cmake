cmake_policy(VERSION 3.25)
# The import check of a Windows image: every DLL it imports statically must be
# one of the system's known DLLs, which Windows loads only from the system
# folder. Any other DLL is looked for in the program's own folder first, where
# a file planted beside a downloaded program would run inside it.
#   cmake -DIMAGE=<file.exe> -DOBJDUMP=<objdump> -P import-check.cmake
# (image-check.cmake includes it for the stub.)
if(NOT IMAGE OR NOT OBJDUMP)
  message(FATAL_ERROR "import-check: IMAGE and OBJDUMP must be given")
endif()
execute_process(COMMAND ${OBJDUMP} -p "${IMAGE}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "import-check: ${OBJDUMP} failed on ${IMAGE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${dump}")
# The known DLLs (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs)
# that programs like ours import; the API sets resolve inside the loader.
set(known_dlls KERNEL32.DLL USER32.DLL GDI32.DLL COMDLG32.DLL ADVAPI32.DLL SHELL32.DLL OLE32.DLL
    OLEAUT32.DLL MSVCRT.DLL SHLWAPI.DLL IMM32.DLL WS2_32.DLL RPCRT4.DLL)
set(imported "")
foreach(line IN LISTS dlls)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imported ${dll})
  string(TOUPPER "${dll}" upper)
  if(NOT upper IN_LIST known_dlls AND NOT upper MATCHES "^API-MS-WIN-")
    message(FATAL_ERROR "import-check: ${IMAGE} imports ${dll}, which is not a known DLL "
                        "(Windows would look for it beside the program first)")
  endif()
endforeach()
