// LangtonSim.cpp: langton-sim, the automaton without a window.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Census.h"
#include "ColonyRun.h"
#include "GifAnimation.h"
#include "GridText.h"
#include "OutputFile.h"
#include "PngImage.h"
#include "RlePattern.h"
#include "SimInputs.h"
#include "SimOptions.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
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

// Where the installed table lies, for a run without --rules in a folder without langton.txt.
const std::string InstalledRuleFile = std::string(LANGTON_FULL_DATA_DIR) + "/langton.txt";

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

enum class Content { Dump, Pattern, Picture, Census, Animation, Cycle };

struct PendingOutput {
    const char* Option;
    Content What;
    OutputFile File;
};

void DiscardAll(std::vector<PendingOutput>& outputs)
{
    for (PendingOutput& output : outputs)
        DiscardOutput(output.File);
}

std::string Described(const std::string& path)
{
    return path == StandardOutputName ? "standard output" : "'" + path + "'";
}

// "--dump and --png cannot both write to 'f'", or "... to the same file ('f' and './f')".
std::string SameFileMessage(const PendingOutput& first, const PendingOutput& second)
{
    const std::string& firstPath = first.File.Path;
    const std::string& secondPath = second.File.Path;
    const std::string what = firstPath == secondPath
        ? Described(firstPath)
        : "the same file (" + Described(firstPath) + " and " + Described(secondPath) + ")";
    return std::string(first.Option) + " and " + second.Option + " cannot both write to " + what;
}

// The table read without --rules: langton.txt in the working directory, as the viewer reads it, or
// the installed one where the working directory has no file of that name at all.
std::string RuleFileToRead(const SimOptions& options, bool& installed)
{
    installed = false;
    struct stat status { };
    if (options.RulesGiven || lstat(options.RulesPath.c_str(), &status) == 0 || errno != ENOENT)
        return options.RulesPath;
    installed = true;
    return InstalledRuleFile;
}

