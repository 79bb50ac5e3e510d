// LangtonSim.cpp: langton-sim, the automaton without a window.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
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

// What ends the tool early: the line for standard error and the exit status.
struct Failure {
    std::string Message;
    int ExitCode = ExitFailure;
};
using Outcome = std::optional<Failure>; // none: the step went well

// Shown only on a terminal, and only once a run has taken long enough for anyone to wonder.
class ProgressLine {
public:
    explicit ProgressLine(std::int64_t total)
        : total_(total)
        , enabled_(StandardErrorIsTerminal())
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

enum class Content { Dump, Pattern, Picture, Census, Animation, Cycle, Table };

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
    if (options.RulesGiven || NameTaken(options.RulesPath))
        return options.RulesPath;
    installed = true;
    return InstalledRuleFile(LANGTON_FULL_DATA_DIR);
}

// All of a text that goes to standard output in one piece; a write that fails anywhere fails the tool.
Outcome WriteWhole(OutputFile& output, const std::string& text)
{
    std::string error;
    if (!OpenOutput(output, error) || !WriteOutput(output, text, error) || !CommitOutput(output, error))
        return Failure { error };
    return std::nullopt;
}

Outcome ShowHelpOrVersion(const SimOptions& options)
{
    OutputFile standardOutput;
    std::string error;
    if (!ResolveOutput(standardOutput, StandardOutputName, error))
        return Failure { error };
    return WriteWhole(standardOutput,
                      options.ShowHelp ? SimHelpText(InstalledRuleFile(LANGTON_FULL_DATA_DIR))
                                       : std::string("langton-sim ") + LANGTON_VERSION + "\n");
}

// Every output is looked up before anything is read, opened or run: a name that cannot be written fails
// at once rather than after the run, and two names for one file are refused. The line of --cycle and
// the table of --table go to standard output, like an output named '-'.
Outcome ResolveOutputs(const SimOptions& options, std::vector<PendingOutput>& outputs)
{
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
        { "--table", Content::Table, options.PrintTable ? StandardOutputName : "" },
    };
    std::string error;
    for (const auto& [option, what, path] : named) {
        if (path.empty())
            continue;
        outputs.push_back({ option, what, {} });
        if (!ResolveOutput(outputs.back().File, path, error))
            return Failure { error };
    }
    for (std::size_t first = 0; first < outputs.size(); ++first)
        for (std::size_t second = first + 1; second < outputs.size(); ++second)
            if (SameTarget(outputs[first].File, outputs[second].File))
                return Failure { SameFileMessage(outputs[first], outputs[second]) + " (see --help)",
                                 ExitUsage };
    return std::nullopt;
}

// "--dump cannot write to 'f': it is the rule file", naming the input too where its name differs.
std::string InputClashMessage(const PendingOutput& output, const OutputFile& input, bool standardInput,
                              const std::string& what)
{
    const std::string& path = output.File.Path;
    const std::string named = standardInput ? " read from standard input"
        : path == input.Path                ? ""
                                            : " '" + input.Path + "'";
    return std::string(output.Option) + " cannot write to " + Described(path) + ": it is " + what + named;
}

// No output may take the place of what the run reads: not of the rule table, which none of them is, nor
// of the --start pattern, but for --rle: the pattern is read whole before any output is opened, so it
// advances in place. Only files count; a terminal or a pipe may be read from and written to.
Outcome CheckInputs(const SimOptions& options, const std::vector<PendingOutput>& outputs)
{
    bool installed = false;
    OutputFile rules;
    const bool rulesFound = ResolveInput(rules, RuleFileToRead(options, installed), false);
    OutputFile start;
    const bool startFound = !options.StartPath.empty()
        && ResolveInput(start, options.StartPath, options.StartPath == StandardInputName);
    for (const PendingOutput& output : outputs) {
        if (rulesFound && WritesOverInput(output.File, rules))
            return Failure { InputClashMessage(output, rules, false,
                                               installed ? "the installed rule file" : "the rule file")
                                 + " (see --help)",
                             ExitUsage };
        if (startFound && output.What != Content::Pattern && WritesOverInput(output.File, start))
            return Failure { InputClashMessage(output, start, options.StartPath == StandardInputName,
                                               "the --start pattern")
                                 + "; only --rle may replace it (see --help)",
                             ExitUsage };
    }
    return std::nullopt;
}

