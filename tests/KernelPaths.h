// KernelPaths.h: a fixture whose tests run twice, with the AVX2 loops and with the portable ones.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "automaton/KernelChoice.h"

// The parameter is true for the portable loops, which is what other processors run; the AVX2 run is
// skipped where the processor has none.
class KernelPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!GetParam() && !Avx2KernelsAvailable())
            GTEST_SKIP() << "this processor has no AVX2";
        UsePortableKernelsOnly(GetParam());
    }
    void TearDown() override { UsePortableKernelsOnly(false); }
};

inline std::string KernelName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Portable" : "Avx2";
}
