// Runs the built langton-sim as a user would and checks its outputs against the library's own grids
// and back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <png.h>
#include <pwd.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ProgramLoop.h"
#include "SanitizedBuild.h"
#include "SimTool.h"
#include "TempFile.h"
#include "automaton/CellGrid.h"
#include "automaton/FastForward.h"
#include "automaton/RuleTable.h"
#include "automaton/TransitionStep.h"
#include "display/RenderPass.h"
#include "display/ScreenSurface.h"

namespace {

// The loop, quicker: FastForward is held to the loop in its own tests, so here it only saves time. The
// last iteration is still the loop's own, which draws the picture.
void SkipTo(ProgramLoop& loop, const RuleTable& rules, std::int64_t generations)
{
    if (generations - 1 > loop.Done) {
        FastForward(*loop.Current, rules, generations - 1 - loop.Done);
        loop.Done = generations - 1;
    }
    loop.RunTo(rules, generations);
}

std::string DumpOfGeneration(std::int64_t generations)
{
    ProgramLoop loop;
    PlaceSeed(*loop.Current);
    loop.RunTo(RulesFrom(LangtonsRuleFile), generations);
    return ExpectedDump(*loop.Current);
}

TEST(LangtonSim, DumpAndPictureMatchTheProgramsLoop)
{
    TempDirectory directory;
    const RuleTable rules = RulesFrom(LangtonsRuleFile);
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    // 4,700 runs past the point where the colony starts to repeat.
    for (const std::int64_t generations : { 0, 1, 2, 150, 4700 }) {
        if (SanitizedBuild && generations > 150)
            break;
        SCOPED_TRACE("generation " + std::to_string(generations));
        if (generations > 150)
            SkipTo(reference, rules, generations);
        else
            reference.RunTo(rules, generations);
        const RunResult run
            = RunSim(directory,
                     "--rules '" + LangtonsRuleFile + "' --generations " + std::to_string(generations)
                         + " --dump grid.txt --png picture.png");
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), ExpectedDump(*reference.Current));
        ExpectPictureOf(ReadWhole(directory.Path() / "picture.png"), reference.Surface);
    }
    // Nothing but the two outputs is left behind.
    EXPECT_EQ(Listing(directory.Path()), (std::set<std::string> { "grid.txt", "picture.png" }));
}

TEST(LangtonSim, WritesToStandardOutputAndReadsLangtonTxtByDefault)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    reference.RunTo(RulesFrom(LangtonsRuleFile), 33);

    const RunResult dump = RunSim(directory, "--generations=33 --dump -");
    ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
    EXPECT_EQ(dump.Out, ExpectedDump(*reference.Current));

    const RunResult picture = RunSim(directory, "--generations 33 --png - --");
    ASSERT_EQ(picture.ExitCode, 0) << picture.Err;
    ExpectPictureOf(picture.Out, reference.Surface);
}

TEST(LangtonSim, DrawsStatesOfAnOddTableAsTheProgramDoes)
{
    // New states 8, 9 and a table where an empty neighbourhood comes alive.
    TempDirectory directory;
    const std::string rules = directory.Write("odd.txt", "000009\n000018\n100000\n900005\n50000\n");
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    reference.RunTo(RulesFrom(rules), 4);
    const RunResult run
        = RunSim(directory, "--rules odd.txt --generations 4 --dump grid.txt --png picture.png");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), ExpectedDump(*reference.Current));
    ExpectPictureOf(ReadWhole(directory.Path() / "picture.png"), reference.Surface);
}

TEST(LangtonSim, RuleFilesThatCannotBeReadEndTheRun)
{
    // Named with --rules, a missing langton.txt is not looked for anywhere else; a folder opens but
    // cannot be read. Either way nothing runs and nothing is written.
    TempDirectory directory;
    std::filesystem::create_directory(directory.Path() / "folder.txt");
    const struct {
        const char* Arguments;
        int Reason;
    } cases[] = {
        { "--rules langton.txt --generations 1 --dump out.txt", ENOENT },
        { "--rules no-such-file.txt --table", ENOENT },
        { "--rules folder.txt --generations 1 --png out.png", EISDIR },
        { "--rules no-such-folder/langton.txt --cycle", ENOENT },
    };
    for (const auto& [arguments, reason] : cases) {
        SCOPED_TRACE(arguments);
        const RunResult run = RunSim(directory, arguments);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_NE(run.Err.find(std::strerror(reason)), std::string::npos) << run.Err;
        EXPECT_EQ(Listing(directory.Path()), (std::set<std::string> { "folder.txt" }));
    }
}

