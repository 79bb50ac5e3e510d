/*
 * Turns the command line into a SimOptions and supplies the help text. ParseSimOptions copies the
 * arguments into a GetoptArguments, lets getopt_long walk them and hands each code with its value
 * to TakeOption, which checks that value alone and stores it. Conditions that span several options
 * wait for CheckTogether, since options may come in any order. Whatever can fail returns false
 * with a one-line reason in error, and the first failure ends the parsing. getopt_long keeps its
 * position in process-wide variables, so two parses must not run at the same time.
 */
#include "SimOptions.h"

#include <getopt.h>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "OutputFile.h"
#include "automaton/CellGrid.h"

namespace {

// One line of the text stands for the installed table's path, filled in at run time.
constexpr std::string_view InstalledRulesMark = "@INSTALLED_RULES@";

// A raw string: its line breaks and columns are printed as they stand here. SimHelpText replaces
// the three marks between '@' signs, each of which must stay in the text exactly once. Behind
// @RULES_OPTION@ and @OUTPUT_FILES@ the text goes on in the same line, so a replacement has to
// bring its own line breaks.
constexpr std::string_view HelpText = R"(Usage: langton-sim [OPTION]...
Run Langton's loops without a window and write out a generation.

Starts exactly as the langton viewer does: reads the rule table, lays the seed
loop (or a pattern of your own) into the 321 by 201 cell grid and runs N loop
iterations, each computing one generation. It then writes that generation's
grid as text or as an RLE pattern, and the picture the viewer's window shows at
that point as a PNG. On the way it can count the states of every generation,
find when the grid first repeats, and make an animated GIF of the pictures. No
display is needed.

Options:
@RULES_OPTION@  --start FILE        start from the pattern in FILE ('-' for standard input)
                      instead of the seed loop: extended RLE as --rle writes
                      it, or as other cellular-automaton programs do (a
                      UTF-8 byte-order mark before it, and the header's
                      fields in any order, are fine). Without --at the
                      pattern is centred in the grid: one x cells wide and
                      y cells high has its upper left cell at
                      ((321 - x) / 2, (201 - y) / 2), rounded down, so the
                      whole grid that --rle writes stays at (0, 0). Every
                      other cell is 0. A pattern that does not fit the grid,
                      or that has a state other than 0 on its frame (row 0
                      or 200, column 0 or 320), is refused with the line and
                      column at fault (exit status 2), and so is any
                      malformed text; a refusal for the frame names the --at
                      that keeps the pattern off it, or says that none does.
                      The text is read up to the pattern's closing '!': at
                      most 64 MiB of it, in lines of at most 1 MiB.
  --at X,Y            with --start, put the pattern's upper left cell at
                      column X (0 to 320) and row Y (0 to 200) instead.
  --generations N     run N generations first (default 0, the seed itself or
                      the --start pattern). N is a decimal whole number from 0
                      to 9223372036854775807.
  --dump FILE         write the grid after N generations to FILE ('-' for
                      standard output): 201 lines for y = 0 to 200, each
                      holding the 321 states of x = 0 to 320 as decimal
                      numbers separated by one space.
  --rle FILE          write the grid after N generations to FILE ('-' for
                      standard output) as extended RLE, the pattern format of
                      general cellular-automaton programs: a header line
                      'x = 321, y = 201' (the whole grid, so that every cell
                      keeps its place), then '.' for state 0, A to X for the
                      states 1 to 24 and pA to yO for 25 to 255, with run
                      counts, '$' between rows and '!' at the end, in lines
                      of at most 70 characters. A grid holding a state below
                      0 cannot be written (exit status 1).
  --png FILE          write the 640 by 480 picture the window shows after N
                      generations to FILE ('-' for standard output) as an
                      8-bit RGB PNG. Every cell is a 2 by 2 box; rows 402 to
                      479 stay black, and for N = 0 nothing has been drawn yet,
                      so the picture is all black.
  --census FILE       write a census of generations 0 to N to FILE ('-' for
                      standard output), tab-separated: a header line, then one
                      line per generation with the columns generation, 0 to 7
                      (how many of the 64521 cells, frame included, hold that
                      state), other (cells holding any other state) and changed
                      (cells that differ from the generation before; 0 for
                      generation 0).
  --cycle             after the run, print one line on standard output: when
                      the grid first repeats within the N generations, as
                      'the grid repeats from generation S with period P' (the
                      grid of generation S + P is that of S, and no earlier
                      two generations are equal), or as 'no repeat within N
                      generations'.
  --gif FILE          write an animated GIF to FILE ('-' for standard output):
                      the 640 by 480 pictures the window shows after the
                      iterations K, 2K, 3K and so on up to N, N / K frames
                      (N must be at least K) in the exact colours of the
                      picture, looping for ever. Each frame after the first
                      holds only the rectangle that changed since the last,
                      and in it what did not change is transparent.
  --every K           with --gif, a frame every K generations (default 1).
                      K is a whole number from 1 to 9223372036854775807.
  --delay MS          with --gif, show each frame for MS milliseconds, from 0
                      to 655350, rounded to the 10 ms steps that GIF counts in
                      (default one 60 Hz frame, 16.7 ms, which GIF holds as
                      20 ms). Web browsers show 10 ms or less as 100 ms.
  --table             print the rule table as loaded, one decimal number per
                      line, and exit without running or writing anything else.
                      It takes no option but --rules; any other is refused
                      (exit status 2), as it would not be done.
                      The table has 221 entries: the first 219 are read from
                      the first 219 lines of the file (a missing line gives 0,
                      and later lines are not read), and the last two are
                      always 0, spare entries that the step never reads.
  --help              display this help and exit.
  --version           output version information and exit.

The installed table, read when there is no --rules and no langton.txt in the
working directory, is
  @INSTALLED_RULES@
When neither can be read, the tool says where it looked and exits with status 1.

An option's value may also be given as --option=VALUE. When an option is
repeated, the last one counts. '--' ends the options; no other arguments are
taken.

Long runs are quick: once the grid repeats, whole periods are skipped, and the
census, the pictures and the frames are still exactly those of a run taken one
generation at a time.

@OUTPUT_FILES@An output that cannot be written is reported before the run starts, and then
nothing is written. A signal that ends the run removes the temporary files; a
signal ignored when the run starts stays ignored. Progress is shown on
standard error while it is a terminal.

Exit status:
  0   success
  1   the rule file, the --start file or an output could not be opened, read
      or written
  2   the command line is wrong (such as --every 0 or a negative --delay, or
      --table with --png), two outputs name one file, an output names the rule
      file or the --start pattern, or the --start pattern is malformed or does
      not fit the grid

Examples:
  langton-sim --generations 10000 --png colony.png
                      write the picture of generation 10000 to colony.png
  langton-sim --generations 300 --dump - | sed -n 100,119p
                      print the rows y = 99 to 118 of generation 300
  langton-sim --rules langton.txt --table
                      show how a rule file is read, entry by entry
  langton-sim --generations 1000 --census - | tail -n 1
                      print how many cells hold each state in generation 1000
  langton-sim --generations 100000 --cycle
                      tell when the colony first repeats, and how often
  langton-sim --generations 1500 --every 10 --delay 40 --gif colony.gif
                      animate the colony's first 1500 generations, 150 frames
  langton-sim --generations 1000 --rle colony.rle
                      write generation 1000 as a pattern other programs read
  langton-sim --start colony.rle --generations 500 --png later.png
                      go on from that pattern: the picture of generation 1500
)";

