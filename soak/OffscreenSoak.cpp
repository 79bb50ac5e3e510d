// OffscreenSoak.cpp: the program's loop for a million generations on an off-screen surface, watching
// resident memory. Usage: langton-offscreen-soak [rule file] [generations] [sample interval]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "automaton/CellGrid.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/Platform.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

namespace {

// Growth past this after the first sample means something is kept per generation; allocator noise stays far
// below.
constexpr long AllowedGrowthKb = 1024;

// A field of /proc/self/status, in kB; -1 when it cannot be read.
long StatusKb(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    // The colon must follow at once, so a field name does not match a longer one that starts with
    // it; a field not found leaves value at -1.
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            // strtol skips the blanks after the colon and stops at the unit behind the number.
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    std::fclose(status);
    return value;
}

// A missing argument, text that does not start with a number (strtol gives 0), zero and negative
// values all yield the fallback.
long Argument(int argc, char** argv, int index, long fallback)
{
    if (argc <= index)
        return fallback;
    const long value = std::strtol(argv[index], nullptr, 10);
    return value > 0 ? value : fallback;
}

int LiveCells(const CellGrid& grid)
{
    int live = 0;
    for (const CellState cell : grid.Cells)
        live += cell != 0;
    return live;
}

} // namespace

// Exits with 0 when memory stayed flat, 1 when it grew past the limit and 2 when no surface could
// be opened.
int main(int argc, char** argv)
{
    const char* rulePath = argc > 1 ? argv[1] : LANGTON_DATA_DIR "/langton.txt";
    const long generations = Argument(argc, argv, 2, 1'000'000);
    // Below ten generations the division would give 0, and the loop takes a remainder by this
    // value; 5 generations are sampled at each one.
    const long sampleEvery
        = Argument(argc, argv, 3, generations >= 10 ? generations / 10 : 1); // 100,000 by default

    Palette palette;
    RuleTable rules;
    BuildPalette(palette);
    LoadRuleTable(rules, rulePath);

    // On the heap, as each grid takes 321 * 201 * 4 = 258,084 bytes.
    auto next = std::make_unique<CellGrid>();
    auto current = std::make_unique<CellGrid>();
    PlaceSeed(*current);

    ScreenSurface surface;
    if (OpenOffscreenSurface(surface, 640, 480) == 0) {
        std::fprintf(stderr, "cannot open an off-screen surface\n");
        return 2;
    }

    std::printf("rules %s, %ld generations, VmRSS every %ld\n", rulePath, generations, sampleEvery);
    std::printf("%12s %12s %12s %10s\n", "generation", "VmRSS kB", "live cells", "seconds");
    const auto start = std::chrono::steady_clock::now();
    long firstSampleKb = -1;
    long peakSampleKb = 0;
    // The reading for generation 0 is only printed; it enters neither the first sample nor the
    // peak.
    long lastSampleKb = StatusKb("VmRSS");
    std::printf("%12d %12ld %12d %10.1f\n", 0, lastSampleKb, LiveCells(*current), 0.0);
    for (long generation = 1; generation <= generations; ++generation) {
        ComputeGeneration(*current, rules, *next);
        // The loop swaps no grids itself: the next pass and the live count both rely on current
        // holding the new generation after this call.
        RenderAndCommit(*next, *current, palette, surface);
        PresentFrame(surface);
        // The last generation is sampled even off the interval: 25 generations at an interval of
        // 10 give samples at 10, 20 and 25.
        if (generation % sampleEvery != 0 && generation != generations)
            continue;
        lastSampleKb = StatusKb("VmRSS");
        // A negative value means no sample has been kept yet.
        if (firstSampleKb < 0)
            firstSampleKb = lastSampleKb;
        if (lastSampleKb > peakSampleKb)
            peakSampleKb = lastSampleKb;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%12ld %12ld %12d %10.1f\n", generation, lastSampleKb, LiveCells(*current),
                    elapsed.count());
        // Lets each row show at once when the output goes to a pipe or a file.
        std::fflush(stdout);
    }
    CloseScreenSurface(surface);

    // The first sample is taken after warm-up: the rule index and the surface are built by then.
    const long growthKb = lastSampleKb - firstSampleKb;
    // VmHWM is the kernel's own high-water mark, so it also covers peaks between samples.
    std::printf(
        "peak VmRSS %ld kB (sampled), VmHWM %ld kB, final VmRSS %ld kB, growth after the first sample "
        "%ld kB: %s\n",
        peakSampleKb, StatusKb("VmHWM"), lastSampleKb, growthKb,
        growthKb <= AllowedGrowthKb ? "flat" : "GROWING");
    // Growth of exactly 1024 kB still passes, as does a final sample below the first.
    return growthKb <= AllowedGrowthKb ? 0 : 1;
}
