# Cross-builds for 64-bit ARM Linux (Raspberry Pi OS 64-bit, ARM laptops) on a Debian machine with
# g++-aarch64-linux-gnu and the arm64 libraries installed beside the native ones (multiarch: libsdl2-dev:arm64
# and the rest). The target's programs run under qemu-user: help2man and ctest run them through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(LANGTON_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${LANGTON_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LANGTON_CROSS_TRIPLET}-g++)
set(CMAKE_STRIP ${LANGTON_CROSS_TRIPLET}-strip)
set(CMAKE_OBJDUMP ${LANGTON_CROSS_TRIPLET}-objdump)

# Debian's multiarch folders: libraries and CMake packages under /usr/lib/aarch64-linux-gnu, headers under
# /usr/include; never the build machine's own libraries. Programs come from the build machine.
set(CMAKE_LIBRARY_ARCHITECTURE ${LANGTON_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${LANGTON_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Installed as a native build on the Raspberry Pi is: libraries in the multiarch folder, which GNUInstallDirs
# picks only when not cross-building.
set(CMAKE_INSTALL_LIBDIR lib/${LANGTON_CROSS_TRIPLET} CACHE PATH "Object code libraries (lib/${LANGTON_CROSS_TRIPLET})")
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LANGTON_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# The target's dynamic loader and libraries are those of the arm64 packages (libc6:arm64 and the rest), at
# the paths a Raspberry Pi has them, so the emulator is given no folder of its own. Not -L /usr/aarch64-linux-gnu:
# there the loader is libc6-arm64-cross's (2.36-8cross1), which then loads libc6:arm64's libc.so.6 (a later
# stable update) from the multiarch folder. The two disagree on the loader's private data (_rtld_global is
# 0x11a0 bytes in one, 0x11a8 in the other): fork's child walks the list of thread stacks at the wrong
# offset and never gets back to its head, so every forked child spins for ever.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# CPack's DEB generator names the package's architecture from dpkg on the build machine unless told.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