TEST(LangtonSim, ReadsRuleFilesFromPipesAsStreams)
{
    // A pipe as /dev/stdin, a named pipe, and a pipe by its /dev/fd name, as <(...) gives one, read as the
    // same bytes in a regular file do; of an endless stream only the 219 lines are read.
    TempDirectory directory;
    using namespace std::string_literals;
    const std::string awkward = "\xEF\xBB\xBF" "000012\r\n  +30\r\r\n12abc\r$1F\n%101\n\n-75\n7\0" "8\n"s
        + ReadWhole(LangtonsRuleFile);
    directory.Write("awkward.txt", awkward);
    const auto tableOf = [](const std::string& path) {
        std::string text;
        for (const RuleEntry entry : RulesFrom(path).Entries)
            text += std::to_string(entry) + "\n";
        return text;
    };
    const std::string expected = tableOf((directory.Path() / "awkward.txt").string());
    ASSERT_EQ(RunSim(directory, "--rules awkward.txt --table").Out, expected);

    const std::string tool = "'" LANGTON_SIM_PATH "'";
    const std::string command = "cd '" + directory.Path().string() + "' && cat awkward.txt | " + tool
        + " --rules /dev/stdin --table >piped.out 2>piped.err && yes 000012 | " + tool
        + " --rules /dev/fd/0 --table >endless.out && mkfifo rules.pipe && (cat awkward.txt >rules.pipe &) && "
        + tool + " --rules rules.pipe --table >fifo.out";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadWhole(directory.Path() / "piped.err");
    EXPECT_EQ(ReadWhole(directory.Path() / "piped.out"), expected);
    EXPECT_EQ(ReadWhole(directory.Path() / "piped.err"), "");
    EXPECT_EQ(ReadWhole(directory.Path() / "fifo.out"), expected);
    std::string twelves;
    for (int entry = 0; entry < RuleCount; ++entry)
        twelves += "12\n";
    EXPECT_EQ(ReadWhole(directory.Path() / "endless.out"), twelves + "0\n0\n");

    // And the run from a pipe is that of the file.
    const std::string run = "cd '" + directory.Path().string() + "' && cat '" + LangtonsRuleFile + "' | '"
        LANGTON_SIM_PATH "' --rules /dev/stdin --generations 300 --dump grid.txt";
    ASSERT_EQ(std::system(run.c_str()), 0);
    EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), DumpOfGeneration(300));
}

TEST(LangtonSim, TablePrintsTheEntriesAsLoaded)
{
    TempDirectory directory;
    // Mixed line ends, a byte order mark, signs, hex and binary, trailing text, a NUL byte, an entry that
    // wraps modulo 2^32, and more lines than the table takes.
    using namespace std::string_literals;
    std::string bytes = "\xEF\xBB\xBF"
                        "000012\r\n  +000030\r\r\n12abc\r$1F\n%101\n\n-75\n4294967307\n7\0"
                        "8\n"s;
    for (int line = 0; line < 300; ++line)
        bytes += std::to_string(100000 + line) + (line % 2 ? "\r\n" : "\n");
    const std::string rules = directory.Write("awkward.txt", bytes);

    const RunResult run = RunSim(directory, "--rules awkward.txt --table");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");

    RuleTable loaded;
    LoadRuleTable(loaded, rules.c_str());
    std::string expected;
    for (const RuleEntry entry : loaded.Entries)
        expected += std::to_string(entry) + "\n";
    EXPECT_EQ(run.Out, expected);

    std::istringstream lines(run.Out);
    std::vector<std::string> first(13);
    for (std::string& line : first)
        std::getline(lines, line);
    EXPECT_EQ(first,
              (std::vector<std::string> { "0", "30", "0", "12", "31", "5", "0", "-75", "11", "7", "8",
                                          "100000", "100001" }));
    EXPECT_EQ(LineCount(run.Out), RuleTableSize);
}

TEST(LangtonSim, RejectsBadCommandLinesWithOneLine)
{
    const char* const cases[] = {
        "--bogus",
        "-g 5",
        "stray",
        "--generations",
        "--generations abc",
        "--generations ''",
        "--generations -1",
        "--generations +5",
        "--generations 1e3",
        "--generations 12x",
        "--generations 9223372036854775808",
        "--generations 99999999999999999999999",
        "--table=yes",
        "--dump",
        "--png ''",
        "--rules=",
        "--dump - --png -",
        "-- --png picture.png",
        "-- stray",
        "--census ''",
        "--gif=",
        "--cycle=yes",
        "--census - --cycle",
        "--png - --cycle",
        "--generations 1 --census - --gif -",
        "--gif a.gif --generations 5 --every",
        "--gif a.gif --generations 5 --delay",
        "--rle",
        "--rle ''",
        "--rle - --dump -",
        "--rle - --cycle",
        "--start",
        "--start=",
        "--at 1,2",
        "--start p.rle --at",
        "--start p.rle --at 1",
        "--start p.rle --at 1,",
        "--start p.rle --at ,2",
        "--start p.rle --at -1,2",
        "--start p.rle --at 1,2,3",
        "--start p.rle --at 321,0",
        "--start p.rle --at 0,201",
        "--start p.rle --at 99999999999999999999,0",
        "--table", // which would write nothing else
        "--generations 5 --table --rules langton.txt",
    };
    TempDirectory directory;
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        const RunResult run = RunSim(directory, "--dump out.txt " + std::string(arguments));
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_TRUE(Listing(directory.Path()).empty());
    }
    // Bad values for the animation, each named in the message.
    const struct {
        const char* Arguments;
        const char* Named;
    } badValues[] = {
        { "--every 0", "--every" },
        { "--every -3", "--every" },
        { "--every 9223372036854775808", "--every" },
        { "--every 2x", "--every" },
        { "--delay -1", "--delay" },
        { "--delay 1.5", "--delay" },
        { "--delay 655351", "--delay" },
        { "--every 6", "--gif" }, // 5 generations hold no frame every 6
        { "--generations 0 --every 1", "--gif" },
    };
    for (const auto& [arguments, named] : badValues) {
        SCOPED_TRACE(arguments);
        const RunResult run
            = RunSim(directory, "--dump out.txt --gif a.gif --generations 5 " + std::string(arguments));
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_NE(run.Err.find(named), std::string::npos) << run.Err;
        EXPECT_TRUE(Listing(directory.Path()).empty());
    }
    // --every and --delay without --gif would be silently without effect.
    for (const char* arguments : { "--generations 5 --every 2 --census -", "--delay 40 --png -" }) {
        SCOPED_TRACE(arguments);
        const RunResult run = RunSim(directory, arguments);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_NE(run.Err.find("--gif"), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "");
    }

    // The largest count is accepted (and quick: the empty table settles at once).
    directory.Write("empty.txt", "");
    const RunResult largest
        = RunSim(directory, "--rules empty.txt --generations 9223372036854775807 --dump -");
    EXPECT_EQ(largest.ExitCode, 0) << largest.Err;
    EXPECT_EQ(largest.Out, ExpectedDump(CellGrid {}));
}

