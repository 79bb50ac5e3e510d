# The Windows packages, of every program given to LangtonWindowsProgram (cmake/WindowsPrograms.cmake), with
# langton.txt and README.txt beside them:
#   langton-VERSION-winBITS.zip  one folder, packed by CPack: unzip it anywhere and start the program there
#   langton-VERSION-winBITS.msi  the installer, built by wixl with the program (target langton-msi)
# Explorer and the Start-menu entry start the viewer in its own folder, where it finds its rule table.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(LANGTON_WINDOWS_BITS 64)
  set(suffix "")
  set(LANGTON_MSI_ARCH x64)
  set(LANGTON_MSI_PROGRAM_FILES ProgramFiles64Folder)
  set(win64 " Win64=\"yes\"")
else()
  set(LANGTON_WINDOWS_BITS 32)
  set(suffix " (32-bit)") # the Start menu and Apps tell it from the 64-bit program beside it
  set(LANGTON_MSI_ARCH x86)
  set(LANGTON_MSI_PROGRAM_FILES ProgramFilesFolder)
  set(win64 "")
endif()
set(LANGTON_WINDOWS_PACKAGE langton-${PROJECT_VERSION}-win${LANGTON_WINDOWS_BITS})
set(LANGTON_MSI_NAME "${LANGTON_PRODUCT}${suffix}")
get_property(programs GLOBAL PROPERTY LANGTON_WINDOWS_PROGRAMS)
get_property(shortcuts GLOBAL PROPERTY LANGTON_WINDOWS_SHORTCUTS)
# What both packages hold, by commas (for the checks).
list(TRANSFORM programs APPEND .exe OUTPUT_VARIABLE LANGTON_WINDOWS_PACKAGE_FILES)
list(APPEND LANGTON_WINDOWS_PACKAGE_FILES langton.txt README.txt)
list(JOIN LANGTON_WINDOWS_PACKAGE_FILES "," LANGTON_WINDOWS_PACKAGE_FILES)
set(LANGTON_WINDOWS_PACKAGE_FILES ${LANGTON_WINDOWS_PACKAGE_FILES} CACHE INTERNAL "for scripts/build-windows.sh")

configure_file(${CMAKE_SOURCE_DIR}/cmake/WindowsReadme.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY
               NEWLINE_STYLE WIN32)
install(TARGETS ${programs} RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/data/langton.txt ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME langton)
set(CPACK_PACKAGE_VENDOR "${LANGTON_PUBLISHER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME ${LANGTON_WINDOWS_PACKAGE})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer's codes, the same in every build of a version: the product's from the version and the
# bitness, the upgrade code (which ties the versions of one bitness together) from the bitness alone, so
# that the 32- and 64-bit programs install side by side and each replaces its own earlier versions.
set(namespace 9a1c3f52-6d0e-4b7a-8f21-4c5e7d2b9e10)
string(UUID LANGTON_MSI_PRODUCT_CODE NAMESPACE ${namespace} NAME "${LANGTON_WINDOWS_PACKAGE}" TYPE SHA1 UPPER)
string(UUID LANGTON_MSI_UPGRADE_CODE NAMESPACE ${namespace} NAME "langton-win${LANGTON_WINDOWS_BITS}" TYPE SHA1
       UPPER)
# One component for each file, its GUID made by wixl from its path; the programs go in stripped, as in the ZIP.
# wixl takes the files' paths relative to the folder it runs in only.
set(staged ${CMAKE_BINARY_DIR}/msi-files)
file(MAKE_DIRECTORY ${staged})
set(components "")
set(references "")
set(files)
foreach(program IN LISTS programs)
  get_target_property(description ${program} LANGTON_DESCRIPTION)
  # A plain shortcut to the file (one inside the File element is advertised, which wixl makes so only).
  set(shortcut "")
  if(program IN_LIST shortcuts)
    set(shortcut "\n            <Shortcut Id=\"${program}.lnk\" Directory=\"ProgramMenuFolder\" Name=\"${description}${suffix}\"
                      Target=\"[#${program}.exe]\" Description=\"${description}\" WorkingDirectory=\"INSTALLDIR\"/>")
  endif()
  string(APPEND components "          <Component Id=\"${program}.exe\" Guid=\"*\"${win64}>
            <File Id=\"${program}.exe\" Name=\"${program}.exe\" Source=\"msi-files/${program}.exe\" KeyPath=\"yes\"/>${shortcut}
          </Component>\n")
  string(APPEND references "      <ComponentRef Id=\"${program}.exe\"/>\n")
  add_custom_command(OUTPUT ${staged}/${program}.exe
                     COMMAND ${CMAKE_STRIP} -o ${staged}/${program}.exe $<TARGET_FILE:${program}>
                     DEPENDS ${program} VERBATIM)
  list(APPEND files ${staged}/${program}.exe)
endforeach()
foreach(file IN ITEMS langton.txt README.txt)
  string(APPEND components "          <Component Id=\"${file}\" Guid=\"*\"${win64}>
            <File Id=\"${file}\" Name=\"${file}\" Source=\"msi-files/${file}\" KeyPath=\"yes\"/>
          </Component>\n")
  string(APPEND references "      <ComponentRef Id=\"${file}\"/>\n")
endforeach()
add_custom_command(OUTPUT ${staged}/langton.txt ${staged}/README.txt
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/langton.txt ${CMAKE_BINARY_DIR}/README.txt
                           ${staged}
                   DEPENDS ${CMAKE_SOURCE_DIR}/data/langton.txt ${CMAKE_BINARY_DIR}/README.txt VERBATIM)
list(APPEND files ${staged}/langton.txt ${staged}/README.txt)
string(STRIP "${components}" LANGTON_MSI_COMPONENTS)
string(PREPEND LANGTON_MSI_COMPONENTS "          ")
string(STRIP "${references}" LANGTON_MSI_COMPONENT_REFS)
string(PREPEND LANGTON_MSI_COMPONENT_REFS "      ")
set(description_file ${CMAKE_BINARY_DIR}/langton.wxs)
configure_file(${CMAKE_SOURCE_DIR}/data/windows/langton.wxs.in ${description_file} @ONLY)

find_program(LANGTON_WIXL wixl REQUIRED)
set(LANGTON_MSI_FILE ${CMAKE_BINARY_DIR}/${LANGTON_WINDOWS_PACKAGE}.msi)
add_custom_command(OUTPUT ${LANGTON_MSI_FILE}
                   COMMAND ${LANGTON_WIXL} --arch ${LANGTON_MSI_ARCH} --output ${LANGTON_MSI_FILE} ${description_file}
                   WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                   DEPENDS ${description_file} ${files} ${LANGTON_ICON_FILE} VERBATIM)
add_custom_target(langton-msi ALL DEPENDS ${LANGTON_MSI_FILE})
