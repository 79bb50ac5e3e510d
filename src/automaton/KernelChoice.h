// KernelChoice.h: which inner loops the step and the fast-forward run.
#pragma once

// AVX2 loops are built for x86, 64- and 32-bit, with GCC or Clang, and chosen at run time where the
// processor has AVX2 (32-bit code on a 64-bit processor may have it). The stack of Windows is aligned to
// 16 bytes at most: there the toolchain files have the assembler make every vector move unaligned.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define LANGTON_AVX2_KERNELS 1
#else
#define LANGTON_AVX2_KERNELS 0
#endif

// NEON loops are built for 64-bit ARM, where every processor has NEON: there the choice is the build's.
#if defined(__aarch64__) && defined(__ARM_NEON) && (defined(__GNUC__) || defined(__clang__))
#define LANGTON_NEON_KERNELS 1
#else
#define LANGTON_NEON_KERNELS 0
#endif

// Whether this build has vector loops of either kind beside the portable ones.
#define LANGTON_VECTOR_KERNELS (LANGTON_AVX2_KERNELS || LANGTON_NEON_KERNELS)

// Whether this build has vector loops and this processor runs them.
bool VectorKernelsAvailable();

// Whether the vector loops are in use: where available, unless the portable ones were asked for.
bool UsingVectorKernels();

// The vector loops' name, "Avx2" or "Neon"; "None" in a build without them.
const char* VectorKernelsName();

// Asks for the portable loops only, or lifts that request; for tests that hold both paths to the same
// results on one machine.
void UsePortableKernelsOnly(bool portableOnly);