TEST(LangtonSim, UnwritableOutputsLeaveNothingBehind)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    directory.Write("plain-file", "x");
    directory.Write("kept.txt", "old content");
    std::filesystem::create_directory(directory.Path() / "taken.png");
    std::filesystem::create_symlink("loop.txt", directory.Path() / "loop.txt");
    const std::set<std::string> before = Listing(directory.Path());

    std::string deepPath;
    while (deepPath.size() <= PATH_MAX)
        deepPath += "d/";
    const std::string cases[] = {
        "--png missing-folder/picture.png",
        "--dump plain-file/grid.txt",
        "--png taken.png",
        "--png taken.png/",
        "--dump new-folder/",
        "--generations 20 --dump kept.txt --png missing-folder/picture.png",
        "--generations 20 --dump grid.txt --png taken.png",
        "--generations 20 --dump kept.txt --png loop.txt",
        "--dump " + std::string(256, 'n'),
        "--dump " + deepPath + "grid.txt",
        "--generations 20 --census kept.txt --gif missing-folder/colony.gif",
        "--generations 20 --gif kept.txt --census taken.png",
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        const RunResult run = RunSim(directory, arguments);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_EQ(Listing(directory.Path()), before);
        EXPECT_EQ(ReadWhole(directory.Path() / "kept.txt"), "old content");
    }

    const RunResult full = RunSim(directory, "--generations 5 --dump -", ">/dev/full");
    EXPECT_EQ(full.ExitCode, 1);
    EXPECT_EQ(LineCount(full.Err), 1) << full.Err;
    const RunResult fullPicture = RunSim(directory, "--png - --dump grid.txt", ">/dev/full");
    EXPECT_EQ(fullPicture.ExitCode, 1);
    EXPECT_EQ(Listing(directory.Path()), before);
    // The census and the animation are written as the run goes; a write that fails still stops the
    // other outputs from appearing.
    for (const char* arguments :
         { "--generations 3000 --census - --gif colony.gif --every 100",
           "--generations 3 --gif - --census census.tsv", "--generations 3 --cycle --dump grid.txt" }) {
        SCOPED_TRACE(arguments);
        const RunResult failed = RunSim(directory, arguments, ">/dev/full");
        EXPECT_EQ(failed.ExitCode, 1);
        EXPECT_EQ(LineCount(failed.Err), 1) << failed.Err;
        EXPECT_NE(failed.Err.find(std::strerror(ENOSPC)), std::string::npos) << failed.Err;
        EXPECT_EQ(Listing(directory.Path()), before);
    }
}

TEST(LangtonSim, WritesThroughLinksAndIntoPipesWithoutReplacingThem)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    directory.Write("real.txt", "old content");
    std::filesystem::create_symlink("real.txt", directory.Path() / "link.txt");
    const auto pipe = directory.Path() / "grid.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    // The reader opens the pipe and waits for the tool, as a shell pipeline would.
    std::string throughPipe;
    std::thread reader([&] { throughPipe = ReadWhole(pipe); });
    const RunResult run = RunSim(directory, "--generations 3 --dump grid.pipe");
    reader.join();
    const RunResult linked = RunSim(directory, "--generations 3 --dump link.txt");
    const RunResult direct = RunSim(directory, "--generations 3 --dump -");

    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(linked.ExitCode, 0) << linked.Err;
    EXPECT_EQ(LineCount(direct.Out), GridHeight);
    EXPECT_EQ(throughPipe, direct.Out);
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(pipe)));
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(directory.Path() / "link.txt")));
    EXPECT_EQ(ReadWhole(directory.Path() / "real.txt"), direct.Out);
}

TEST(LangtonSim, HelpAndVersion)
{
    TempDirectory directory;
    const RunResult help = RunSim(directory, "--help --bogus");
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.rfind("Usage: langton-sim", 0), 0u) << help.Out;
    for (const char* option : { "--rules", "--generations", "--dump", "--png", "--census", "--cycle", "--gif",
                                "--every", "--delay", "--table", "--rle", "--start", "--at", "--help",
                                "--version" })
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.Err, "");
    // It names the installed table, says what the 221 entries are, and shows each kind of output.
    EXPECT_NE(help.Out.find(LANGTON_SIM_DATA_DIR "/langton.txt"), std::string::npos);
    EXPECT_NE(help.Out.find("221 entries"), std::string::npos);
    EXPECT_NE(help.Out.find("first 219"), std::string::npos);
    EXPECT_NE(help.Out.find("always 0"), std::string::npos);
    std::istringstream lines(help.Out);
    std::set<std::string> examplesOf;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line.starts_with("  langton-sim "))
            for (const char* option :
                 { "--png", "--dump", "--table", "--census", "--cycle", "--gif", "--rle", "--start" })
                if (line.find(option) != std::string::npos)
                    examplesOf.insert(option);
    }
    EXPECT_EQ(examplesOf.size(), 8u);

    const RunResult version = RunSim(directory, "--version");
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out.rfind("langton-sim ", 0), 0u) << version.Out;
    EXPECT_EQ(LineCount(version.Out), 1);

    // The help is longer than the standard output's buffer: a write that fails on the way fails too.
    for (const char* arguments : { "--help", "--version" }) {
        SCOPED_TRACE(arguments);
        const RunResult full = RunSim(directory, arguments, ">/dev/full");
        EXPECT_EQ(full.ExitCode, 1);
        EXPECT_NE(full.Err.find(std::strerror(ENOSPC)), std::string::npos) << full.Err;
    }
}

