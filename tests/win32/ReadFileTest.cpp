// The rule file's reader on the Win32 file API: what it opens, and how it shares the file.
#include <gtest/gtest.h>

#include <string>

#include "TempFile.h"
#include "automaton/ReadFile.h"
#include "automaton/RuleTable.h"

// After ReadFile.h: from here on the name ReadFile is also the Win32 function, and the reader's type
// is written "struct ReadFile".
#include <windows.h>

namespace {

struct Win32ReadFile : testing::Test {
    TempDirectory directory;
    std::string path = directory.Write("langton.txt", "12\r\n34\n");
};

HANDLE OpenWith(const std::string& path, DWORD access, DWORD sharing)
{
    return CreateFileA(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Others may read the file while it is open, but not write it.
TEST_F(Win32ReadFile, SharesTheFileWithReadersOnly)
{
    struct ReadFile file;
    ASSERT_NE(OpenFileForReading(file, path.c_str()), 0);
    HANDLE reader = OpenWith(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    HANDLE writer = OpenWith(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    EXPECT_EQ(ReadLine(file), "12");
    EXPECT_EQ(ReadLine(file), "34");
    CloseReadFile(file);

    writer = OpenWith(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE); // closed: free again
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
}

// A file that another program holds open for writing cannot be shared on these terms: it reads as
// missing, and the table stays empty.
TEST_F(Win32ReadFile, AFileBeingWrittenReadsAsMissing)
{
    HANDLE writer = OpenWith(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    struct ReadFile file;
    EXPECT_EQ(OpenFileForReading(file, path.c_str()), 0);
    EXPECT_EQ(ReadLine(file), "");
    CloseReadFile(file);
    RuleTable table;
    LoadRuleTable(table, path.c_str());
    EXPECT_EQ(table.Entries, RuleTable {}.Entries);
    CloseHandle(writer);
}

// Only files on a disk: a device or a pipe could block the reader, or never end.
TEST_F(Win32ReadFile, OpensOnlyFilesOnADisk)
{
    const std::string pipeName = "\\\\.\\pipe\\langton-test-" + std::to_string(GetCurrentProcessId());
    HANDLE pipe
        = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const std::string& name :
         { std::string("NUL"), std::string("CONIN$"), pipeName, directory.Path().string() }) {
        SCOPED_TRACE(name);
        struct ReadFile file;
        EXPECT_EQ(OpenFileForReading(file, name.c_str()), 0);
        EXPECT_EQ(ReadLine(file), "");
        CloseReadFile(file);
    }
    CloseHandle(pipe);
}

} // namespace
