#include "SimOptions.h"

#include <getopt.h>
#include <limits>
#include <string_view>
#include <vector>

const char* const SimHelpText = R"(Usage: langton-sim [OPTION]...
Run Langton's loops without a window and write out a generation.

Starts exactly as the langton viewer does: reads the rule table, lays the seed
loop into the 321 by 201 cell grid and runs N loop iterations, each computing
one generation. It then writes that generation's grid as text, the picture the
viewer's window shows at that point as a PNG, or both. No display is needed.

Options:
  --rules FILE        read the rule table from FILE instead of langton.txt in
                      the working directory. Like the viewer, a file that cannot
                      be opened gives a table of zeros (everything dies at
                      once); a warning says so on standard error.
  --generations N     run N generations first (default 0, the seed itself).
                      N is a decimal whole number from 0 to 9223372036854775807.
  --dump FILE         write the grid after N generations to FILE ('-' for
                      standard output): 201 lines for y = 0 to 200, each
                      holding the 321 states of x = 0 to 320 as decimal
                      numbers separated by one space.
  --png FILE          write the 640 by 480 picture the window shows after N
                      generations to FILE ('-' for standard output) as an
                      8-bit RGB PNG. Every cell is a 2 by 2 box; rows 402 to
                      479 stay black, and for N = 0 nothing has been drawn yet,
                      so the picture is all black.
  --table             print the 221 rule table entries as loaded, one decimal
                      number per line, and exit without running or writing
                      anything else.
  --help              display this help and exit.
  --version           output version information and exit.

An option's value may also be given as --option=VALUE. When an option is
repeated, the last one counts. '--' ends the options; no other arguments are
taken.

Each output appears whole or not at all: it is written to a temporary file in
the same folder and renamed into place once complete. A file replaced this way
keeps its permissions, and its owner and group where the user may set them; a
file that the user could not write with the shell's '>' is refused. A link is
followed, and one that points at no file yet creates the file it points at. A
device or a pipe, such as /dev/null, is written in place, and /dev/stdout,
/dev/stderr and /dev/fd/N stand for the open descriptor itself: a file opened
with '>>' is appended to. The two outputs must not be the same file.

An output that cannot be written is reported before the run starts, and then
nothing is written. A signal that ends the run removes the temporary files; a
signal ignored when the run starts stays ignored. Progress is shown on
standard error while it is a terminal.

Exit status:
  0   success
  1   an output could not be written
  2   the command line is wrong, or both outputs name one file

Examples:
  langton-sim --generations 10000 --png colony.png
                      write the picture of generation 10000 to colony.png
  langton-sim --generations 300 --dump - | sed -n 100,119p
                      print the rows y = 99 to 118 of generation 300
  langton-sim --rules my-rules.txt --table
                      show how a hand-edited rule file is read
)";

namespace {

// getopt_long hands back these codes; above 255 so that none is taken for a short option's letter.
enum OptionCode : int {
    RulesCode = 256,
    GenerationsCode,
    DumpCode,
    PngCode,
    TableCode,
    HelpCode,
    VersionCode
};

constexpr option LongOptions[] = {
    { "rules", required_argument, nullptr, RulesCode },
    { "generations", required_argument, nullptr, GenerationsCode },
    { "dump", required_argument, nullptr, DumpCode },
    { "png", required_argument, nullptr, PngCode },
    { "table", no_argument, nullptr, TableCode },
    { "help", no_argument, nullptr, HelpCode },
    { "version", no_argument, nullptr, VersionCode },
    { nullptr, 0, nullptr, 0 },
};

std::string Quoted(std::string_view text)
{
    std::string quoted(1, '\'');
    quoted.append(text).push_back('\'');
    return quoted;
}

std::string OptionName(int code)
{
    for (const option& known : LongOptions)
        if (known.name != nullptr && known.val == code)
            return std::string("--") + known.name;
    return {};
}

} // namespace

bool ParseGenerationCount(const std::string& text, std::int64_t& count, std::string& error)
{
    if (!text.empty() && text[0] == '-') {
        error = "--generations must not be negative, got " + Quoted(text);
        return false;
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        error = "--generations needs a decimal whole number, got " + Quoted(text);
        return false;
    }
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const char digit : text) {
        const int digitValue = digit - '0';
        if (value > (largest - digitValue) / 10) {
            error
                = "--generations " + Quoted(text) + " is too large (at most " + std::to_string(largest) + ")";
            return false;
        }
        value = value * 10 + digitValue;
    }
    count = value;
    return true;
}

bool ParseSimOptions(std::span<const char* const> arguments, SimOptions& options, std::string& error)
{
    // getopt_long reorders the pointers it is given (options first), so it gets copies of its own.
    std::vector<std::string> copies { "langton-sim" };
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& copy : copies)
        argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    opterr = 0; // the messages are ours
    optind = 0; // 0 rather than 1: glibc starts over completely, so that parsing can be repeated
    for (;;) {
        const int code = getopt_long(argc, argv.data(), ":", LongOptions, nullptr);
        if (code == -1)
            break;
        if (code == ':') {
            error = "option " + Quoted(OptionName(optopt))
                + (optopt == GenerationsCode ? " needs a number" : " needs a file name");
            return false;
        }
        if (code == '?') {
            if (optopt >= RulesCode)
                error = "option " + Quoted(OptionName(optopt)) + " takes no value";
            else if (optopt != 0)
                error = "unknown option " + Quoted(std::string { '-', static_cast<char>(optopt) });
            else // an unknown (or ambiguous) long option; getopt_long has moved past it
                error = "unknown option " + Quoted(argv[static_cast<std::size_t>(optind - 1)]);
            return false;
        }

        const std::string value = optarg != nullptr ? optarg : "";
        const bool takesFile = code == RulesCode || code == DumpCode || code == PngCode;
        if (takesFile && value.empty()) {
            error = "option " + Quoted(OptionName(code)) + " needs a file name, got an empty one";
            return false;
        }
        switch (code) {
        case RulesCode:
            options.RulesPath = value;
            break;
        case GenerationsCode:
            if (!ParseGenerationCount(value, options.Generations, error))
                return false;
            break;
        case DumpCode:
            options.DumpPath = value;
            break;
        case PngCode:
            options.PngPath = value;
            break;
        case TableCode:
            options.PrintTable = true;
            break;
        case HelpCode:
            options.ShowHelp = true;
            return true;
        case VersionCode:
            options.ShowVersion = true;
            return true;
        default:
            break;
        }
    }
    // The tool takes no operands; "--" only ends the options.
    if (optind < argc) {
        error = "unexpected argument " + Quoted(argv[static_cast<std::size_t>(optind)]);
        return false;
    }
    if (options.DumpPath == StandardOutputName && options.PngPath == StandardOutputName) {
        error = "--dump and --png cannot both write to standard output";
        return false;
    }
    return true;
}
