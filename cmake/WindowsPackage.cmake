# The Windows package: a ZIP holding one folder with langton.exe, langton-sim.exe, langton.txt beside
# them and README.txt.
# Explorer starts a double-clicked program in its own folder, where it then finds its rule table.
configure_file(${CMAKE_SOURCE_DIR}/cmake/WindowsReadme.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY
               NEWLINE_STYLE WIN32)
install(TARGETS langton RUNTIME DESTINATION .)
if(TARGET langton-sim)
  install(TARGETS langton-sim RUNTIME DESTINATION .) # the command-line tool, reading the same langton.txt
endif()
install(FILES ${CMAKE_SOURCE_DIR}/data/langton.txt ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME langton)
set(CPACK_PACKAGE_VENDOR "Langton's loops developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME langton-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
