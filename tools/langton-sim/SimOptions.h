// SimOptions.h: the command line of langton-sim.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "automaton/RuleTable.h"

// "-" as a file name stands for standard output.
inline constexpr const char* StandardOutputName = "-";

struct SimOptions {
    std::string RulesPath = RuleFileName;
    std::int64_t Generations = 0;
    std::string DumpPath; // empty: no dump
    std::string PngPath;  // empty: no picture
    bool PrintTable = false;
    bool ShowHelp = false;
    bool ShowVersion = false;
};

// Reads the arguments after the program name, with getopt_long's conventions (--option=VALUE, "--"
// ends the options). On a mistake returns false with a one-line reason in error. --help and --version
// end the reading, so what follows them is not looked at.
bool ParseSimOptions(std::span<const char* const> arguments, SimOptions& options, std::string& error);

// Digits only, no sign, at most INT64_MAX. On a mistake returns false with the reason in error.
bool ParseGenerationCount(const std::string& text, std::int64_t& count, std::string& error);

extern const char* const SimHelpText;
