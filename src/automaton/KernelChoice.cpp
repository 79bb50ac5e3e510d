#include "automaton/KernelChoice.h"

#include <atomic>

namespace {

std::atomic<bool> portableOnly { false };

} // namespace

bool VectorKernelsAvailable()
{
#if LANGTON_AVX2_KERNELS
    // The AVX2 loops also use BMI1 and POPCNT, which every processor with AVX2 has; asked all the same.
    static const bool available
        = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    return available;
#elif LANGTON_NEON_KERNELS
    return true;
#else
    return false;
#endif
}

bool UsingVectorKernels()
{
    return VectorKernelsAvailable() && !portableOnly.load(std::memory_order_relaxed);
}

const char* VectorKernelsName()
{
#if LANGTON_AVX2_KERNELS
    return "Avx2";
#elif LANGTON_NEON_KERNELS
    return "Neon";
#else
    return "None";
#endif
}

void UsePortableKernelsOnly(bool portable) { portableOnly.store(portable, std::memory_order_relaxed); }
