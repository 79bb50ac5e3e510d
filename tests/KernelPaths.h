// KernelPaths.h: a fixture whose tests run twice, with the vector loops of this build (AVX2 on x86,
// NEON on 64-bit ARM) and with the portable ones.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "automaton/KernelChoice.h"

// The parameter is true for the portable loops, which is what other processors run; the vector run is
// skipped where the build has none or the processor cannot run them.
class KernelPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!GetParam() && !VectorKernelsAvailable())
            GTEST_SKIP() << (LANGTON_VECTOR_KERNELS ? "this processor has no AVX2"
                                                    : "this build has no vector loops");
        UsePortableKernelsOnly(GetParam());
    }
    void TearDown() override { UsePortableKernelsOnly(false); }
};

// "Portable", and "Avx2" or "Neon" as the build has.
inline std::string KernelName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Portable" : VectorKernelsName();
}
