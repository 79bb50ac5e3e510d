# Cross-builds the 64-bit Windows program on Linux with mingw-w64 (g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LANGTON_MINGW_TRIPLET x86_64-w64-mingw32)
set(LANGTON_MINGW_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