// The conditions a child is started in, beyond its arguments: what nohup or trap '' leave ignored, a
// file size limit, another user, a standard output of the test's choosing.
struct ChildConditions {
    std::vector<int> Ignored;
    rlim_t FileSizeLimit = RLIM_INFINITY;
    const passwd* User = nullptr;
    int StandardOutput = -1; // /dev/null when -1
    std::string Program = LANGTON_SIM_PATH;
};

// The tool as a process of its own, started in the test's directory with standard input on /dev/null
// and standard error in a file; for the cases that need its pid or a start the shell cannot give.
class SimProcess {
public:
    SimProcess(const TempDirectory& directory, const std::vector<std::string>& arguments,
               const ChildConditions& conditions = {})
        : errPath_(directory.Path().string() + ".err")
    {
        std::vector<std::string> words { conditions.Program };
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string folder = directory.Path().string();
        const int errorFile = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int nullFile = open("/dev/null", O_RDWR | O_CLOEXEC);

        pid_ = fork();
        if (pid_ == 0) {
            // Only what is safe between fork and exec from here on.
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            dup2(nullFile, 0);
            dup2(conditions.StandardOutput >= 0 ? conditions.StandardOutput : nullFile, 1);
            dup2(errorFile, 2);
            // Whatever the test runner left blocked or ignored is not what a case is about.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
                std::signal(signalNumber, SIG_DFL);
            for (const int signalNumber : conditions.Ignored)
                std::signal(signalNumber, SIG_IGN);
            const rlimit noCore { 0, 0 };
            setrlimit(RLIMIT_CORE, &noCore);
            const rlimit fileSize { conditions.FileSizeLimit, conditions.FileSizeLimit };
            if (conditions.FileSizeLimit != RLIM_INFINITY)
                setrlimit(RLIMIT_FSIZE, &fileSize);
            if (conditions.User != nullptr
                && (setgroups(0, nullptr) != 0 || setgid(conditions.User->pw_gid) != 0
                    || setuid(conditions.User->pw_uid) != 0))
                _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(errorFile);
        close(nullFile);
    }
    ~SimProcess()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove(errPath_);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // The wait status; a process still running after the limit is killed, which no case expects.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ended_ = true;
        return status;
    }

    std::string Err() const { return ReadWhole(errPath_); }

private:
    std::string errPath_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
int SignalOf(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

// Waits until a name starting with the prefix shows up in the folder: the tool's temporary file.
bool AppearsIn(const std::filesystem::path& folder, const std::string& prefix)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(prefix))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// What a reader of the pipe gets until the process ends, with the process's wait status. A reader
// does not wait for a writer that never comes: one open and close as a writer ends its wait.
std::string ReadPipeUntilEnd(const std::filesystem::path& pipe, SimProcess& process, int& status)
{
    std::string bytes;
    std::atomic<bool> read { false };
    std::thread reader([&] {
        bytes = ReadWhole(pipe);
        read = true;
    });
    status = process.Wait();
    while (!read) {
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    return bytes;
}

TEST(LangtonSim, ClosedStandardDescriptorsNeverTakeAnOutput)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    reference.RunTo(RulesFrom(LangtonsRuleFile), 5);

    // With all three closed, the first file opened would otherwise be standard input and the second
    // standard output, where the dump goes for "-".
    const RunResult run
        = RunSim(directory, "--generations 5 --dump grid.txt --png picture.png", "<&- >&- 2>&-");
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), ExpectedDump(*reference.Current));
    ExpectPictureOf(ReadWhole(directory.Path() / "picture.png"), reference.Surface);
    std::filesystem::remove(directory.Path() / "grid.txt");
    std::filesystem::remove(directory.Path() / "picture.png");

    // Standard output closed, or a descriptor named that is not open for writing: exit 1, nothing
    // written. Standard input is /dev/null, open for reading only.
    const std::set<std::string> before = Listing(directory.Path());
    const struct {
        const char* Arguments;
        const char* Redirect;
    } refused[] = {
        { "--dump - --png picture.png", ">&-" },
        { "--dump grid.txt --png /dev/stdout", ">&-" },
        { "--table", ">&-" },
        { "--help", ">&-" },
        { "--dump /dev/stdin --png picture.png", "" },
        { "--dump /dev/fd/0", "" },
        { "--dump /dev/fd/9", "" },
        { "--dump /proc/self/fd/99999999999", "" },
    };
    for (const auto& [arguments, redirect] : refused) {
        SCOPED_TRACE(arguments + std::string(" ") + redirect);
        const RunResult failed = RunSim(directory, arguments, redirect);
        EXPECT_EQ(failed.ExitCode, 1);
        EXPECT_EQ(LineCount(failed.Err), 1) << failed.Err;
        EXPECT_NE(failed.Err.find(std::strerror(EBADF)), std::string::npos) << failed.Err;
        EXPECT_EQ(Listing(directory.Path()), before);
    }
}

