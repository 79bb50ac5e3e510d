#include "automaton/KernelChoice.h"

#include <atomic>

namespace {

std::atomic<bool> portableOnly { false };

} // namespace

bool Avx2KernelsAvailable()
{
#if LANGTON_AVX2_KERNELS
    // The AVX2 loops also use BMI1 and POPCNT, which every processor with AVX2 has; asked all the same.
    static const bool available
        = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    return available;
#else
    return false;
#endif
}

bool UsingAvx2Kernels() { return Avx2KernelsAvailable() && !portableOnly.load(std::memory_order_relaxed); }

void UsePortableKernelsOnly(bool portable) { portableOnly.store(portable, std::memory_order_relaxed); }
