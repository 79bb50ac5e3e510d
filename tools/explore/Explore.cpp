// Explore.cpp: the study page's module, what its worker (explore-worker.js) calls. Text goes both ways
// through one buffer: the worker writes a rule file's bytes, a pattern or a generation number into it, and
// reads each answer back from it, UTF-8 with its length.
#include <array>
#include <cstdint>
#include <emscripten/emscripten.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GridText.h"
#include "RlePattern.h"
#include "SimOptions.h"
#include "Study.h"
#include "automaton/RuleStream.h"

namespace {

// The census written as one text is kept to this many lines (about 45 MB), an animation to so many frames.
constexpr std::int64_t LongestCensusText = std::int64_t { 1 } << 20;
constexpr std::int64_t MostFrames = 10000;

// How far a long save has got, for the page, which hears of it while the worker still works.
EM_JS(void, TellProgress, (double done, double total), { Module["studyProgress"](done, total); });

Study& TheStudy()
{
    static Study study;
    return study;
}

std::string& Text()
{
    static std::string text;
    return text;
}

std::unique_ptr<RleReader>& Pattern()
{
    static std::unique_ptr<RleReader> reader;
    return reader;
}

RuleStream& Rules()
{
    static RuleStream stream;
    return stream;
}

// The answer to a call, in the text buffer; the result says whether it is one or an error.
int Answer(std::string text, int result)
{
    Text() = std::move(text);
    return result;
}

} // namespace