TEST(LangtonSim, DescriptorNamesWriteToTheOpenStream)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    std::filesystem::create_symlink("/dev/stdout", directory.Path() / "stdout-link");
    const std::string dump = DumpOfGeneration(3);
    ProgramLoop reference;
    PlaceSeed(*reference.Current);
    reference.RunTo(RulesFrom(LangtonsRuleFile), 3);

    // Opened with >>, the log keeps what it held: the output goes to the descriptor, not over the file.
    const struct {
        const char* Arguments;
        const char* Redirect;
    } cases[] = {
        { "--dump /dev/stdout", ">>log.txt" },
        { "--dump /dev/fd/1", ">>log.txt" },
        { "--dump /proc/self/fd/1", ">>log.txt" },
        { "--dump stdout-link", ">>log.txt" },
        { "--dump /dev/stderr", ">/dev/null 2>>log.txt" },
        { "--dump /dev/fd/3", ">/dev/null 3>>log.txt" },
        { "--png /dev/stdout", ">>log.txt" },
    };
    for (const auto& [arguments, redirect] : cases) {
        SCOPED_TRACE(arguments + std::string(" ") + redirect);
        const std::string earlier = "earlier line\n";
        const std::string log = directory.Write("log.txt", earlier);
        struct stat original { };
        ASSERT_EQ(stat(log.c_str(), &original), 0);
        const RunResult run = RunSim(directory, "--generations 3 " + std::string(arguments), redirect);
        EXPECT_EQ(run.ExitCode, 0);
        const std::string written = ReadWhole(log);
        ASSERT_EQ(written.substr(0, earlier.size()), earlier);
        if (std::string_view(arguments).starts_with("--png"))
            ExpectPictureOf(written.substr(earlier.size()), reference.Surface);
        else
            EXPECT_EQ(written.substr(earlier.size()), dump);
        struct stat after { };
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, original.st_ino);
        EXPECT_EQ(Listing(directory.Path()),
                  (std::set<std::string> { "langton.txt", "log.txt", "stdout-link" }));
    }

    // Into a pipe by its /dev/fd name, the same as by "-".
    const RunResult piped = RunSim(directory, "--generations 3 --dump /dev/fd/1", "| cat >piped.txt");
    EXPECT_EQ(piped.ExitCode, 0);
    EXPECT_EQ(ReadWhole(directory.Path() / "piped.txt"), dump);
}

TEST(LangtonSim, DanglingLinksCreateTheFileTheyName)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    std::filesystem::create_directory(directory.Path() / "sub");
    const std::string dump = DumpOfGeneration(3);
    const struct {
        std::string Link;
        std::string PointsTo;
        std::string Created; // empty: refused
    } cases[] = {
        { "plain-link", "made.txt", "made.txt" },
        { "sub/up-link", "../up.txt", "up.txt" }, // relative to the link's own folder
        { "absolute-link", (directory.Path() / "sub/absolute.txt").string(), "sub/absolute.txt" },
        { "chain-link", "sub/up-link2", "chained.txt" },
        { "sub/up-link2", "../chained.txt", "" }, // made by the row above
        { "lost-link", "missing-folder/lost.txt", "" },
    };
    for (const auto& row : cases)
        std::filesystem::create_symlink(row.PointsTo, directory.Path() / row.Link);
    for (const auto& row : cases) {
        if (row.Created.empty() && row.Link != "lost-link")
            continue;
        SCOPED_TRACE(row.Link);
        std::set<std::string> expected = Listing(directory.Path());
        if (!row.Created.empty())
            expected.insert(row.Created);
        const RunResult run = RunSim(directory, "--generations 3 --dump " + row.Link);
        EXPECT_EQ(run.ExitCode, row.Created.empty() ? 1 : 0);
        EXPECT_EQ(LineCount(run.Err), row.Created.empty() ? 1 : 0) << run.Err;
        EXPECT_EQ(Listing(directory.Path()), expected);
        EXPECT_EQ(std::filesystem::read_symlink(directory.Path() / row.Link), row.PointsTo);
        if (!row.Created.empty()) {
            EXPECT_EQ(ReadWhole(directory.Path() / row.Created), dump);
        }
    }
}

TEST(LangtonSim, ReplacedFilesKeepTheirModeAndOwner)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    const std::string dump = DumpOfGeneration(2);
    // Root may give the file back to its owner; anyone else keeps their own files' owner anyway.
    const bool asRoot = geteuid() == 0;
    const mode_t modes[] = { 0600, 0640, 0604, 0664, 0705, 02750 };
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        const std::string file = directory.Write("kept.txt", "old content");
        if (asRoot) { // first: a change of owner clears the set-group-id bit
            ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
        struct stat before { };
        ASSERT_EQ(stat(file.c_str(), &before), 0);

        const RunResult run = RunSim(directory, "--generations 2 --dump kept.txt");
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(ReadWhole(file), dump);
        struct stat after { };
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        std::filesystem::remove(file);
    }

    // A new file gets what the umask leaves of 0666, as with the shell's >.
    const mode_t mask = umask(0);
    umask(mask);
    ASSERT_EQ(RunSim(directory, "--dump new.txt").ExitCode, 0);
    EXPECT_EQ(std::filesystem::status(directory.Path() / "new.txt").permissions(),
              static_cast<std::filesystem::perms>(0666 & ~mask));

    // The replacement is a new file: another hard link keeps the old content.
    directory.Write("linked.txt", "old content");
    std::filesystem::create_hard_link(directory.Path() / "linked.txt", directory.Path() / "other-name.txt");
    ASSERT_EQ(RunSim(directory, "--generations 2 --dump linked.txt").ExitCode, 0);
    EXPECT_EQ(ReadWhole(directory.Path() / "linked.txt"), dump);
    EXPECT_EQ(ReadWhole(directory.Path() / "other-name.txt"), "old content");
}

