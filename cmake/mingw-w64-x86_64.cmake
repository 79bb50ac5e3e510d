# Cross-builds the 64-bit Windows program on Linux with mingw-w64 (g++-mingw-w64-x86-64-posix).
# The posix flavour carries std::thread and the other C++ threading parts, which the win32 flavour lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LANGTON_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LANGTON_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LANGTON_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LANGTON_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${LANGTON_MINGW_TRIPLET}-objdump)
set(CMAKE_STRIP ${LANGTON_MINGW_TRIPLET}-strip)

# Libraries and headers come from the mingw-w64 tree only, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LANGTON_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The stack of 64-bit Windows is aligned to 16 bytes only: the assembler turns every aligned vector move
# into an unaligned one, so that no 256-bit access to the stack in the AVX2 loops can fault, whatever the
# compiler emits (on an aligned address both run alike).
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# The C and C++ runtimes (libgcc, libstdc++, winpthread) go into the executables, so that they need
# only the DLLs that Windows itself ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