extern "C" {

// The text buffer, made this many bytes long for the worker to fill.
EMSCRIPTEN_KEEPALIVE char* StudyText(int size)
{
    Text().resize(static_cast<std::size_t>(size));
    return Text().data();
}
EMSCRIPTEN_KEEPALIVE int StudyTextSize() { return static_cast<int>(Text().size()); }

// A rule file, in pieces through the text buffer: false once the reader can use no more of it.
EMSCRIPTEN_KEEPALIVE void StudyBeginRules() { Rules() = RuleStream {}; }
EMSCRIPTEN_KEEPALIVE int StudyTakeRuleBytes() { return FeedRuleBytes(Rules(), Text()) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void StudyEndRules()
{
    EndRuleBytes(Rules());
    TheStudy().SetRules(Rules().Table);
}

// Generation 0: the seed, or a pattern placed at (x, y) or (x < 0) centred, as langton-sim --start
// places it. A refusal leaves generation 0 as it was and gives the reason.
EMSCRIPTEN_KEEPALIVE void StudyUseSeed()
{
    auto grid = std::make_unique<CellGrid>();
    PlaceSeed(*grid);
    TheStudy().SetStart(*grid);
}
// A pattern in pieces through the text buffer, read as langton-sim --start reads a file: up to its '!'.
// StudyFeedPattern gives 1 while more is welcome, 2 once the pattern is whole, 0 once it is refused.
EMSCRIPTEN_KEEPALIVE void StudyBeginPattern(int x, int y)
{
    std::optional<GridCell> at;
    if (x >= 0)
        at = GridCell { x, y };
    Pattern() = std::make_unique<RleReader>(at);
}
EMSCRIPTEN_KEEPALIVE int StudyFeedPattern()
{
    RleReader& reader = *Pattern();
    if (!reader.Feed(Text()))
        return 0;
    return reader.Done() ? 2 : 1;
}
EMSCRIPTEN_KEEPALIVE int StudyEndPattern()
{
    const std::unique_ptr<RleReader> reader = std::move(Pattern());
    if (!reader->Finish())
        return Answer(reader->Error(), 0);
    auto grid = std::make_unique<CellGrid>();
    reader->PlaceInto(*grid);
    TheStudy().SetStart(*grid);
    return Answer({}, 1);
}

// The generation to go to, typed as langton-sim's --generations takes it, in the text buffer.
EMSCRIPTEN_KEEPALIVE int StudyGoTo()
{
    std::int64_t generation = 0;
    std::string error;
    if (!ParseGenerationCount(Text(), generation, error))
        return Answer(error, 0);
    TheStudy().SetTarget(generation);
    return Answer({}, 1);
}
// So many generations on from the one shown (up to the last there is).
EMSCRIPTEN_KEEPALIVE void StudyStepBy(double count)
{
    Study& study = TheStudy();
    const std::int64_t most = std::numeric_limits<std::int64_t>::max() - study.Generation();
    study.SetTarget(study.Generation() + (count >= static_cast<double>(most) ? most : static_cast<std::int64_t>(count)));
}
// Steps toward the target, at most so many steps: true once there.
EMSCRIPTEN_KEEPALIVE int StudyAdvance(double mostSteps)
{
    return TheStudy().Advance(static_cast<std::int64_t>(mostSteps)) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int StudyAtTarget() { return TheStudy().Generation() == TheStudy().Target() ? 1 : 0; }

// The generation shown and the one gone to, as decimal text.
EMSCRIPTEN_KEEPALIVE void StudyGeneration() { Text() = std::to_string(TheStudy().Generation()); }
EMSCRIPTEN_KEEPALIVE void StudyTarget() { Text() = std::to_string(TheStudy().Target()); }
// Its census: states 0 to 7, other, changed.
EMSCRIPTEN_KEEPALIVE const std::int32_t* StudyCensus()
{
    static CellCensus census;
    census = TheStudy().Census();
    return census.States.data();
}
EMSCRIPTEN_KEEPALIVE void StudyRepeat() { Text() = TheStudy().RepeatText(); }

// The census of generations 0 to the one shown at count points evenly spread (the plot), ten numbers a
// point as StudyCensus gives them; a point whose census the run did not keep is all -1.
EMSCRIPTEN_KEEPALIVE const std::int32_t* StudyPlot(int count)
{
    static std::vector<std::int32_t> points;
    points.assign(static_cast<std::size_t>(count) * 10, -1);
    const Study& study = TheStudy();
    const double last = static_cast<double>(study.Generation());
    for (int point = 0; point < count; ++point) {
        const double at = count > 1 ? last * point / (count - 1) : last;
        const std::optional<CellCensus> census = study.CensusOf(static_cast<std::int64_t>(at + 0.5));
        if (!census)
            continue;
        std::int32_t* numbers = points.data() + static_cast<std::size_t>(point) * 10;
        std::copy(census->States.begin(), census->States.end(), numbers);
        numbers[8] = census->Other;
        numbers[9] = census->Changed;
    }
    return points.data();
}

// The viewer's colours of the states 0 to 7, as 0xRRGGBB.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* StudyPalette()
{
    static std::array<std::uint32_t, PaletteSize> colours;
    Palette palette;
    BuildPalette(palette);
    for (std::size_t state = 0; state < colours.size(); ++state)
        colours[state] = RedOf(palette[state]) << 16 | GreenOf(palette[state]) << 8 | BlueOf(palette[state]);
    return colours.data();
}

// Ends a long step where it has got to.
EMSCRIPTEN_KEEPALIVE void StudyStop() { TheStudy().SetTarget(TheStudy().Generation()); }

// The viewer's picture of the generation shown, RGBA.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* StudyPicture() { return TheStudy().Picture(); }
EMSCRIPTEN_KEEPALIVE int StudyCell(int x, int y)
{
    if (x < 0 || y < 0 || x >= GridWidth || y >= GridHeight)
        return 0;
    return TheStudy().Grid().At(x, y);
}

// What langton-sim writes for the generation shown, into the text buffer: --dump, --rle, --census.
// False with the reason where it cannot be written.
EMSCRIPTEN_KEEPALIVE void StudyGridText() { Text() = GridAsText(TheStudy().Grid()); }
EMSCRIPTEN_KEEPALIVE int StudyRle()
{
    std::string text, error;
    if (!GridAsRle(TheStudy().Grid(), text, error))
        return Answer("the grid cannot be written as RLE: " + error, 0);
    return Answer(std::move(text), 1);
}
EMSCRIPTEN_KEEPALIVE int StudyCensusText()
{
    std::string text, error;
    if (!TheStudy().CensusText(LongestCensusText, text, error))
        return Answer(error, 0);
    return Answer(std::move(text), 1);
}

// langton-sim --png for the generation shown, into the text buffer.
EMSCRIPTEN_KEEPALIVE int StudyPng()
{
    std::string bytes, error;
    if (!TheStudy().PictureFile(bytes, error))
        return Answer(error, 0);
    return Answer(std::move(bytes), 1);
}

// langton-sim --gif for the run to the generation shown, with --every and --delay as the text buffer
// holds them ("K MS", MS empty for the default), read and refused as the tool reads them.
EMSCRIPTEN_KEEPALIVE int StudyGif()
{
    Study& study = TheStudy();
    const std::string given = Text();
    const std::size_t space = given.find(' ');
    const std::string every = given.substr(0, space);
    const std::string delay = space == std::string::npos ? "" : given.substr(space + 1);
    const std::string last = std::to_string(study.Generation());
    std::vector<const char*> arguments { "--generations", last.c_str(), "--every", every.c_str() };
    if (!delay.empty()) {
        arguments.push_back("--delay");
        arguments.push_back(delay.c_str());
    }
    arguments.push_back("--gif");
    arguments.push_back("animation.gif");
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(arguments, options, error))
        return Answer(error, 0);
    if (options.Generations / options.Every > MostFrames)
        return Answer("an animation of " + std::to_string(options.Generations / options.Every)
                          + " frames is more than the page writes (" + std::to_string(MostFrames)
                          + "); a larger --every makes fewer, and langton-sim --gif writes any",
                      0);
    const auto total = static_cast<double>(options.Generations);
    std::string bytes;
    if (!study.AnimationFile(options.Generations, options.Every, options.DelayCentiseconds,
                             [total](std::int64_t done) { TellProgress(static_cast<double>(done), total); }, bytes,
                             error))
        return Answer(error, 0);
    return Answer(std::move(bytes), 1);
}

} // extern "C"