// getopt_long hands back these codes; above 255 so that none is taken for a short option's letter.
enum OptionCode : int {
    // This must stay the lowest code: GetoptMistake takes any optopt from here upwards for a known
    // long option and anything below for a short option's letter. The order of the others is free.
    RulesCode = 256,
    GenerationsCode,
    DumpCode,
    PngCode,
    CensusCode,
    CycleCode,
    GifCode,
    EveryCode,
    DelayCode,
    TableCode,
    RleCode,
    StartCode,
    AtCode,
    HelpCode,
    VersionCode
};

// The null flag in each entry makes getopt_long return the entry's code. OptionName searches the
// same table, so messages and parsing share one spelling. getopt_long also accepts an unambiguous
// beginning of a name, so a new entry can make a shortened form ambiguous: '--ev' means --every
// only while no other name starts that way. The entry of zeros at the end is what stops
// getopt_long's search.
constexpr option LongOptions[] = {
    { "rules", required_argument, nullptr, RulesCode },
    { "generations", required_argument, nullptr, GenerationsCode },
    { "dump", required_argument, nullptr, DumpCode },
    { "png", required_argument, nullptr, PngCode },
    { "census", required_argument, nullptr, CensusCode },
    { "cycle", no_argument, nullptr, CycleCode },
    { "gif", required_argument, nullptr, GifCode },
    { "every", required_argument, nullptr, EveryCode },
    { "delay", required_argument, nullptr, DelayCode },
    { "table", no_argument, nullptr, TableCode },
    { "rle", required_argument, nullptr, RleCode },
    { "start", required_argument, nullptr, StartCode },
    { "at", required_argument, nullptr, AtCode },
    { "help", no_argument, nullptr, HelpCode },
    { "version", no_argument, nullptr, VersionCode },
    { nullptr, 0, nullptr, 0 },
};

