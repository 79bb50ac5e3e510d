// LangtonSim.cpp: langton-sim, the automaton without a window.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "GridText.h"
#include "OutputFile.h"
#include "PngImage.h"
#include "SimOptions.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/ReadFile.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr int SurfaceWidth = 640;
constexpr int SurfaceHeight = 480;

int Fail(const std::string& message, int exitCode)
{
    std::fprintf(stderr, "langton-sim: %s\n", message.c_str());
    return exitCode;
}

// The viewer does not notice a rule file it cannot open; here the user hears of it, in one line.
// Returns whether the file can be read; one that cannot gives the table of zeros either way.
bool CheckRuleFile(const std::string& path)
{
    // The reader itself refuses what is not a regular file, without waiting on a FIFO.
    ReadFile file;
    errno = 0;
    if (OpenFileForReading(file, path.c_str()) != 0) {
        CloseReadFile(file);
        return true;
    }
    const char* reason = errno != 0 ? std::strerror(errno) : "not a regular file";
    std::fprintf(stderr, "langton-sim: warning: cannot read rule file '%s' (%s); every rule entry is 0\n",
                 path.c_str(), reason);
    return false;
}

// Shown only on a terminal, and only once a run has taken long enough for anyone to wonder.
class ProgressLine {
public:
    explicit ProgressLine(std::int64_t total)
        : total_(total)
        , enabled_(isatty(STDERR_FILENO) != 0)
        , start_(std::chrono::steady_clock::now())
    {
    }
    ~ProgressLine()
    {
        if (shown_)
            std::fputs("\r\033[K", stderr);
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(std::int64_t done)
    {
        if (!enabled_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "\rlangton-sim: generation %lld of %lld (%d%%)", static_cast<long long>(done),
                     static_cast<long long>(total_),
                     static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total_)));
    }

private:
    std::int64_t total_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_ {};
};

struct PendingOutput {
    OutputFile File;
    bool IsPng = false;
};

void DiscardAll(std::vector<PendingOutput>& outputs)
{
    for (PendingOutput& output : outputs)
        DiscardOutput(output.File);
}

// "cannot both write to 'f'", or "... to the same file ('f' and './f')" when the names differ.
std::string SameFileMessage(const std::string& dumpPath, const std::string& pngPath)
{
    const std::string what = dumpPath == pngPath ? "'" + dumpPath + "'"
                                                 : "the same file ('" + dumpPath + "' and '" + pngPath + "')";
    return "--dump and --png cannot both write to " + what;
}

} // namespace

int main(int argc, char** argv)
{
    PrepareProcess();
    SimOptions options;
    std::string error;
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    if (!ParseSimOptions(arguments, options, error))
        return Fail(error + " (see --help)", ExitUsage);
    if (options.ShowHelp || options.ShowVersion) {
        if (WasClosedAtStart(STDOUT_FILENO))
            return Fail(std::string("cannot write standard output: ") + std::strerror(EBADF), ExitFailure);
        if (options.ShowHelp)
            std::fputs(SimHelpText, stdout);
        else
            std::printf("langton-sim %s\n", LANGTON_VERSION);
        if (std::fflush(stdout) != 0)
            return Fail(std::string("cannot write standard output: ") + std::strerror(errno), ExitFailure);
        return 0;
    }

    // Every output is looked up before anything is read, opened or run: a name that cannot be written
    // fails at once rather than after the run, and two names for one file are refused.
    std::vector<PendingOutput> outputs;
    if (!options.PrintTable)
        for (const auto& [path, isPng] :
             { std::pair { options.DumpPath, false }, std::pair { options.PngPath, true } }) {
            if (path.empty())
                continue;
            outputs.push_back({ {}, isPng });
            if (!ResolveOutput(outputs.back().File, path, error))
                return Fail(error, ExitFailure);
        }
    if (outputs.size() == 2 && SameTarget(outputs[0].File, outputs[1].File))
        return Fail(SameFileMessage(options.DumpPath, options.PngPath) + " (see --help)", ExitUsage);

    // Start-up in the viewer's order: palette, rule table, grids, seed.
    Palette palette;
    BuildPalette(palette);
    RuleTable rules;
    if (CheckRuleFile(options.RulesPath))
        LoadRuleTable(rules, options.RulesPath.c_str());

    if (options.PrintTable) {
        OutputFile table;
        if (!ResolveOutput(table, StandardOutputName, error) || !OpenOutput(table, error)
            || !WriteOutput(table, RuleTableAsText(rules), error) || !CommitOutput(table, error))
            return Fail(error, ExitFailure);
        return 0;
    }

    // Opened before the run too: a file that may not be written, or a folder where nothing may be
    // created, is reported now, and then nothing is written.
    for (PendingOutput& output : outputs)
        if (!OpenOutput(output.File, error)) {
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }

    auto nextGrid = std::make_unique<CellGrid>();
    auto currentGrid = std::make_unique<CellGrid>();
    PlaceSeed(*currentGrid);
    ScreenSurface surface;
    OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight);

    // All iterations but the last only need the grid; the last is the viewer's own, step and
    // render-and-commit, so that the picture is drawn exactly as the window's is.
    if (options.Generations > 0) {
        ProgressLine progress(options.Generations);
        FastForward(*currentGrid, rules, options.Generations - 1,
                    [&progress](std::int64_t done) { progress.Update(done); });
        ComputeGeneration(*currentGrid, rules, *nextGrid);
        RenderAndCommit(*nextGrid, *currentGrid, palette, surface);
    }

    for (PendingOutput& output : outputs) {
        const bool written = output.IsPng ? WritePng(surface, output.File, error)
                                          : WriteOutput(output.File, GridAsText(*currentGrid), error);
        if (!written) {
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }
    }
    // What is written in place first (standard output, a pipe): a failure there must still stop the
    // files from appearing.
    std::stable_partition(outputs.begin(), outputs.end(), [](const PendingOutput& output) {
        return output.File.Kind != OutputKind::Replaced;
    });
    for (PendingOutput& output : outputs)
        if (!CommitOutput(output.File, error)) {
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }
    CloseScreenSurface(surface);
    return 0;
}
