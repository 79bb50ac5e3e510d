# What makes an executable a Windows program, and puts it in the packages (cmake/WindowsPackage.cmake):
#
#   LangtonWindowsProgram(TARGET DESCRIPTION [SHORTCUT])
#
# gives TARGET the project's icon, a version resource (product, version, DESCRIPTION, copyright) and a
# manifest (per-monitor DPI awareness, the supported Windows versions), and puts it in the ZIP and the
# installer; SHORTCUT gives it a Start-menu entry, named DESCRIPTION, that starts it in the install folder.
enable_language(RC)

set(LANGTON_PRODUCT "Langton's loops")
set(LANGTON_PUBLISHER "Langton's loops developers")
set(LANGTON_COPYRIGHT "2026 ${LANGTON_PUBLISHER}")
set(LANGTON_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(LANGTON_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(LANGTON_MANIFEST_ARCHITECTURE amd64)
else()
  set(LANGTON_MANIFEST_ARCHITECTURE x86)
endif()

# The icon in the sizes Explorer, the taskbar and the title bar ask for, from the PNGs of the Linux
# package; 256 is kept as PNG, as Windows Vista and later read it.
set(LANGTON_ICON_FILE ${CMAKE_BINARY_DIR}/langton.ico)
find_program(LANGTON_ICOTOOL icotool REQUIRED)
set(icon_pictures)
foreach(iconSize IN ITEMS 16 24 32 48 64)
  list(APPEND icon_pictures ${CMAKE_SOURCE_DIR}/data/icons/langton-${iconSize}.png)
endforeach()
add_custom_command(OUTPUT ${LANGTON_ICON_FILE}
                   COMMAND ${LANGTON_ICOTOOL} --create --output=${LANGTON_ICON_FILE} ${icon_pictures}
                           --raw=${CMAKE_SOURCE_DIR}/data/icons/langton-256.png
                   DEPENDS ${icon_pictures} ${CMAKE_SOURCE_DIR}/data/icons/langton-256.png VERBATIM)
add_custom_target(langton-icon DEPENDS ${LANGTON_ICON_FILE})

function(LangtonWindowsProgram target description)
  cmake_parse_arguments(PARSE_ARGV 2 program "SHORTCUT" "" "")
  set(LANGTON_PROGRAM_NAME ${target})
  set(LANGTON_PROGRAM_DESCRIPTION ${description})
  set(folder ${CMAKE_BINARY_DIR}/resources/${target})
  set(LANGTON_MANIFEST_FILE ${folder}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/program.manifest.in ${LANGTON_MANIFEST_FILE} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/data/windows/program.rc.in ${folder}/${target}.rc @ONLY)
  set_source_files_properties(${folder}/${target}.rc PROPERTIES
                              OBJECT_DEPENDS "${LANGTON_ICON_FILE};${LANGTON_MANIFEST_FILE}")
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  add_dependencies(${target} langton-icon)
  set_target_properties(${target} PROPERTIES LANGTON_DESCRIPTION ${description})
  set_property(GLOBAL APPEND PROPERTY LANGTON_WINDOWS_PROGRAMS ${target})
  if(program_SHORTCUT)
    set_property(GLOBAL APPEND PROPERTY LANGTON_WINDOWS_SHORTCUTS ${target})
  endif()
endfunction()
