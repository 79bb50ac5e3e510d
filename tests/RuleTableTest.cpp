/*
 * Checks the line reader and the rule table loader against real files. Each case writes exact
 * bytes into a temporary directory, then reads or loads them by path and compares the lines or
 * table entries with expected values. ReadLines and LoadFrom wrap the calls for one file, so most
 * tests need only a path. A load that must fail is compared with a newly constructed RuleTable,
 * which stands for the empty table. Where file modes matter but the current user is above them,
 * LoadAs does the load in a forked child that has changed its user, and the table comes back over
 * a pipe.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "TempFile.h"
#include "automaton/ReadFile.h"
#include "automaton/RuleTable.h"

namespace {

// Asks for exactly count lines, however many the file has. ReadLine gives no sign of the end of
// the file, only empty lines from there on, so the caller picks a count that reaches past the end
// when it wants to check that.
std::vector<std::string> ReadLines(const std::string& path, int count)
{
    ReadFile file;
    OpenFileForReading(file, path.c_str());
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(ReadLine(file));
    CloseReadFile(file);
    return lines;
}

RuleTable LoadFrom(const std::string& path)
{
    RuleTable table;
    LoadRuleTable(table, path.c_str());
    return table;
}

struct LineCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Lines; // then empty lines for ever
};

TEST(ReadLine, SplitsAtEveryKindOfLineEnd)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, since a plain literal would convert to std::string
    // only up to the first one. The literals are also split on purpose: in one piece, \0 followed
    // by 34 would be the single octal escape \034, and \xBF followed by 12 would run on as one hex
    // escape.
    const LineCase cases[] = {
        { "LF", "12\n34\n56\n", { "12", "34", "56" } },
        { "CRLF", "12\r\n34\r\n56\r\n", { "12", "34", "56" } },
        { "lone CR", "12\r34\r56\r", { "12", "34", "56" } },
        { "CR CR LF is two ends", "12\r\r\n34", { "12", "", "34" } },
        { "LF CR is two ends", "12\n\r34", { "12", "", "34" } },
        { "NUL ends a line",
          "12\0"s
          "34\0"s,
          { "12", "34" } },
        { "CR then NUL",
          "12\r\0"s
          "34",
          { "12", "", "34" } },
        { "no final line end", "12\n34", { "12", "34" } },
        { "empty middle line", "12\n\n34\n", { "12", "", "34" } },
        { "bytes kept as they are",
          "\xEF\xBB\xBF"
          "12\n\xff\x80 x\n",
          { "\xEF\xBB\xBF"
            "12",
            "\xff\x80 x" } },
        { "empty file", "", {} },
    };
    for (const auto& item : cases) {
        TempDirectory directory;
        const auto path = directory.Write("lines.txt", item.Bytes);
        // Three lines more than expected are read, so each case also checks that the reader keeps
        // giving empty lines after the end.
        const auto lines = ReadLines(path, static_cast<int>(item.Lines.size()) + 3);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], i < item.Lines.size() ? item.Lines[i] : "")
                << item.Name << ", line " << i + 1;
    }
}

TEST(ReadLine, LineEndsAcrossTheReadBufferBoundary)
{
    // A CR LF pair split between two reads is still one line end.
    constexpr std::size_t chunk = ReadChunkSize;
    // With chunk - 1 sevens the CR is the last byte of the first chunk and the LF the first byte
    // of the second. The threes then start at offset chunk + 3 and end at 2 * chunk + 2, so that
    // line crosses the next boundary and has to be joined from two reads.
    std::string bytes(chunk - 1, '7');
    bytes += "\r\n5\r";
    bytes += std::string(chunk, '3');
    TempDirectory directory;
    const auto lines = ReadLines(directory.Write("split.txt", bytes), 4);
    EXPECT_EQ(lines[0], std::string(chunk - 1, '7'));
    EXPECT_EQ(lines[1], "5");
    EXPECT_EQ(lines[2], std::string(chunk, '3'));
    EXPECT_EQ(lines[3], "");
}

TEST(ReadLine, WithoutAnOpenFileGivesEmptyLines)
{
    ReadFile file;
    // After a failed open the same object must still take reads and repeated closes.
    EXPECT_EQ(OpenFileForReading(file, "/nonexistent/langton.txt"), 0);
    EXPECT_EQ(ReadLine(file), "");
    EXPECT_EQ(ReadLine(file), "");
    CloseReadFile(file);
    CloseReadFile(file);
}

TEST(LoadRuleTable, ReadsLangtonsTable)
{
    const RuleTable table = LoadFrom(std::string(LANGTON_DATA_DIR) + "/langton.txt");
    // The 219 lines fill entries 0 to 218. The table is longer than that, and the entries after
    // the last rule must stay zero.
    EXPECT_EQ(table.Entries[0], 0);
    EXPECT_EQ(table.Entries[1], 12);
    EXPECT_EQ(table.Entries[2], 20);
    EXPECT_EQ(table.Entries[218], 702720);
    EXPECT_EQ(table.Entries[219], 0);
    EXPECT_EQ(table.Entries[220], 0);
    int nonZero = 0;
    for (int i = 0; i < RuleCount; ++i)
        nonZero += table.Entries[static_cast<std::size_t>(i)] != 0;
    EXPECT_EQ(nonZero, 218); // only 000000 is zero
}

TEST(LoadRuleTable, LineEndStylesLoadTheSameTable)
{
    std::string lf;
    for (int i = 0; i < RuleCount; ++i)
        lf += std::to_string(i * 10 + i % 8) + "\n";
    std::string crlf, cr;
    for (const char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    TempDirectory directory;
    const RuleTable fromLf = LoadFrom(directory.Write("lf.txt", lf));
    EXPECT_EQ(fromLf.Entries[5], 55);
    EXPECT_EQ(fromLf.Entries[218], 2182);
    // If CR LF counted as two line ends, every second entry would be 0 and the later rules would
    // be pushed out of the table.
    EXPECT_EQ(LoadFrom(directory.Write("crlf.txt", crlf)).Entries, fromLf.Entries);
    EXPECT_EQ(LoadFrom(directory.Write("cr.txt", cr)).Entries, fromLf.Entries);
}

TEST(LoadRuleTable, AwkwardLines)
{
    TempDirectory directory;
    const RuleTable table
        = LoadFrom(directory.Write("awkward.txt",
                                   "\xEF\xBB\xBF"
                                   "000012\n  +000030\n12abc\n$1F\n%101\n\n-15\n99999999999"));
    // The byte order mark is not skipped, so the first line does not begin with a number and gives
    // 0, not 12. Blanks, a plus sign and leading zeros are accepted, and trailing text is dropped.
    // $ introduces hexadecimal (1F is 31) and % binary (101 is 5). An empty line still uses up an
    // entry. The last number keeps its low 32 bits: 99999999999 - 23 * 4294967296 = 1215752191.
    const RuleEntry expected[]
        = { 0, 30, 12, 31, 5, 0, -15, static_cast<RuleEntry>(99999999999LL & 0xFFFFFFFF) };
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(table.Entries[i], expected[i]) << "line " << i + 1;
    for (std::size_t i = std::size(expected); i < RuleTableSize; ++i)
        ASSERT_EQ(table.Entries[i], 0) << "entry " << i;
}

TEST(LoadRuleTable, TakesExactlyTheFirst219Lines)
{
    TempDirectory directory;
    std::string longFile, shortFile;
    for (int i = 1; i <= 300; ++i)
        longFile += std::to_string(i) + "\n";
    for (int i = 1; i <= 10; ++i)
        shortFile += std::to_string(i) + "\n";

    // Line i + 1 lands in entry i, so entry 218 holds 219. The remaining 81 lines must not spill
    // into the entries behind the rules.
    const RuleTable fromLong = LoadFrom(directory.Write("long.txt", longFile));
    for (int i = 0; i < RuleCount; ++i)
        ASSERT_EQ(fromLong.Entries[static_cast<std::size_t>(i)], i + 1);
    EXPECT_EQ(fromLong.Entries[219], 0);
    EXPECT_EQ(fromLong.Entries[220], 0);

    const RuleTable fromShort = LoadFrom(directory.Write("short.txt", shortFile));
    for (int i = 0; i < RuleTableSize; ++i)
        ASSERT_EQ(fromShort.Entries[static_cast<std::size_t>(i)], i < 10 ? i + 1 : 0);
}

TEST(LoadRuleTable, MissingFifoOrDirectoryGivesTheEmptyTable)
{
    TempDirectory directory;
    // On POSIX systems a directory can be opened for reading and only the read itself fails, so
    // this is a different case from the missing path.
    std::filesystem::create_directory(directory.Path() / "langton.txt");
    EXPECT_EQ(LoadFrom((directory.Path() / "langton.txt").string()).Entries, RuleTable {}.Entries);
    EXPECT_EQ(LoadFrom((directory.Path() / "missing.txt").string()).Entries, RuleTable {}.Entries);
#if !defined(_WIN32)
    // A FIFO with no writer would block a reader for ever.
    const auto fifo = (directory.Path() / "fifo.txt").string();
    // The owner may read the FIFO, so its mode is not what leaves the table empty. A loader that
    // waited for a writer would hang here, not fail.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadFrom(fifo).Entries, RuleTable {}.Entries);
#endif // Windows has no FIFOs
}

#if !defined(_WIN32)
#if !defined(__EMSCRIPTEN__)
// The table the loader leaves for the file when a child running as the user loads it; nullopt when the child
// could not become that user or failed.
std::optional<RuleTable> LoadAs(const passwd& user, const std::string& path)
{
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // The groups have to change before the user: once setuid has given up root, the process
        // may no longer change them.
        if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)
            _exit(2);
        RuleTable table;
        LoadRuleTable(table, path.c_str());
        const auto* bytes = reinterpret_cast<const char*>(table.Entries.data());
        const std::size_t size = sizeof(table.Entries);
        // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
        // stopped.
        for (std::size_t written = 0; written < size;) {
            const ssize_t result = write(channel[1], bytes + written, size - written);
            if (result <= 0)
                _exit(3);
            written += static_cast<std::size_t>(result);
        }
        // _exit ends the child without running exit handlers or flushing stdio buffers copied from
        // the parent, which would repeat test output.
        _exit(0);
    }
    // The parent must close its own copy of the write end. Otherwise a child that died early would
    // leave the read below waiting for an end of file that cannot come.
    close(channel[1]);
    RuleTable table;
    auto* bytes = reinterpret_cast<char*>(table.Entries.data());
    std::size_t got = 0;
    // result starts at 1 only to enter the loop. On an error or end of file the break skips the
    // increment, so a -1 is not added to got.
    for (ssize_t result = 1; result > 0 && got < sizeof(table.Entries);
         got += static_cast<std::size_t>(result))
        if ((result = read(channel[0], bytes + got, sizeof(table.Entries) - got)) <= 0)
            break;
    close(channel[0]);
    int status = 0;
    // The pipe has been drained before this wait, so the child cannot be stuck on a full pipe. The
    // test for a failed fork comes first, because waitpid with -1 would wait for any child.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0
        || got != sizeof(table.Entries))
        return std::nullopt;
    return table;
}
#endif

TEST(LoadRuleTable, UnreadableFileGivesTheEmptyTable)
{
    TempDirectory directory;
    const auto unreadable = directory.Write("unreadable.txt", "12\n");
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    ReadFile probe;
    const bool readsAnyFile = OpenFileForReading(probe, unreadable.c_str()) != 0; // root, say
    CloseReadFile(probe);
    if (!readsAnyFile) {
        EXPECT_EQ(LoadFrom(unreadable).Entries, RuleTable {}.Entries);
        return;
    }
#if defined(__EMSCRIPTEN__)
    GTEST_SKIP() << "this user reads files of any mode, and the test cannot run as another one here";
#else
    // So the load runs as nobody. The file beside it, open to all, reads as nobody: only the file's own
    // mode keeps the loader out.
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "this user reads files of any mode, and there is no user 'nobody' to run as";
    // Others get only the execute bit: enough to reach a file in the folder by name, not to list
    // it.
    std::filesystem::permissions(directory.Path(), static_cast<std::filesystem::perms>(0711));
    const auto readable = directory.Write("readable.txt", "12\n");
    std::filesystem::permissions(readable, static_cast<std::filesystem::perms>(0644));
    const auto fromReadable = LoadAs(*nobody, readable);
    ASSERT_TRUE(fromReadable.has_value()) << "the load as nobody failed or was killed";
    // An entry other than 12 means nobody could not reach even the readable file. The unreadable
    // one would then give the empty table whatever its mode, and the check below would prove
    // nothing.
    if (fromReadable->Entries[0] != 12)
        GTEST_SKIP() << "nobody cannot reach " << directory.Path()
                     << ": a folder above it is closed to others";
    const auto fromUnreadable = LoadAs(*nobody, unreadable);
    ASSERT_TRUE(fromUnreadable.has_value()) << "the load as nobody failed or was killed";
    EXPECT_EQ(fromUnreadable->Entries, RuleTable {}.Entries);
#endif
}
#endif // on Windows a file of its read-only mode still reads: the Win32 reader has tests of its own

TEST(LoadRuleTable, AHugeLineLoadsPiecewise)
{
    // Twenty million digits: the value wraps; later lines still land in their entries.
    std::string bytes(20'000'000, '9');
    // The 42 sits behind five million blanks and ahead of three million other characters, so both
    // the skipped start and the ignored tail of a line are long. The 7 shows that the line end
    // after them is still found.
    bytes += "\n   ";
    bytes += std::string(5'000'000, ' ');
    bytes += "42x";
    bytes += std::string(3'000'000, 'y');
    bytes += "\r\n7";
    TempDirectory directory;
    const RuleTable table = LoadFrom(directory.Write("huge.txt", bytes));
    // 10^20000000 - 1 modulo 2^32: 10^n is divisible by 2^32 for n >= 32.
    EXPECT_EQ(table.Entries[0], -1);
    EXPECT_EQ(table.Entries[1], 42);
    EXPECT_EQ(table.Entries[2], 7);
    EXPECT_EQ(table.Entries[3], 0);
}

} // namespace
