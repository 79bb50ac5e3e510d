#include "SimOptions.h"

#include <limits>
#include <optional>
#include <string_view>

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
repeated, the last one counts.

Each output appears whole or not at all: it is written to a temporary file in
the same folder and renamed into place once complete (a device or a pipe, such
as /dev/null, is written in place, and a link is followed). An output that cannot be
created is reported before the run starts, and then nothing is written.
Progress is shown on standard error while it is a terminal.

Exit status:
  0   success
  1   an output could not be written
  2   the command line is wrong

Examples:
  langton-sim --generations 10000 --png colony.png
                      write the picture of generation 10000 to colony.png
  langton-sim --generations 300 --dump - | sed -n 100,119p
                      print the rows y = 99 to 118 of generation 300
  langton-sim --rules my-rules.txt --table
                      show how a hand-edited rule file is read
)";

namespace {

enum class ValueKind { None, File, Count };

struct KnownOption {
    std::string_view Name;
    ValueKind Kind;
};

constexpr KnownOption Options[] = {
    { "--rules", ValueKind::File },   { "--generations", ValueKind::Count }, { "--dump", ValueKind::File },
    { "--png", ValueKind::File },     { "--table", ValueKind::None },        { "--help", ValueKind::None },
    { "--version", ValueKind::None },
};

const KnownOption* FindOption(std::string_view name)
{
    for (const KnownOption& candidate : Options)
        if (candidate.Name == name)
            return &candidate;
    return nullptr;
}

std::string Quoted(std::string_view text)
{
    std::string quoted(1, '\'');
    quoted.append(text).push_back('\'');
    return quoted;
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
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const KnownOption* known = argument.starts_with("--") ? FindOption(name) : nullptr;
        if (known == nullptr) {
            error = argument.starts_with("-") ? "unknown option " + Quoted(argument)
                                              : "unexpected argument " + Quoted(argument);
            return false;
        }

        std::optional<std::string> value;
        if (equals != std::string_view::npos)
            value = std::string(argument.substr(equals + 1));
        if (known->Kind == ValueKind::None) {
            if (value) {
                error = "option " + Quoted(name) + " takes no value";
                return false;
            }
        } else if (!value) {
            if (i + 1 == arguments.size()) {
                error = "option " + Quoted(name)
                    + (known->Kind == ValueKind::File ? " needs a file name" : " needs a number");
                return false;
            }
            value = arguments[++i];
        }
        if (known->Kind == ValueKind::File && value->empty()) {
            error = "option " + Quoted(name) + " needs a file name, got an empty one";
            return false;
        }

        if (name == "--rules") {
            options.RulesPath = *value;
        } else if (name == "--generations") {
            if (!ParseGenerationCount(*value, options.Generations, error))
                return false;
        } else if (name == "--dump") {
            options.DumpPath = *value;
        } else if (name == "--png") {
            options.PngPath = *value;
        } else if (name == "--table") {
            options.PrintTable = true;
        } else if (name == "--help") {
            options.ShowHelp = true;
            return true;
        } else if (name == "--version") {
            options.ShowVersion = true;
            return true;
        }
    }
    if (options.DumpPath == StandardOutputName && options.PngPath == StandardOutputName) {
        error = "--dump and --png cannot both write to standard output";
        return false;
    }
    return true;
}