std::string CycleLine(const std::optional<GridRepeat>& repeat, std::int64_t generations)
{
    if (repeat)
        return "the grid repeats from generation " + std::to_string(repeat->From) + " with period "
            + std::to_string(repeat->Period) + "\n";
    return "no repeat within " + std::to_string(generations)
        + (generations == 1 ? " generation\n" : " generations\n");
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
            std::fputs(SimHelpText(InstalledRuleFile).c_str(), stdout);
        else
            std::printf("langton-sim %s\n", LANGTON_VERSION);
        if (std::fflush(stdout) != 0)
            return Fail(std::string("cannot write standard output: ") + std::strerror(errno), ExitFailure);
        return 0;
    }

    // Every output is looked up before anything is read, opened or run: a name that cannot be written
    // fails at once rather than after the run, and two names for one file are refused. The line of
    // --cycle goes to standard output, like an output named '-'.
    std::vector<PendingOutput> outputs;
    if (!options.PrintTable) {
        const struct {
            const char* Option;
            Content What;
            std::string Path;
        } named[] = {
            { "--dump", Content::Dump, options.DumpPath },
            { "--rle", Content::Pattern, options.RlePath },
            { "--png", Content::Picture, options.PngPath },
            { "--census", Content::Census, options.CensusPath },
            { "--gif", Content::Animation, options.GifPath },
            { "--cycle", Content::Cycle, options.ReportCycle ? StandardOutputName : "" },
        };
        for (const auto& [option, what, path] : named) {
            if (path.empty())
                continue;
            outputs.push_back({ option, what, {} });
            if (!ResolveOutput(outputs.back().File, path, error))
                return Fail(error, ExitFailure);
        }
    }
    for (std::size_t first = 0; first < outputs.size(); ++first)
        for (std::size_t second = first + 1; second < outputs.size(); ++second)
            if (SameTarget(outputs[first].File, outputs[second].File))
                return Fail(SameFileMessage(outputs[first], outputs[second]) + " (see --help)", ExitUsage);

    // Start-up in the viewer's order: palette, rule table, grids, seed. Unlike the viewer, the tool does
    // not run a table it could not read: a run of all zeros would look like a result.
    Palette palette;
    BuildPalette(palette);
    RuleTable rules;
    bool installedRules = false;
    const std::string rulesPath = RuleFileToRead(options, installedRules);
    if (!ReadRuleTable(rulesPath, rules, error))
        return Fail(installedRules ? "no langton.txt in the working directory, and " + error : error,
                    ExitFailure);

    if (options.PrintTable) {
        OutputFile table;
        if (!ResolveOutput(table, StandardOutputName, error) || !OpenOutput(table, error)
            || !WriteOutput(table, RuleTableAsText(rules), error) || !CommitOutput(table, error))
            return Fail(error, ExitFailure);
        return 0;
    }

    // The pattern to start from is read whole before any output is opened: malformed text leaves
    // nothing behind.
    auto nextGrid = std::make_unique<CellGrid>();
    auto currentGrid = std::make_unique<CellGrid>();
    if (options.StartPath.empty()) {
        PlaceSeed(*currentGrid);
    } else {
        const PatternResult read = ReadStartPattern(options.StartPath, options.StartAt, *currentGrid, error);
        if (read != PatternResult::Read)
            return Fail(error, read == PatternResult::Unreadable ? ExitFailure : ExitUsage);
    }

    // Opened before the run too: a file that may not be written, or a folder where nothing may be
    // created, is reported now, and then nothing is written.
    for (PendingOutput& output : outputs)
        if (!OpenOutput(output.File, error)) {
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }
    auto fileOf = [&outputs](Content what) -> OutputFile* {
        for (PendingOutput& output : outputs)
            if (output.What == what)
                return &output.File;
        return nullptr;
    };

    // The census and the animation are written as the run goes, so that a long one keeps to little
    // memory; their headers first.
    std::unique_ptr<CensusTable> census;
    std::unique_ptr<GifAnimation> animation;
    if (OutputFile* file = fileOf(Content::Census)) {
        census = std::make_unique<CensusTable>(*file);
        if (!census->WriteHeader(error)) {
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }
    }
    if (OutputFile* file = fileOf(Content::Animation)) {
        animation = std::make_unique<GifAnimation>();
        if (!animation->Begin(*file, SurfaceWidth, SurfaceHeight, palette, options.DelayCentiseconds,
                              error)) {
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }
    }

    ScreenSurface surface;
    OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight);

    std::optional<GridRepeat> repeat;
    if (census || animation || options.ReportCycle) {
        ColonyRecording recording;
        recording.Census = census.get();
        recording.Animation = animation.get();
        recording.Every = options.Every;
        recording.SettleRepeat = options.ReportCycle;
        recording.DrawLast = !options.PngPath.empty();
        ProgressLine progress(options.Generations);
        if (!RunColony(
                *currentGrid, rules, palette, surface, options.Generations, recording,
                [&progress](std::int64_t done) { progress.Update(done); }, repeat, error)) {
            animation.reset();
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }
    } else if (options.Generations > 0) {
        // All iterations but the last only need the grid; the last is the viewer's own, step and
        // render-and-commit, so that the picture is drawn exactly as the window's is.
        ProgressLine progress(options.Generations);
        FastForward(*currentGrid, rules, options.Generations - 1,
                    [&progress](std::int64_t done) { progress.Update(done); });
        ComputeGeneration(*currentGrid, rules, *nextGrid);
        RenderAndCommit(*nextGrid, *currentGrid, palette, surface);
    }

    for (PendingOutput& output : outputs) {
        bool written = true;
        switch (output.What) {
        case Content::Dump:
            written = WriteOutput(output.File, GridAsText(*currentGrid), error);
            break;
        case Content::Pattern: {
            std::string pattern;
            written = GridAsRle(*currentGrid, pattern, error);
            if (!written)
                error = OutputError(output.File, error);
            else
                written = WriteOutput(output.File, pattern, error);
            break;
        }
        case Content::Picture:
            written = WritePng(surface, output.File, error);
            break;
        case Content::Census:
            written = census->Flush(error);
            break;
        case Content::Animation:
            written = animation->Finish(error);
            break;
        case Content::Cycle:
            written = WriteOutput(output.File, CycleLine(repeat, options.Generations), error);
            break;
        }
        if (!written) {
            animation.reset();
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }
    }
    // What is written in place first (standard output, a pipe): a failure there must still stop the
    // files from appearing.
    std::vector<PendingOutput*> order;
    for (PendingOutput& output : outputs)
        order.push_back(&output);
    std::stable_partition(order.begin(), order.end(), [](const PendingOutput* output) {
        return output->File.Kind != OutputKind::Replaced;
    });
    for (PendingOutput* output : order)
        if (!CommitOutput(output->File, error)) {
            DiscardAll(outputs);
            return Fail(error, ExitFailure);
        }
    CloseScreenSurface(surface);
    return 0;
}
