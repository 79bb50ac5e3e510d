# What the two mingw-w64 toolchain files share; each sets LANGTON_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR
# first. The posix flavour of the compilers carries std::thread and the other C++ threading parts, which
# the win32 flavour lacks.
set(CMAKE_SYSTEM_NAME Windows)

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

# Windows aligns the stack to 16 bytes at most (64-bit) or 4 (32-bit), and GCC does not realign it for
# the 256-bit spills of the AVX2 loops: the assembler turns every aligned vector move into an unaligned
# one, so that no vector access to the stack can fault, whatever the compiler emits (on an aligned
# address both run alike).
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move ${LANGTON_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move ${LANGTON_MINGW_FLAGS}")

# The C and C++ runtimes (libgcc, libstdc++, winpthread) go into the executables, so that they need
# only the DLLs that Windows itself ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