// Unlike the viewer, the tool does not run a table it could not read: a run of all zeros would look like
// a result.
Outcome LoadRules(const SimOptions& options, RuleTable& rules)
{
    bool installed = false;
    const std::string path = RuleFileToRead(options, installed);
    std::string error;
    if (!ReadRuleTable(path, rules, error))
        return Failure { installed ? "no langton.txt in the working directory, and " + error : error };
    return std::nullopt;
}

Outcome PrintTable(const RuleTable& rules, std::vector<PendingOutput>& outputs)
{
    return WriteWhole(outputs.front().File, RuleTableAsText(rules));
}

// Generation 0: the seed, or the pattern to start from, read whole before any output is opened so that
// malformed text leaves nothing behind.
Outcome LayStart(const SimOptions& options, CellGrid& grid)
{
    if (options.StartPath.empty()) {
        PlaceSeed(grid);
        return std::nullopt;
    }
    std::string error;
    const PatternResult read = ReadStartPattern(options.StartPath, options.StartAt, grid, error);
    if (read != PatternResult::Read)
        return Failure { error, read == PatternResult::Unreadable ? ExitFailure : ExitUsage };
    return std::nullopt;
}

// The outputs written as the run goes, so that a long one keeps to little memory.
struct StreamedOutputs {
    std::unique_ptr<CensusTable> Census;
    std::unique_ptr<GifAnimation> Animation;
};

OutputFile* FileOf(std::vector<PendingOutput>& outputs, Content what)
{
    for (PendingOutput& output : outputs)
        if (output.What == what)
            return &output.File;
    return nullptr;
}

// What the outputs' writers write to.
TextWriter WriterOf(OutputFile& file)
{
    return [&file](std::string_view bytes, std::string& error) { return WriteOutput(file, bytes, error); };
}

// Their headers first.
Outcome BeginStreams(const SimOptions& options, const Palette& palette, std::vector<PendingOutput>& outputs,
                     StreamedOutputs& streams)
{
    std::string error;
    if (OutputFile* file = FileOf(outputs, Content::Census)) {
        streams.Census = std::make_unique<CensusTable>(WriterOf(*file));
        if (!streams.Census->WriteHeader(error))
            return Failure { error };
    }
    if (OutputFile* file = FileOf(outputs, Content::Animation)) {
        streams.Animation = std::make_unique<GifAnimation>();
        if (!streams.Animation->Begin(WriterOf(*file), SurfaceWidth, SurfaceHeight, palette, options.DelayCentiseconds,
                                      error))
            return Failure { error };
    }
    return std::nullopt;
}

// The N iterations, leaving generation N in grid and its picture on the surface.
Outcome RunGenerations(const SimOptions& options, const RuleTable& rules, const Palette& palette,
                       const StreamedOutputs& streams, CellGrid& grid, ScreenSurface& surface,
                       std::optional<GridRepeat>& repeat)
{
    ProgressLine progress(options.Generations);
    const auto showProgress = [&progress](std::int64_t done) { progress.Update(done); };
    if (streams.Census || streams.Animation || options.ReportCycle) {
        ColonyRecording recording;
        recording.Census = streams.Census.get();
        if (GifAnimation* animation = streams.Animation.get())
            recording.Animation = [animation](const ScreenSurface& frame, std::string& frameError) {
                return animation->AddFrame(frame, frameError);
            };
        recording.Every = options.Every;
        recording.SettleRepeat = options.ReportCycle;
        recording.DrawLast = !options.PngPath.empty();
        std::string error;
        if (!RunColony(grid, rules, palette, surface, options.Generations, recording, showProgress, repeat,
                       error))
            return Failure { error };
    } else if (options.Generations > 0) {
        // All iterations but the last only need the grid; the last is the viewer's own, step and
        // render-and-commit, so that the picture is drawn exactly as the window's is.
        FastForward(grid, rules, options.Generations - 1, showProgress);
        auto nextGrid = std::make_unique<CellGrid>();
        ComputeGeneration(grid, rules, *nextGrid);
        RenderAndCommit(*nextGrid, grid, palette, surface);
    }
    return std::nullopt;
}