// Besides choosing the wording for a missing value, this and TakesPlace exempt an option from
// TakeOption's check for an empty file name, so that its own parser gives the reason. A new option
// with a number or a cell belongs in one of them.
bool TakesNumber(int code) { return code == GenerationsCode || code == EveryCode || code == DelayCode; }
bool TakesPlace(int code) { return code == AtCode; }

// The text goes between the quotes unchanged; a quote inside it is not escaped.
std::string Quoted(std::string_view text)
{
    std::string quoted(1, '\'');
    quoted.append(text).push_back('\'');
    return quoted;
}

// Gives the name with its dashes, such as '--gif' for GifCode, or an empty string for a code that
// is not in the table. The null check keeps the closing entry from being read as a name.
std::string OptionName(int code)
{
    for (const option& known : LongOptions)
        if (known.name != nullptr && known.val == code)
            return std::string("--") + known.name;
    return {};
}

// Digits only, no sign, from 0 to largest; the option's name leads every reason given.
bool ParseCount(const std::string& name, const std::string& text, std::int64_t largest, std::int64_t& count,
                std::string& error)
{
    // Tested before the digits, so that '-5' is called negative rather than not a number.
    if (!text.empty() && text[0] == '-') {
        error = name + " must not be negative, got " + Quoted(text);
        return false;
    }
    // The empty text needs its own test, because the search finds no wrong character in it. A '+',
    // a space or a decimal point is refused here, while leading zeros pass: '007' gives 7.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        error = name + " needs a decimal whole number, got " + Quoted(text);
        return false;
    }
    std::int64_t value = 0;
    for (const char digit : text) {
        const int digitValue = digit - '0';
        // Asks whether value * 10 + digitValue would exceed largest without computing it, so
        // nothing overflows even when largest is the greatest 64-bit value. With largest 655350,
        // the text '655351' reaches value 65535 and digit 1; (655350 - 1) / 10 is 65534, which is
        // less, so it is refused. For '655350' the last digit gives 65535, which is not exceeded,
        // and the text passes.
        if (value > (largest - digitValue) / 10) {
            error = name + " " + Quoted(text) + " is too large (at most " + std::to_string(largest) + ")";
            return false;
        }
        value = value * 10 + digitValue;
    }
    // Stored only now, so a refused text leaves the caller's count as it was.
    count = value;
    return true;
}

