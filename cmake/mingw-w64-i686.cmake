# Cross-builds the 32-bit Windows program on Linux with mingw-w64 (g++-mingw-w64-i686-posix).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(LANGTON_MINGW_TRIPLET i686-w64-mingw32)
# SSE2 as the baseline, as Windows 8 and later require of the processor and as MSVC has built 32-bit
# code by default for years: the portable loops are then vectorised, and floating point stays off x87.
set(LANGTON_MINGW_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
