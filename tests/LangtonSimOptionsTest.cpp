// langton-sim's options as a property over generated combinations: every pair of options with good and
// bad values, and every output pointed at every kind of place (the files the run reads, another output's
// file, /dev/full, a pipe nobody reads, a folder, a missing folder, a read-only file). Each run either
// exits 0 having written every output it was asked for, each as the tool writes it alone, or exits
// non-zero having changed nothing at all; and the files it reads are never changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "SimTool.h"
#include "TempFile.h"

namespace {

namespace fs = std::filesystem;

// What the tool should make of one value: take it, refuse it as it reads the command line, or refuse
// it when it comes to use the file it names.
enum class Verdict { Good, BadValue, BadFile };

struct OptionValue {
    std::string Option;
    std::optional<std::string> Text; // none for an option that takes no value
    Verdict Kind = Verdict::Good;
};

// Every option of the tool with the values the pairs are made of.
const std::vector<std::vector<OptionValue>>& OptionValues()
{
    static const std::vector<std::vector<OptionValue>> values = [] {
        const auto output = [](const std::string& option, const std::string& file) {
            return std::vector<OptionValue> { { option, file, Verdict::Good },
                                              { option, "-", Verdict::Good },
                                              { option, "dir", Verdict::BadFile } };
        };
        return std::vector<std::vector<OptionValue>> {
            { { "--rules", "rules.txt", Verdict::Good },
              { "--rules", "missing.txt", Verdict::BadFile },
              { "--rules", "dir", Verdict::BadFile } },
            { { "--generations", "3", Verdict::Good }, { "--generations", "-1", Verdict::BadValue } },
            output("--dump", "out.txt"),
            output("--png", "out.png"),
            output("--census", "out.tsv"),
            output("--gif", "out.gif"),
            { { "--cycle", std::nullopt, Verdict::Good } },
            { { "--every", "2", Verdict::Good }, { "--every", "0", Verdict::BadValue } },
            { { "--delay", "40", Verdict::Good }, { "--delay", "-1", Verdict::BadValue } },
            { { "--table", std::nullopt, Verdict::Good } },
            output("--rle", "out.rle"),
            { { "--start", "p.rle", Verdict::Good },
              { "--start", "missing.rle", Verdict::BadFile },
              { "--start", "bad.rle", Verdict::BadFile } },
            { { "--at", "100,100", Verdict::Good }, { "--at", "321,0", Verdict::BadValue } },
            { { "--help", std::nullopt, Verdict::Good } },
            { { "--version", std::nullopt, Verdict::Good } },
        };
    }();
    return values;
}

const std::set<std::string> FileOutputs = { "--dump", "--png", "--census", "--gif", "--rle" };
const std::set<std::string> TakesValue
    = { "--rules", "--generations", "--dump", "--png",   "--census", "--gif",
        "--every", "--delay",       "--rle",  "--start", "--at" };

enum class StandardOutput { Captured, Full, ClosedPipe };
enum class Expect { Success, Failure, Either };

struct Case {
    std::vector<std::string> Arguments;
    StandardOutput Out = StandardOutput::Captured;
    Expect Expected = Expect::Either;
};

std::string Describe(const Case& run)
{
    std::string text;
    for (const std::string& word : run.Arguments)
        text += (text.empty() ? "" : " ") + word;
    if (run.Out == StandardOutput::Full)
        text += " >/dev/full";
    if (run.Out == StandardOutput::ClosedPipe)
        text += " | (reader gone, SIGPIPE ignored)";
    return text;
}

// What a command line asks for, read as the tool reads it: the files it reads, the outputs and where
// each goes, and the options that shape the outputs. --help and --version end the reading and are then
// all that is asked for.
struct Request {
    std::string RulesFile = "langton.txt";
    std::string StartFile;
    std::optional<std::string> Information;                   // --help or --version
    std::vector<std::pair<std::string, std::string>> Outputs; // option, file ("-": standard output)
    std::vector<std::string> Settings;                        // --rules, --generations, --start, --at
    std::vector<std::string> AnimationSettings;               // --every, --delay
};

Request RequestOf(const std::vector<std::string>& arguments)
{
    Request request;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& option = arguments[at];
        const std::string value
            = TakesValue.contains(option) && at + 1 < arguments.size() ? arguments[++at] : "";
        if (option == "--help" || option == "--version") {
            request.Information = option;
            request.Outputs.clear();
            return request;
        }
        if (option == "--rules")
            request.RulesFile = value;
        if (option == "--start")
            request.StartFile = value;
        if (FileOutputs.contains(option))
            request.Outputs.emplace_back(option, value);
        if (option == "--cycle" || option == "--table")
            request.Outputs.emplace_back(option, "-");
        if (option == "--rules" || option == "--generations" || option == "--start" || option == "--at")
            request.Settings.insert(request.Settings.end(), { option, value });
        if (option == "--every" || option == "--delay")
            request.AnimationSettings.insert(request.AnimationSettings.end(), { option, value });
    }
    return request;
}

