// KernelChoice.h: which inner loops the step and the fast-forward run.
#pragma once

// AVX2 loops are built for x86-64 with GCC or Clang. The stack of 64-bit Windows is aligned to 16 bytes
// only: there the toolchain file has the assembler make every vector move unaligned.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LANGTON_AVX2_KERNELS 1
#else
#define LANGTON_AVX2_KERNELS 0
#endif

// Whether this build has AVX2 loops and this processor runs them.
bool Avx2KernelsAvailable();

// Whether the AVX2 loops are in use: where available, unless the portable ones were asked for.
bool UsingAvx2Kernels();

// Asks for the portable loops only, or lifts that request; for tests that hold both paths to the same
// results on one machine.
void UsePortableKernelsOnly(bool portableOnly);