// Root may write any file, so as root the tool runs as nobody: from a copy, since the build may lie where
// nobody can reach it (/root, say), in a working folder anyone may write. False when there is no nobody.
bool RunAsNobodyWhenRoot(ChildConditions& conditions, const TempDirectory& directory,
                         const TempDirectory& toolFolder)
{
    if (geteuid() != 0)
        return true;
    conditions.User = getpwnam("nobody");
    if (conditions.User == nullptr)
        return false;
    std::filesystem::permissions(directory.Path(), std::filesystem::perms::all);
    conditions.Program = (toolFolder.Path() / "langton-sim").string();
    std::filesystem::copy_file(LANGTON_SIM_PATH, conditions.Program);
    EXPECT_EQ(chmod(conditions.Program.c_str(), 0755), 0);
    EXPECT_EQ(chmod(toolFolder.Path().c_str(), 0755), 0);
    return true;
}

TEST(LangtonSim, RefusesToReplaceAFileTheUserCouldNotWrite)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    ChildConditions conditions;
    TempDirectory toolFolder;
    if (!RunAsNobodyWhenRoot(conditions, directory, toolFolder))
        GTEST_SKIP() << "no user 'nobody' to run as";
    const std::string locked = directory.Write("locked.txt", "old content");
    ASSERT_EQ(chmod(locked.c_str(), geteuid() == 0 ? 0644 : 0444), 0);
    const std::string open = directory.Write("open.txt", "old content");
    ASSERT_EQ(chmod(open.c_str(), 0666), 0);
    const std::set<std::string> before = Listing(directory.Path());

    for (const auto& arguments :
         { std::vector<std::string> { "--dump", "locked.txt" },
           std::vector<std::string> { "--dump", "open.txt", "--png", "locked.txt" } }) {
        SCOPED_TRACE(arguments.back());
        SimProcess refused(directory, arguments, conditions);
        EXPECT_EQ(ExitCodeOf(refused.Wait()), 1);
        EXPECT_NE(refused.Err().find(std::strerror(EACCES)), std::string::npos) << refused.Err();
        EXPECT_EQ(LineCount(refused.Err()), 1);
        EXPECT_EQ(ReadWhole(locked), "old content");
        EXPECT_EQ(ReadWhole(open), "old content");
        EXPECT_EQ(Listing(directory.Path()), before);
    }

    // A file open to the user in a folder closed to them: the temporary file cannot be made beside it,
    // and the message says so, naming the folder, and how to write the file in place instead.
    std::filesystem::create_directory(directory.Path() / "closed");
    const std::string inClosed = directory.Write("closed/open.txt", "old content");
    ASSERT_EQ(chmod(inClosed.c_str(), 0666), 0);
    ASSERT_EQ(chmod((directory.Path() / "closed").c_str(), 0555), 0);
    for (const char* output : { "closed/open.txt", "closed/new.txt" }) {
        SCOPED_TRACE(output);
        SimProcess closed(directory, { "--dump", output }, conditions);
        EXPECT_EQ(ExitCodeOf(closed.Wait()), 1);
        EXPECT_EQ(LineCount(closed.Err()), 1) << closed.Err();
        EXPECT_NE(closed.Err().find("folder 'closed'"), std::string::npos) << closed.Err();
        EXPECT_NE(closed.Err().find(std::strerror(EACCES)), std::string::npos) << closed.Err();
        EXPECT_EQ(ReadWhole(inClosed), "old content");
        EXPECT_EQ(Listing(directory.Path() / "closed"), (std::set<std::string> { "open.txt" }));
    }
    ASSERT_EQ(chmod((directory.Path() / "closed").c_str(), 0755), 0);

    // The same user may replace a file that is open to them.
    SimProcess allowed(directory, { "--dump", "open.txt" }, conditions);
    EXPECT_EQ(ExitCodeOf(allowed.Wait()), 0) << allowed.Err();
    EXPECT_EQ(ReadWhole(open), DumpOfGeneration(0));
    EXPECT_EQ(std::filesystem::status(open).permissions(), static_cast<std::filesystem::perms>(0666));
}

TEST(LangtonSim, RefusesAnotherUsersFileInAStickyFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user, as this case needs";
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    ChildConditions conditions;
    TempDirectory toolFolder;
    if (!RunAsNobodyWhenRoot(conditions, directory, toolFolder))
        GTEST_SKIP() << "no user 'nobody' to run as";
    // In a sticky folder, such as /tmp, a file that is open to the user but belongs to someone else
    // cannot be renamed over: refused before the run, not at the rename after it.
    std::filesystem::create_directory(directory.Path() / "sticky");
    ASSERT_EQ(chmod((directory.Path() / "sticky").c_str(), 01777), 0);
    const std::string theirs = directory.Write("sticky/theirs.txt", "old content");
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    ASSERT_EQ(chown(theirs.c_str(), 4321, 4321), 0);
    // Were it found out at the rename, the picture would have gone into the pipe by then.
    const auto pipe = directory.Path() / "picture.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(chmod(pipe.c_str(), 0666), 0);
    SimProcess sticky(directory, { "--dump", "sticky/theirs.txt", "--png", "picture.pipe" }, conditions);
    int status = 0;
    EXPECT_EQ(ReadPipeUntilEnd(pipe, sticky, status), "");
    EXPECT_EQ(ExitCodeOf(status), 1);
    EXPECT_NE(sticky.Err().find(std::strerror(EPERM)), std::string::npos) << sticky.Err();
    // The message names what is in the way: the sticky folder, not the file.
    EXPECT_NE(sticky.Err().find("sticky folder 'sticky'"), std::string::npos) << sticky.Err();
    EXPECT_EQ(ReadWhole(theirs), "old content");
    EXPECT_EQ(Listing(directory.Path() / "sticky"), (std::set<std::string> { "theirs.txt" }));
}