// The run that writes this one output alone, into ref.out or onto standard output.
std::vector<std::string> ReferenceArguments(const Request& request, const std::string& output)
{
    if (output == "--help" || output == "--version")
        return { output };
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < request.Settings.size(); at += 2)
        if (output != "--table" || request.Settings[at] == "--rules")
            arguments.insert(arguments.end(), { request.Settings[at], request.Settings[at + 1] });
    if (output == "--gif")
        arguments.insert(arguments.end(), request.AnimationSettings.begin(), request.AnimationSettings.end());
    arguments.push_back(output);
    if (FileOutputs.contains(output))
        arguments.push_back("ref.out");
    return arguments;
}

std::string Key(const std::vector<std::string>& arguments)
{
    std::string key;
    for (const std::string& word : arguments)
        key += word + '\n';
    return key;
}

// One entry of a folder as a later look must find it again: kind, mode, size, time and bytes. A
// folder's own time is left out: a temporary file made and removed again changes it.
struct Entry {
    char Type = '?';
    mode_t Mode = 0;
    off_t Size = 0;
    std::int64_t ModifiedNanoseconds = 0;
    std::string Bytes; // a file's content, a link's target
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

std::string ReadFileBytes(const std::string& path)
{
    std::string bytes;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return bytes;
    char chunk[65536];
    for (ssize_t length; (length = read(descriptor, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(length));
    close(descriptor);
    return bytes;
}

Snapshot Take(const fs::path& folder)
{
    Snapshot snapshot;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        struct stat status { };
        if (lstat(item.path().c_str(), &status) != 0)
            continue;
        Entry entry;
        entry.Mode = status.st_mode;
        if (S_ISDIR(status.st_mode)) {
            entry.Type = 'd';
        } else {
            entry.Type = S_ISREG(status.st_mode) ? 'f' : S_ISLNK(status.st_mode) ? 'l' : 'o';
            entry.Size = status.st_size;
            entry.ModifiedNanoseconds = status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec;
            if (entry.Type == 'f')
                entry.Bytes = ReadFileBytes(item.path());
            else if (entry.Type == 'l')
                entry.Bytes = fs::read_symlink(item.path()).string();
        }
        snapshot[item.path().lexically_relative(folder).string()] = entry;
    }
    return snapshot;
}

void WriteFileBytes(const fs::path& path, const std::string& bytes, mode_t mode = 0644)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(descriptor, 0) << path;
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
}

// The same folder for every run: the tables, the patterns, files to be replaced, a folder.
void LayFixture(const fs::path& folder, const std::string& rules)
{
    fs::create_directory(folder);
    WriteFileBytes(folder / "langton.txt", rules);
    WriteFileBytes(folder / "rules.txt", rules);
    WriteFileBytes(folder / "p.rle", "x = 4, y = 3\nBBB$BAB$B.CB!\n");
    WriteFileBytes(folder / "bad.rle", "x = 4\n");
    WriteFileBytes(folder / "old.txt", "old content\n");
    WriteFileBytes(folder / "ro.txt", "read-only content\n");
    ASSERT_EQ(chmod((folder / "ro.txt").c_str(), 0444), 0);
    fs::create_directory(folder / "dir");
}

struct Outcome {
    int Status = 0;
    bool TimedOut = false;
    std::string Out;
    std::string Err;
    Snapshot Before;
    Snapshot After;
};

// One run in a fixture of its own, with standard input on /dev/null and the signals at their defaults
// (SIGPIPE ignored where standard output is a pipe nobody reads, so that writing fails rather than kills).
Outcome RunOnce(const Case& run, const fs::path& scratch, std::size_t index, const std::string& rules)
{
    Outcome outcome;
    const fs::path folder = scratch / ("run" + std::to_string(index));
    const std::string outPath = folder.string() + ".out";
    const std::string errPath = folder.string() + ".err";
    LayFixture(folder, rules);
    outcome.Before = Take(folder);

    std::vector<std::string> words { LANGTON_SIM_PATH };
    words.insert(words.end(), run.Arguments.begin(), run.Arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int error = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int output = -1;
    if (run.Out == StandardOutput::Captured)
        output = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    else if (run.Out == StandardOutput::Full)
        output = open("/dev/full", O_WRONLY | O_CLOEXEC);
    else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            close(ends[0]);
            output = ends[1];
        }
    }
    const bool ignorePipe = run.Out == StandardOutput::ClosedPipe;
    const pid_t child = input >= 0 && error >= 0 && output >= 0 ? fork() : -1;
    if (child == 0) {
        // Only what is safe between fork and exec.
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(input, 0);
        dup2(output, 1);
        dup2(error, 2);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction action { };
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            action.sa_handler = signalNumber == SIGPIPE && ignorePipe ? SIG_IGN : SIG_DFL;
            sigaction(signalNumber, &action, nullptr);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (const int descriptor : { input, error, output })
        if (descriptor >= 0)
            close(descriptor);
    if (child < 0) {
        outcome.Status = -1;
        outcome.Err = std::string("could not start the tool: ") + std::strerror(errno);
        return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(child, &outcome.Status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            outcome.TimedOut = true;
            kill(child, SIGKILL);
            waitpid(child, &outcome.Status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    outcome.After = Take(folder);
    outcome.Out = ReadFileBytes(outPath);
    outcome.Err = ReadFileBytes(errPath);
    // Whatever the run left there, in a worker that must not throw.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::remove(outPath, ignored);
    fs::remove(errPath, ignored);
    return outcome;
}

// Runs every case, a few at a time: each run is a process of its own in a folder of its own.
std::vector<Outcome> RunAll(const std::vector<Case>& cases, const fs::path& scratch, const std::string& rules)
{
    std::vector<Outcome> outcomes(cases.size());
    std::atomic<std::size_t> next { 0 };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned worker = 0; worker < workers; ++worker)
        threads.emplace_back([&] {
            for (std::size_t index; (index = next++) < cases.size();)
                outcomes[index] = RunOnce(cases[index], scratch, index, rules);
        });
    for (std::thread& thread : threads)
        thread.join();
    return outcomes;
}

struct Reference {
    bool Written = false;
    std::string Bytes;
    std::string Err;
};
using References = std::map<std::string, Reference>;

std::string ReferenceKey(const Request& request, const std::string& output)
{
    return Key(ReferenceArguments(request, output));
}

// What is wrong with the outcome of one case, if anything: the property, and the expectation where the
// case has one.
std::vector<std::string> Problems(const Case& run, const Outcome& outcome, const References& references)
{
    std::vector<std::string> problems;
    if (outcome.TimedOut)
        return { "did not end within 60 s" };
    if (!WIFEXITED(outcome.Status))
        return { "ended by signal " + std::to_string(WTERMSIG(outcome.Status)) + ": " + outcome.Err };
    const int exitCode = WEXITSTATUS(outcome.Status);
    if (exitCode != 0) {
        if (run.Expected == Expect::Success)
            problems.push_back("refused (exit " + std::to_string(exitCode)
                               + ") what it must do: " + outcome.Err);
        if (LineCount(outcome.Err) != 1 || !outcome.Err.starts_with("langton-sim: "))
            problems.push_back("failed without saying why in one line: " + outcome.Err);
        for (const auto& [name, entry] : outcome.Before) {
            const auto after = outcome.After.find(name);
            if (after == outcome.After.end())
                problems.push_back("failed, yet removed " + name);
            else if (!(after->second == entry))
                problems.push_back("failed, yet changed " + name);
        }
        for (const auto& [name, entry] : outcome.After)
            if (!outcome.Before.contains(name))
                problems.push_back("failed, yet left " + name + " behind");
        return problems;
    }

    if (run.Expected == Expect::Failure)
        problems.push_back("did what it must refuse (exit 0)");
    if (!outcome.Err.empty())
        problems.push_back("succeeded, yet said: " + outcome.Err);
    const Request request = RequestOf(run.Arguments);
    // Each place written to, and what each output asked to go there holds when the tool writes it alone.
    std::map<std::string, std::vector<std::pair<std::string, const Reference*>>> wanted;
    const auto want = [&](const std::string& output, const std::string& place) {
        const auto found = references.find(ReferenceKey(request, output));
        wanted[place].emplace_back(output, found == references.end() ? nullptr : &found->second);
    };
    if (request.Information)
        want(*request.Information, "-");
    for (const auto& [output, place] : request.Outputs)
        want(output, place);

    for (const auto& [place, outputs] : wanted) {
        const bool standardOutput = place == "-";
        if (outputs.size() > 1) {
            problems.push_back("wrote " + outputs[0].first + " and " + outputs[1].first + " both to "
                               + place);
            continue;
        }
        const auto& [output, reference] = outputs.front();
        if (reference == nullptr || !reference->Written) {
            problems.push_back(output + " alone is not written, yet succeeded here"
                               + (reference != nullptr ? ": " + reference->Err : std::string()));
            continue;
        }
        if (standardOutput && run.Out != StandardOutput::Captured) {
            problems.push_back("exit 0, yet " + output + " cannot have reached standard output");
            continue;
        }
        std::string written;
        if (standardOutput) {
            written = outcome.Out;
        } else {
            const auto after = outcome.After.find(place);
            if (after == outcome.After.end() || after->second.Type != 'f') {
                problems.push_back("exit 0, yet " + output + " wrote no file " + place);
                continue;
            }
            written = after->second.Bytes;
        }
        if (written != reference->Bytes)
            problems.push_back(output + " to " + place + " differs from " + output + " alone ("
                               + std::to_string(written.size()) + " bytes against "
                               + std::to_string(reference->Bytes.size()) + ")");
    }
    if (!wanted.contains("-") && !outcome.Out.empty())
        problems.push_back("wrote to standard output, which no output names");

    // The files it reads stay as they were; --rle alone may take the --start pattern's place.
    for (const auto& [name, entry] : outcome.Before) {
        const bool rulesFile = name == request.RulesFile;
        const auto target = wanted.find(name);
        const bool replacedPattern
            = name == request.StartFile && target != wanted.end() && target->second.front().first == "--rle";
        if (target != wanted.end() && !replacedPattern && (rulesFile || name == request.StartFile))
            problems.push_back("exit 0 with " + target->second.front().first + " written over the "
                               + (rulesFile ? "rule file " : "--start pattern ") + name);
        if (target != wanted.end())
            continue;
        const auto after = outcome.After.find(name);
        if (after == outcome.After.end() || !(after->second == entry))
            problems.push_back("changed " + name + ", which no output names");
    }
    for (const auto& [name, entry] : outcome.After)
        if (!outcome.Before.contains(name) && !wanted.contains(name))
            problems.push_back("left " + name + " behind");
    return problems;
}

// For a pair of good values, whether the tool must take them together. Each rule is one the tool
// promises: --at goes with --start, --every and --delay with --gif, an animation needs a frame, --table
// takes nothing but --rules, and standard output takes one output.
Expect PairExpectation(const std::vector<OptionValue>& pair)
{
    std::set<std::string> given;
    int onStandardOutput = 0;
    for (const OptionValue& value : pair) {
        given.insert(value.Option);
        onStandardOutput += value.Text == "-" || value.Option == "--cycle" || value.Option == "--table";
    }
    // Asked for help, the tool reads no further; what it read before must be well formed.
    for (const OptionValue& value : pair) {
        if (value.Option == "--help" || value.Option == "--version")
            return Expect::Success;
        if (value.Kind == Verdict::BadValue)
            return Expect::Failure;
    }
    for (const OptionValue& value : pair)
        if (value.Kind != Verdict::Good)
            return Expect::Failure;
    const bool refused = (given.contains("--at") && !given.contains("--start"))
        || ((given.contains("--every") || given.contains("--delay")) && !given.contains("--gif"))
        || (given.contains("--gif") && !given.contains("--generations"))
        || (given.contains("--table") && given.size() > 1 && !given.contains("--rules"))
        || onStandardOutput > 1;
    return refused ? Expect::Failure : Expect::Success;
}

std::vector<std::string> WordsOf(const std::vector<OptionValue>& values)
{
    std::vector<std::string> words;
    for (const OptionValue& value : values) {
        words.push_back(value.Option);
        if (value.Text)
            words.push_back(*value.Text);
    }
    return words;
}

// Every unordered pair of values of two options, in the order of the tool's list; with --help or
// --version in both orders, since what comes before them is read and what follows is not.
std::vector<Case> PairCases()
{
    std::vector<Case> cases;
    const auto& options = OptionValues();
    for (std::size_t first = 0; first < options.size(); ++first)
        for (std::size_t second = first + 1; second < options.size(); ++second)
            for (const OptionValue& one : options[first])
                for (const OptionValue& other : options[second]) {
                    const std::vector<OptionValue> pair { one, other };
                    cases.push_back({ WordsOf(pair), StandardOutput::Captured, PairExpectation(pair) });
                    const bool information = one.Option == "--help" || one.Option == "--version"
                        || other.Option == "--help" || other.Option == "--version";
                    if (information) {
                        const std::vector<OptionValue> reversed { other, one };
                        cases.push_back(
                            { WordsOf(reversed), StandardOutput::Captured, PairExpectation(reversed) });
                    }
                }
    return cases;
}

// Every output pointed at every kind of place, beside a second output that is fine (which a failure must
// keep from appearing too), after two generations so that the animation has frames.
std::vector<Case> PlaceCases()
{
    const std::vector<std::pair<std::string, std::string>> outputs = { { "--dump", "side.txt" },
                                                                       { "--png", "side.png" },
                                                                       { "--census", "side.tsv" },
                                                                       { "--gif", "side.gif" },
                                                                       { "--rle", "side.rle" } };
    std::vector<Case> cases;
    for (std::size_t at = 0; at < outputs.size(); ++at) {
        const std::string& option = outputs[at].first;
        const auto& [sideOption, sideFile] = outputs[(at + 1) % outputs.size()];
        const std::vector<std::string> base { "--generations", "2", sideOption, sideFile };
        const auto with = [&](std::vector<std::string> extra, const std::string& place) {
            std::vector<std::string> words = base;
            words.insert(words.end(), extra.begin(), extra.end());
            words.insert(words.end(), { option, place });
            return words;
        };
        const struct {
            std::vector<std::string> Extra;
            std::string Place;
            StandardOutput Out;
            Expect Expected;
        } places[] = {
            { {}, "new.out", StandardOutput::Captured, Expect::Success },
            { {}, "old.txt", StandardOutput::Captured, Expect::Success },
            { {}, "-", StandardOutput::Captured, Expect::Success },
            { {}, "ro.txt", StandardOutput::Captured, Expect::Either },       // root may write it
            { {}, "langton.txt", StandardOutput::Captured, Expect::Failure }, // the rule file read by default
            { { "--rules", "rules.txt" }, "rules.txt", StandardOutput::Captured, Expect::Failure },
            { { "--start", "p.rle" },
              "p.rle",
              StandardOutput::Captured,
              option == "--rle" ? Expect::Success : Expect::Failure },
            { {}, sideFile, StandardOutput::Captured, Expect::Failure }, // another output's file
            { {}, "/dev/full", StandardOutput::Captured, Expect::Failure },
            { {}, "-", StandardOutput::Full, Expect::Failure },
            { {}, "-", StandardOutput::ClosedPipe, Expect::Failure },
            { {}, "dir", StandardOutput::Captured, Expect::Failure },
            { {}, "missing/out", StandardOutput::Captured, Expect::Failure },
        };
        for (const auto& place : places)
            cases.push_back({ with(place.Extra, place.Place), place.Out, place.Expected });
    }
    // What only goes to standard output, with a file beside it where the option allows one.
    const std::vector<std::vector<std::string>> informational
        = { { "--generations", "2", "--dump", "side.txt", "--cycle" },
            { "--rules", "rules.txt", "--table" },
            { "--dump", "side.txt", "--help" },
            { "--version" } };
    for (const auto& words : informational)
        for (const StandardOutput out :
             { StandardOutput::Captured, StandardOutput::Full, StandardOutput::ClosedPipe })
            cases.push_back(
                { words, out, out == StandardOutput::Captured ? Expect::Success : Expect::Failure });
    return cases;
}

std::set<std::string> HelpOptions()
{
    TempDirectory directory;
    std::istringstream lines(RunSim(directory, "--help").Out);
    std::set<std::string> options;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  --"))
            options.insert(line.substr(2, line.find_first_of(" =", 2) - 2));
    return options;
}

TEST(LangtonSimOptions, EveryCombinationDoesAllItWasAskedOrNothing)
{
    // The pairs are made of every option the tool lists.
    std::set<std::string> paired;
    for (const auto& values : OptionValues())
        paired.insert(values.front().Option);
    ASSERT_EQ(paired, HelpOptions());

    std::vector<Case> cases = PairCases();
    const std::vector<Case> places = PlaceCases();
    cases.insert(cases.end(), places.begin(), places.end());

    // Each output that a case may write, as the tool writes it alone.
    std::vector<std::vector<std::string>> referenceRuns;
    std::set<std::string> seen;
    for (const Case& run : cases) {
        const Request request = RequestOf(run.Arguments);
        std::vector<std::string> outputs;
        if (request.Information)
            outputs.push_back(*request.Information);
        for (const auto& [output, place] : request.Outputs)
            outputs.push_back(output);
        for (const std::string& output : outputs)
            if (seen.insert(ReferenceKey(request, output)).second)
                referenceRuns.push_back(ReferenceArguments(request, output));
    }
    std::vector<Case> referenceCases;
    for (const auto& arguments : referenceRuns)
        referenceCases.push_back({ arguments, StandardOutput::Captured, Expect::Either });

    TempDirectory scratch;
    const std::string rules = ReadWhole(LangtonsRuleFile);
    const std::vector<Outcome> referenceOutcomes = RunAll(referenceCases, scratch.Path(), rules);
    References references;
    for (std::size_t at = 0; at < referenceCases.size(); ++at) {
        const Outcome& outcome = referenceOutcomes[at];
        Reference& reference = references[Key(referenceCases[at].Arguments)];
        reference.Written
            = !outcome.TimedOut && WIFEXITED(outcome.Status) && WEXITSTATUS(outcome.Status) == 0;
        const auto file = outcome.After.find("ref.out");
        reference.Bytes = file != outcome.After.end() ? file->second.Bytes : outcome.Out;
        reference.Err = outcome.Err;
    }

    const std::vector<Outcome> outcomes = RunAll(cases, scratch.Path(), rules);
    int failed = 0;
    for (std::size_t at = 0; at < cases.size(); ++at) {
        const std::vector<std::string> problems = Problems(cases[at], outcomes[at], references);
        if (problems.empty())
            continue;
        ++failed;
        std::string text;
        for (const std::string& problem : problems)
            text += "\n  " + problem;
        ADD_FAILURE() << Describe(cases[at]) << text;
    }
    EXPECT_EQ(failed, 0) << "of " << cases.size() << " combinations (and " << referenceCases.size()
                         << " runs of single outputs)";
}

} // namespace
