# The author kit: everything an author needs to make patchers, laid out by
# `cmake --install <build> --prefix <folder>` and packed by CPack (`cpack` in
# the build folder, or the `package` target): make-patcher with the patcher
# stub beside it (where make-patcher looks for it), xm-render, make-xm
# and the documentation. The Linux kit takes the stub of the win64
# build named by PATCHER_WIN64_DIR.
if(PATCHER_FUZZ OR PATCHER_SANITIZE)
  return()
endif()
foreach(tool make-patcher xm-render make-xm)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
  endif()
endforeach()
if(WIN32 AND TARGET patcher)
  install(PROGRAMS $<TARGET_FILE:patcher> DESTINATION bin)
elseif(PATCHER_WIN64_DIR)
  install(PROGRAMS ${PATCHER_WIN64_DIR}/src/app/patcher.exe DESTINATION bin)
endif()
# The README beside a docs folder, as in the source tree, so that every link
# of the README (docs/*.md) and of the docs (to each other) works in the kit.
install(FILES README.md DESTINATION share/doc/patcher)
install(DIRECTORY docs/ DESTINATION share/doc/patcher/docs FILES_MATCHING PATTERN "*.md")

set(CPACK_PACKAGE_NAME patcher-author-kit)
set(CPACK_PACKAGE_VENDOR "Brackmoor Tarnwell")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Makes self-applying IPS patchers for Windows")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME patcher-author-kit-windows-x86_64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME patcher-author-kit-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