// "X,Y": a column from 0 to 320 and a row from 0 to 200, in decimal.
bool ParseCell(const std::string& text, std::optional<GridCell>& cell, std::string& error)
{
    // Splits at the first comma. In '1,2,3' the second part is '2,3', which ParseCount refuses for
    // its comma; a space after the comma is refused in the same way.
    const std::size_t comma = text.find(',');
    std::int64_t column = 0;
    std::int64_t row = 0;
    // ParseCount's reasons speak of one number; they are dropped for one that quotes the whole
    // value and shows the form wanted.
    std::string ignored;
    if (comma == std::string::npos
        || !ParseCount("--at", text.substr(0, comma), std::numeric_limits<std::int64_t>::max(), column,
                       ignored)
        || !ParseCount("--at", text.substr(comma + 1), std::numeric_limits<std::int64_t>::max(), row,
                       ignored)) {
        error = "--at needs a cell as X,Y (two decimal whole numbers), got " + Quoted(text);
        return false;
    }
    // Both numbers are compared as 64-bit values, before the casts below. Cast first, a column of
    // 4294967296 could turn into 0 and pass. No lower bound is needed, since ParseCount lets no
    // negative number through.
    if (column > GridWidth - 1 || row > GridHeight - 1) {
        error = "--at " + Quoted(text) + " is outside the grid (X from 0 to " + std::to_string(GridWidth - 1)
            + ", Y from 0 to " + std::to_string(GridHeight - 1) + ")";
        return false;
    }
    // The cell is set only when both parts are good; until then the caller's value stays.
    cell = GridCell { static_cast<int>(column), static_cast<int>(row) };
    return true;
}

// Which options were given, for the checks that look at several at once.
struct GivenOptions {
    // These flags are needed because the stored values cannot tell a given option from a default:
    // '--every 1' leaves the same number as no --every at all.
    bool Every = false;
    bool Delay = false;
    bool At = false;
    // Holds the codes with repeats. CheckTogether uses it to name the first option that does not
    // go with --table.
    std::vector<int> InOrder; // every option given, as it came
};

// getopt_long's argument vector: it reorders the pointers it is given (options first), so it gets
// copies of its own, behind the program's name.
class GetoptArguments {
public:
    // The pointers are taken in a second pass, once copies_ has its final size: while it grows,
    // its strings may move and earlier pointers would dangle. For the same reason copies_ must not
    // change afterwards, and a copy of this object would point into the strings of the one it was
    // made from.
    explicit GetoptArguments(std::span<const char* const> arguments)
    {
        // getopt_long starts at index 1 and takes index 0 for the program's name, so without this
        // entry the first real argument would be skipped.
        copies_.emplace_back("langton-sim");
        copies_.insert(copies_.end(), arguments.begin(), arguments.end());
        for (std::string& copy : copies_)
            pointers_.push_back(copy.data());
        // An argument vector ends with a null pointer, as main's does; Count() leaves it out.
        pointers_.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(copies_.size()); }
    char** Vector() { return pointers_.data(); }
    // Reads pointers_ and not copies_, because optind counts in the order getopt_long has
    // rearranged, while copies_ keeps the order of the command line.
    const char* At(int index) const { return pointers_[static_cast<std::size_t>(index)]; }

private:
    std::vector<std::string> copies_;
    std::vector<char*> pointers_;
};

// The reason for what getopt_long reports as ':' (a value missing) or '?' (an unknown option, or a
// value given to one that takes none).
std::string GetoptMistake(int code, const GetoptArguments& arguments)
{
    // For a missing value optopt holds the option's code: '--every' as the last argument gives
    // "option '--every' needs a number".
    if (code == ':')
        return "option " + Quoted(OptionName(optopt))
            + (TakesNumber(optopt)      ? " needs a number"
                   : TakesPlace(optopt) ? " needs a cell as X,Y"
                                        : " needs a file name");
    // A known option reported as '?' was given a value it does not take, as in '--cycle=3'.
    if (optopt >= RulesCode)
        return "option " + Quoted(OptionName(optopt)) + " takes no value";
    // An unknown short option leaves its letter in optopt, so '-x' is named as '-x'. For an
    // unknown long name optopt is 0, and the argument itself has to be quoted.
    if (optopt != 0)
        return "unknown option " + Quoted(std::string { '-', static_cast<char>(optopt) });
    // An unknown (or ambiguous) long option; getopt_long has moved past it.
    return "unknown option " + Quoted(arguments.At(optind - 1));
}

