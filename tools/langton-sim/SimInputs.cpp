#include "SimInputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "OutputFile.h"
#include "RlePattern.h"
#include "automaton/ReadFile.h"
#include "automaton/RuleTable.h"
#include "files/posix/StreamSource.h"

namespace {

constexpr std::size_t ChunkSize = 64 * 1024;

// Opened for reading as the shell's < would: a pipe waits for its writer, and a directory is refused
// here rather than read as nothing.
int OpenForReading(const std::string& path, int& errorNumber)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        errorNumber = errno;
        return -1;
    }
    struct stat status { };
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        errorNumber = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

bool ReadRuleTable(const std::string& path, RuleTable& rules, std::string& error)
{
    int errorNumber = 0;
    const int descriptor = OpenForReading(path, errorNumber);
    std::FILE* stream = descriptor >= 0 ? fdopen(descriptor, "rb") : nullptr;
    if (stream == nullptr) {
        if (descriptor >= 0) {
            errorNumber = errno;
            close(descriptor);
        }
        error = "cannot read rule file '" + path + "': " + std::strerror(errorNumber);
        return false;
    }

    // The program's line reader over this stream: its reader opens regular files only, and these lines
    // must read exactly as its own do. Only the 219 lines are read, so an endless stream is no trouble.
    ReadFile file;
    file.Source = StreamFileSource(stream);
    file.Buffer.assign(ChunkSize, 0);
    RuleTable loaded;
    ReadRuleEntries(file, loaded);
    const bool failed = std::ferror(stream) != 0;
    const int readError = errno;
    CloseReadFile(file);
    if (failed) {
        error = "cannot read rule file '" + path + "': " + std::strerror(readError != 0 ? readError : EIO);
        return false;
    }
    rules = loaded;
    return true;
}

PatternResult ReadStartPattern(const std::string& path, std::optional<GridCell> at, CellGrid& grid,
                               std::string& error)
{
    const bool standardInput = path == StandardInputName;
    const std::string named = standardInput ? "standard input" : "'" + path + "'";
    int errorNumber = EBADF;
    const int descriptor = standardInput
        ? (WasClosedAtStart(STDIN_FILENO) ? -1 : fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3))
        : OpenForReading(path, errorNumber);
    if (descriptor < 0) {
        error = "cannot read pattern " + named + ": " + std::strerror(errorNumber);
        return PatternResult::Unreadable;
    }

    RleReader reader(at);
    std::unique_ptr<char[]> chunk(new char[ChunkSize]);
    int readError = 0;
    while (!reader.Done()) {
        const ssize_t length = read(descriptor, chunk.get(), ChunkSize);
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            readError = errno;
        if (length <= 0 || !reader.Feed(std::string_view(chunk.get(), static_cast<std::size_t>(length))))
            break;
    }
    close(descriptor);
    if (readError != 0) {
        error = "cannot read pattern " + named + ": " + std::strerror(readError);
        return PatternResult::Unreadable;
    }
    if (!reader.Finish()) {
        error = "pattern " + named + ", " + reader.Error();
        return PatternResult::Refused;
    }
    reader.PlaceInto(grid);
    return PatternResult::Read;
}
