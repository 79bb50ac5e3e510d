// SimOptions.h: the command line of langton-sim.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "RlePattern.h"
#include "automaton/RuleTable.h"

// "-" as a file name stands for standard output.
inline constexpr const char* StandardOutputName = "-";

// GIF counts frame delays in hundredths of a second, in 16 bits.
inline constexpr std::int64_t LongestDelayMilliseconds = 655350;
// One frame of a 60 Hz display, 16.7 ms, to the nearest hundredth: 2.
inline constexpr int DefaultDelayCentiseconds = (1000 + 60 * 5) / (60 * 10);

struct SimOptions {
    std::string RulesPath = RuleFileName;
    bool RulesGiven = false; // --rules: that file and no other, even when it cannot be read
    std::int64_t Generations = 0;
    std::string DumpPath;            // empty: no dump
    std::string PngPath;             // empty: no picture
    std::string CensusPath;          // empty: no census
    std::string GifPath;             // empty: no animation
    std::string RlePath;             // empty: no pattern written
    std::string StartPath;           // empty: the seed is generation 0
    std::optional<GridCell> StartAt; // where the upper left cell of the start pattern goes; none: centred
    bool ReportCycle = false;
    std::int64_t Every = 1;
    int DelayCentiseconds = DefaultDelayCentiseconds;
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

// The --help text; installedRuleFile is the table read when there is no langton.txt to read.
std::string SimHelpText(const std::string& installedRuleFile);