// One option and its value (null for an option that takes none) into options.
bool TakeOption(int code, const char* given, SimOptions& options, GivenOptions& seen, std::string& error)
{
    // A copy that stands for null as an empty string; given itself still tells '--png=' (empty
    // value) from '--cycle' (no value).
    const std::string value = given != nullptr ? given : "";
    // An empty path means elsewhere that the option was not given, as CheckTogether reads GifPath
    // and StartPath. Were '--gif=' let through, the animation would silently be dropped.
    if (given != nullptr && !TakesNumber(code) && !TakesPlace(code) && value.empty()) {
        error = "option " + Quoted(OptionName(code)) + " needs a file name, got an empty one";
        return false;
    }
    std::int64_t number = 0;
    switch (code) {
    case RulesCode:
        // Like the other cases, this overwrites what an earlier use stored, which is how the last
        // of a repeated option counts.
        options.RulesPath = value;
        options.RulesGiven = true;
        return true;
    case GenerationsCode:
        return ParseGenerationCount(value, options.Generations, error);
    case DumpCode:
        options.DumpPath = value;
        return true;
    case PngCode:
        options.PngPath = value;
        return true;
    case CensusCode:
        options.CensusPath = value;
        return true;
    case CycleCode:
        options.ReportCycle = true;
        return true;
    case GifCode:
        options.GifPath = value;
        return true;
    case EveryCode:
        if (!ParseCount("--every", value, std::numeric_limits<std::int64_t>::max(), options.Every, error))
            return false;
        // ParseCount's range begins at 0, so this bound needs its own test. options.Every already
        // holds the 0 by then, but the failure ends the parsing.
        if (options.Every == 0) {
            error = "--every must be at least 1, got " + Quoted(value);
            return false;
        }
        seen.Every = true;
        return true;
    case DelayCode:
        // The value is read into number first, because options keeps the delay in hundredths of a
        // second and not in the milliseconds given.
        if (!ParseCount("--delay", value, LongestDelayMilliseconds, number, error))
            return false;
        // 14 ms gives 19 / 10 = 1 and 15 ms gives 20 / 10 = 2, while anything below 5 ms becomes
        // 0. The longest delay the help names, 655350 ms, becomes 65535, the most that GIF's
        // 16-bit delay field holds.
        options.DelayCentiseconds = static_cast<int>((number + 5) / 10); // to the nearest, halves up
        seen.Delay = true;
        return true;
    case TableCode:
        options.PrintTable = true;
        return true;
    case RleCode:
        options.RlePath = value;
        return true;
    case StartCode:
        options.StartPath = value;
        return true;
    case AtCode:
        // Whether --start is there too is left to CheckTogether, as it may still follow.
        seen.At = true;
        return ParseCell(value, options.StartAt, error);
    case HelpCode:
        options.ShowHelp = true;
        return true;
    case VersionCode:
        options.ShowVersion = true;
        return true;
    // Each code in LongOptions has its case above. An option added to the table without one would
    // end here, accepted but without effect.
    default:
        return true;
    }
}