// One output's content, after the run.
Outcome WriteContent(PendingOutput& output, const SimOptions& options, const CellGrid& grid,
                     const ScreenSurface& surface, StreamedOutputs& streams,
                     const std::optional<GridRepeat>& repeat)
{
    std::string error;
    bool written = true;
    switch (output.What) {
    case Content::Dump:
        written = WriteOutput(output.File, GridAsText(grid), error);
        break;
    case Content::Pattern: {
        std::string pattern;
        if (!GridAsRle(grid, pattern, error))
            return Failure { OutputError(output.File, error) };
        written = WriteOutput(output.File, pattern, error);
        break;
    }
    case Content::Picture:
        written = WritePng(surface, WriterOf(output.File), error);
        break;
    case Content::Census:
        written = streams.Census->Flush(error);
        break;
    case Content::Animation:
        written = streams.Animation->Finish(error);
        break;
    case Content::Cycle:
        written = WriteOutput(output.File, RepeatLine(repeat, options.Generations), error);
        break;
    case Content::Table: // never beside a run: PrintTable writes it instead
        break;
    }
    return written ? Outcome {} : Failure { error };
}

// What is written in place first (standard output, a pipe): a failure there must still stop the files
// from appearing.
Outcome CommitAll(std::vector<PendingOutput>& outputs)
{
    std::vector<PendingOutput*> order;
    for (PendingOutput& output : outputs)
        order.push_back(&output);
    std::stable_partition(order.begin(), order.end(), [](const PendingOutput* output) {
        return output->File.Kind != OutputKind::Replaced;
    });
    std::string error;
    for (PendingOutput* output : order)
        if (!CommitOutput(output->File, error))
            return Failure { error };
    return std::nullopt;
}

// Opened before the run too: a file that may not be written, or a folder where nothing may be created,
// is reported now, and then nothing is written. The streamed outputs' writers are gone by the time a
// failure discards the files.
Outcome RunAndWrite(const SimOptions& options, const RuleTable& rules, const Palette& palette, CellGrid& grid,
                    std::vector<PendingOutput>& outputs)
{
    std::string error;
    for (PendingOutput& output : outputs)
        if (!OpenOutput(output.File, error))
            return Failure { error };
    StreamedOutputs streams;
    if (Outcome failure = BeginStreams(options, palette, outputs, streams))
        return failure;

    ScreenSurface surface;
    OpenOffscreenSurface(surface, SurfaceWidth, SurfaceHeight);
    std::optional<GridRepeat> repeat;
    Outcome failure = RunGenerations(options, rules, palette, streams, grid, surface, repeat);
    for (std::size_t at = 0; at < outputs.size() && !failure; ++at)
        failure = WriteContent(outputs[at], options, grid, surface, streams, repeat);
    CloseScreenSurface(surface);
    if (failure)
        return failure;
    return CommitAll(outputs);
}

// The tool's phases: the command line, the outputs' names (none of them an input), the rule table,
// generation 0, then the run and its outputs, which a failure discards whole.
Outcome RunTool(std::span<const char* const> arguments)
{
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(arguments, options, error))
        return Failure { error + " (see --help)", ExitUsage };
    if (options.ShowHelp || options.ShowVersion)
        return ShowHelpOrVersion(options);

    std::vector<PendingOutput> outputs;
    if (Outcome failure = ResolveOutputs(options, outputs))
        return failure;
    if (Outcome failure = CheckInputs(options, outputs))
        return failure;

    // Start-up in the viewer's order: palette, rule table, grids, seed.
    Palette palette;
    BuildPalette(palette);
    RuleTable rules;
    if (Outcome failure = LoadRules(options, rules))
        return failure;
    if (options.PrintTable)
        return PrintTable(rules, outputs); // its one output

    auto grid = std::make_unique<CellGrid>();
    if (Outcome failure = LayStart(options, *grid))
        return failure;

    Outcome failure = RunAndWrite(options, rules, palette, *grid, outputs);
    if (failure)
        DiscardAll(outputs);
    return failure;
}

} // namespace

int main(int argc, char** argv)
{
    PrepareProcess();
    const Outcome failure
        = RunTool(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)));
    if (!failure)
        return 0;
    std::fprintf(stderr, "langton-sim: %s\n", failure->Message.c_str());
    return failure->ExitCode;
}
