# GoogleTest built from Debian's sources with the build's own toolchain, for the cross builds.
set(LANGTON_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
if(NOT EXISTS ${LANGTON_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources were not found in ${LANGTON_GOOGLETEST_SOURCE}; "
                      "install Debian's googletest package ('bash scripts/deps.sh windows' or 'web' does).")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${LANGTON_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Included like a system library's headers, so that our warnings do not fire inside them.
foreach(library IN ITEMS gtest gtest_main)
  get_target_property(includes ${library} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${library} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${includes}")
endforeach()