// What no single option can tell: --table beside anything but --rules, options that only apply beside
// another, the one standard output, and an animation with no frame.
bool CheckTogether(const SimOptions& options, const GivenOptions& seen, std::string& error)
{
    // --table reads the rule table and nothing else: whatever else was asked for would not be done.
    if (options.PrintTable)
        for (const int code : seen.InOrder)
            if (code != TableCode && code != RulesCode) {
                // The order given decides which option is named: '--table --png a --gif b' blames
                // --png. A repeated --table or --rules passes.
                error = OptionName(code) + " cannot be given with --table, which only prints the rule table";
                return false;
            }
    // An empty StartPath can only mean that --start was not given, since TakeOption refuses an
    // empty file name.
    if (seen.At && options.StartPath.empty()) {
        error = "--at only applies to --start";
        return false;
    }
    if (options.GifPath.empty() && (seen.Every || seen.Delay)) {
        // When both were given without --gif, --every is the one named.
        error = std::string(seen.Every ? "--every" : "--delay") + " only applies to --gif";
        return false;
    }

    // Standard output takes one output at most; the line of --cycle is one.
    const std::pair<const char*, const std::string*> outputs[] = {
        { "--dump", &options.DumpPath }, { "--png", &options.PngPath }, { "--census", &options.CensusPath },
        { "--gif", &options.GifPath },   { "--rle", &options.RlePath },
    };
    // The name of the output already found to take standard output, or null while there is none.
    const char* first = nullptr;
    for (const auto& [name, path] : outputs) {
        if (*path != StandardOutputName)
            continue;
        // With '--dump - --png -' the first pass sets first to --dump and the next one that
        // matches reports both names. With '--png - --cycle' first is still null, so --png is
        // reported together with --cycle. The names come in the order of the table above, not of
        // the command line.
        if (first != nullptr || options.ReportCycle) {
            error = std::string(first != nullptr ? first : name) + " and "
                + (first != nullptr ? name : "--cycle") + " cannot both write to standard output";
            return false;
        }
        first = name;
    }
    // There are Generations / Every frames, rounded down: 9 generations with --every 10 give none
    // and are refused, 10 give one. This has to wait until all options are read, because either
    // number may come last. With the default of 0 generations, --gif alone is refused too.
    if (!options.GifPath.empty() && options.Generations < options.Every) {
        error = "--gif needs at least one frame: --generations " + std::to_string(options.Generations)
            + " is less than --every " + std::to_string(options.Every);
        return false;
    }
    return true;
}

} // namespace

// Fills the marks in a copy of HelpText, replacing one occurrence of each. A mark that is not
// found makes text.replace throw std::out_of_range, so a mark taken out of the help has to leave
// this list as well. The path is only viewed, not copied, until it is put into the text.
std::string SimHelpText(const std::string& installedRuleFile)
{
    std::string text(HelpText);
    for (const auto& [mark, replacement] :
         { std::pair { InstalledRulesMark, std::string_view(installedRuleFile) },
           std::pair { std::string_view("@RULES_OPTION@"), SystemHelpOnRules() },
           std::pair { std::string_view("@OUTPUT_FILES@"), SystemHelpOnOutputs() } })
        text.replace(text.find(mark), mark.size(), replacement);
    return text;
}

// Applies the same rules and wording as --generations on the command line, for callers outside
// this file; count keeps its value when the text is refused.
bool ParseGenerationCount(const std::string& text, std::int64_t& count, std::string& error)
{
    return ParseCount("--generations", text, std::numeric_limits<std::int64_t>::max(), count, error);
}

// Values are written into options as they are read, so after a failure it may hold part of the
// command line and should not be used.
bool ParseSimOptions(std::span<const char* const> arguments, SimOptions& options, std::string& error)
{
    GetoptArguments argv(arguments);
    GivenOptions seen;
    opterr = 0; // the messages are ours
    optind = 0; // 0 rather than 1: glibc starts over completely, so that parsing can be repeated
    for (;;) {
        // The ':' as the list of short options says that there are none, and makes getopt_long
        // return ':' for a missing value instead of '?', which GetoptMistake relies on to tell the
        // two apart.
        const int code = getopt_long(argv.Count(), argv.Vector(), ":", LongOptions, nullptr);
        if (code == -1)
            break;
        if (code == ':' || code == '?') {
            error = GetoptMistake(code, argv);
            return false;
        }
        // Recorded under its code, so a shortened name such as '--gen' counts as --generations.
        seen.InOrder.push_back(code);
        // optarg points into the strings that argv owns; TakeOption copies the value, so nothing
        // in options depends on argv after the return.
        if (!TakeOption(code, optarg, options, seen, error))
            return false;
        // --help and --version end the parsing at once: what follows is not looked at and
        // CheckTogether does not run, so '--table --help' is accepted. A mistake before them is
        // still reported.
        if (code == HelpCode || code == VersionCode)
            return true;
    }
    // The tool takes no operands; "--" only ends the options.
    if (optind < argv.Count()) {
        // getopt_long has moved the operands behind the options by now, so optind is the index of
        // the first of them.
        error = "unexpected argument " + Quoted(argv.At(optind));
        return false;
    }
    return CheckTogether(options, seen, error);
}