TEST(LangtonSim, RefusesTwoOutputsInOneFile)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    directory.Write("same.txt", "old content");
    std::filesystem::create_directory(directory.Path() / "sub");
    std::filesystem::create_hard_link(directory.Path() / "same.txt", directory.Path() / "hard.txt");
    std::filesystem::create_symlink("same.txt", directory.Path() / "soft.txt");
    std::filesystem::create_symlink("sub", directory.Path() / "sub-link");
    std::filesystem::create_symlink("sub/made.txt", directory.Path() / "dangling.txt");
    const std::set<std::string> before = Listing(directory.Path());

    const struct {
        const char* Arguments;
        const char* Redirect;
    } cases[] = {
        { "--dump same.txt --png same.txt", "" },
        { "--dump same.txt --png ./same.txt", "" },
        { "--dump same.txt --png sub/../same.txt", "" },
        { "--dump same.txt --png hard.txt", "" },
        { "--dump soft.txt --png same.txt", "" },
        { "--dump new.txt --png ./new.txt", "" }, // not there yet
        { "--dump sub/new.txt --png sub-link/new.txt", "" },
        { "--dump dangling.txt --png sub/made.txt", "" }, // where the link points
        { "--dump /dev/stdout --png -", "" },             // the same stream twice
        { "--dump - --png /proc/self/fd/1", "" },
        { "--dump /dev/stderr --png /dev/fd/3", ">/dev/null 3>&2" }, // two descriptors, one file
        { "--dump /dev/stdout --png same.txt", ">>same.txt" },
        { "--census same.txt --gif hard.txt", "" },
        { "--census soft.txt --dump same.txt", "" },
        { "--census /dev/stdout --cycle", "" }, // its line goes to standard output
        { "--gif /proc/self/fd/1 --cycle", "" },
    };
    for (const auto& [arguments, redirect] : cases) {
        SCOPED_TRACE(arguments);
        const RunResult run = RunSim(directory, "--generations 3 " + std::string(arguments), redirect);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(Listing(directory.Path()), before);
        EXPECT_EQ(ReadWhole(directory.Path() / "same.txt"), "old content");
    }
    // Throwing both away loses nothing.
    const RunResult discarded = RunSim(directory, "--generations 3 --dump /dev/null --png /dev/null", "");
    EXPECT_EQ(discarded.ExitCode, 0) << discarded.Err;
    EXPECT_EQ(discarded.Err, "");
}

TEST(LangtonSim, RefusesOutputsOverTheFilesItReads)
{
    TempDirectory directory;
    const std::string rules = ReadWhole(LangtonsRuleFile);
    directory.Write("langton.txt", rules);
    directory.Write("other.txt", rules);
    const std::string pattern = "x = 3, y = 2\nABC$.B!\n";
    directory.Write("p.rle", pattern);
    std::filesystem::create_hard_link(directory.Path() / "other.txt", directory.Path() / "hard.txt");
    std::filesystem::create_symlink("langton.txt", directory.Path() / "soft.txt");
    const std::set<std::string> before = Listing(directory.Path());

    // The rule file, by any name, and the --start pattern but for --rle: the same file by device and
    // inode, or the same name where there is no file yet.
    const struct {
        const char* Arguments;
        const char* Redirect;
        const char* Named;
    } cases[] = {
        { "--dump langton.txt", "", "it is the rule file" }, // read without --rules
        { "--rules other.txt --png hard.txt", "", "the rule file 'other.txt'" },
        { "--census soft.txt", "", "the rule file 'langton.txt'" },
        { "--rules soft.txt --generations 1 --gif ./langton.txt", "", "the rule file 'soft.txt'" },
        { "--table", ">>langton.txt", "the rule file 'langton.txt'" },
        { "--generations 1 --cycle", ">>other.txt --rules hard.txt", "the rule file 'hard.txt'" },
        { "--rules /dev/stdin --dump other.txt", "<other.txt >/dev/null", "the rule file '/dev/stdin'" },
        { "--rules new.txt --rle new.txt", "", "it is the rule file" }, // not there yet
        { "--start p.rle --dump p.rle", "", "it is the --start pattern" },
        { "--start - --census p.rle", "<p.rle >/dev/null", "the --start pattern read from standard input" },
    };
    for (const auto& [arguments, redirect, named] : cases) {
        SCOPED_TRACE(arguments + std::string(" ") + redirect);
        const RunResult run = RunSim(directory, arguments, redirect);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(LineCount(run.Err), 1) << run.Err;
        EXPECT_NE(run.Err.find(named), std::string::npos) << run.Err;
        EXPECT_EQ(Listing(directory.Path()), before);
        EXPECT_EQ(ReadWhole(directory.Path() / "langton.txt"), rules);
        EXPECT_EQ(ReadWhole(directory.Path() / "other.txt"), rules);
        EXPECT_EQ(ReadWhole(directory.Path() / "p.rle"), pattern);
    }

    // --rle advances the pattern in place: read whole first, then replaced by its later generation.
    const RunResult onward = RunSim(directory, "--start p.rle --generations 2 --rle -");
    ASSERT_EQ(onward.ExitCode, 0) << onward.Err;
    const RunResult inPlace = RunSim(directory, "--start p.rle --generations 2 --rle p.rle");
    EXPECT_EQ(inPlace.ExitCode, 0) << inPlace.Err;
    EXPECT_EQ(ReadWhole(directory.Path() / "p.rle"), onward.Out);
}

TEST(LangtonSim, BadNamesAreReportedBeforeAnythingIsOpenedOrRun)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    std::filesystem::create_symlink("loop-a", directory.Path() / "loop-b");
    std::filesystem::create_symlink("loop-b", directory.Path() / "loop-a");
    // A pipe nobody reads: opening it would wait for ever, so the bad name must be caught first.
    const auto pipe = directory.Path() / "grid.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::set<std::string> before = Listing(directory.Path());

    const std::string longName(256, 'n');
    const std::string badNames[] = { "loop-a", longName, "loop-a/grid.txt", longName + "/grid.txt" };
    for (const std::string& bad : badNames) {
        SCOPED_TRACE(bad);
        SimProcess run(directory, { "--generations", "4700", "--dump", "grid.pipe", "--png", bad });
        EXPECT_EQ(ExitCodeOf(run.Wait(std::chrono::seconds(20))), 1);
        EXPECT_EQ(LineCount(run.Err()), 1) << run.Err();
        EXPECT_EQ(Listing(directory.Path()), before);
    }

    // A name that fits is taken, even where the temporary file's name would be too long in full.
    const std::string fits(250, 'f');
    const RunResult run = RunSim(directory, "--generations 2 --dump " + fits);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(ReadWhole(directory.Path() / fits), DumpOfGeneration(2));
}

TEST(LangtonSim, TerminatingSignalsRemoveTheTemporaryFileAndEndTheRun)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    const auto pipe = directory.Path() / "picture.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::set<std::string> before = Listing(directory.Path());

    // The dump's temporary file is made, then the tool waits for a reader of the pipe.
    for (const int signalNumber : { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                    SIGPROF, SIGXCPU, SIGPIPE, SIGABRT, SIGPWR, SIGRTMIN, SIGRTMAX }) {
        SCOPED_TRACE(strsignal(signalNumber));
        SimProcess run(directory, { "--dump", "grid.txt", "--png", "picture.pipe" });
        ASSERT_TRUE(AppearsIn(directory.Path(), ".grid.txt."));
        ASSERT_EQ(kill(run.Pid(), signalNumber), 0);
        EXPECT_EQ(SignalOf(run.Wait()), signalNumber);
        EXPECT_EQ(Listing(directory.Path()), before);
    }

    // Every output but the last has its temporary file by then.
    SimProcess run(directory,
                   { "--generations", "1", "--dump", "grid.txt", "--png", "picture.png", "--census",
                     "census.tsv", "--gif", "picture.pipe" });
    ASSERT_TRUE(AppearsIn(directory.Path(), ".census.tsv."));
    ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
    EXPECT_EQ(SignalOf(run.Wait()), SIGTERM);
    EXPECT_EQ(Listing(directory.Path()), before);
}

TEST(LangtonSim, SignalsIgnoredAtStartStayIgnored)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    const auto pipe = directory.Path() / "picture.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    // As under nohup: the signals arrive while the tool waits for the pipe's reader, and it carries on.
    ChildConditions nohup;
    nohup.Ignored = { SIGHUP, SIGINT, SIGQUIT, SIGTERM };
    SimProcess run(directory, { "--dump", "grid.txt", "--png", "picture.pipe" }, nohup);
    ASSERT_TRUE(AppearsIn(directory.Path(), ".grid.txt."));
    for (const int signalNumber : nohup.Ignored)
        ASSERT_EQ(kill(run.Pid(), signalNumber), 0);
    int status = 0;
    const std::string picture = ReadPipeUntilEnd(pipe, run, status);
    EXPECT_EQ(ExitCodeOf(status), 0) << run.Err();
    EXPECT_EQ(ReadWhole(directory.Path() / "grid.txt"), DumpOfGeneration(0));
    EXPECT_TRUE(DecodePng(picture).Ok);
    std::filesystem::remove(directory.Path() / "grid.txt");

    // Writing into a pipe nobody reads: with SIGPIPE ignored (trap '' PIPE) that is a write error,
    // exit 1; otherwise SIGPIPE ends the tool. Either way the picture file is not made.
    for (const bool ignored : { true, false }) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        close(ends[0]);
        ChildConditions conditions;
        conditions.StandardOutput = ends[1];
        if (ignored)
            conditions.Ignored = { SIGPIPE };
        SimProcess broken(directory, { "--dump", "-", "--png", "picture.png" }, conditions);
        close(ends[1]);
        const int brokenStatus = broken.Wait();
        if (ignored) {
            EXPECT_EQ(ExitCodeOf(brokenStatus), 1);
            EXPECT_NE(broken.Err().find(std::strerror(EPIPE)), std::string::npos) << broken.Err();
        } else {
            EXPECT_EQ(SignalOf(brokenStatus), SIGPIPE);
        }
        EXPECT_EQ(Listing(directory.Path()), (std::set<std::string> { "langton.txt", "picture.pipe" }));
    }
}

TEST(LangtonSim, WritesPastTheFileSizeLimitAreReported)
{
    TempDirectory directory;
    directory.Write("langton.txt", ReadWhole(LangtonsRuleFile));
    directory.Write("kept.txt", "old content");
    const std::set<std::string> before = Listing(directory.Path());
    // The dump is 129 kB and the picture of generation 150 over 1 kB.
    const struct {
        const char* Output;
        rlim_t Limit;
    } cases[] = { { "--dump", 16 * 1024 }, { "--png", 512 } };
    for (const auto& [output, limit] : cases) {
        SCOPED_TRACE(output);
        ChildConditions conditions;
        conditions.FileSizeLimit = limit;
        SimProcess run(directory, { "--generations", "150", output, "kept.txt" }, conditions);
        EXPECT_EQ(ExitCodeOf(run.Wait()), 1);
        EXPECT_EQ(LineCount(run.Err()), 1) << run.Err();
        EXPECT_EQ(Listing(directory.Path()), before);
        EXPECT_EQ(ReadWhole(directory.Path() / "kept.txt"), "old content");
    }
}

} // namespace
