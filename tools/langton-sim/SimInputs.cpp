/*
 * Streams pattern text in chunks through an RleReader and touches the grid only once reading and
 * Finish have both succeeded, so each failure returns before PlaceInto.
 */
#include "SimInputs.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "OutputFile.h"
#include "RlePattern.h"

namespace {

constexpr std::size_t ChunkSize = 64 * 1024;

} // namespace

PatternResult ReadStartPattern(const std::string& path, std::optional<GridCell> at, CellGrid& grid,
                               std::string& error)
{
    const bool standardInput = path == StandardInputName;
    const std::string named = standardInput ? "standard input" : "'" + path + "'";
    int errorNumber = EBADF;
    const int descriptor = OpenInput(path, standardInput, errorNumber);
    if (descriptor < 0) {
        error = "cannot read pattern " + named + ": " + std::strerror(errorNumber);
        return PatternResult::Unreadable;
    }

    RleReader reader(at);
    std::unique_ptr<char[]> chunk(new char[ChunkSize]);
    int readError = 0;
    // Reading stops at the closing '!', so a pipe that stays open behind it is not waited on.
    while (!reader.Done()) {
        const long length = ReadInput(descriptor, chunk.get(), ChunkSize);
        // A signal that interrupts the read is no failure; the read is tried again.
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            readError = errno;
        if (length <= 0 || !reader.Feed(std::string_view(chunk.get(), static_cast<std::size_t>(length))))
            break;
    }
    // The read's errno was saved above, as closing may change it.
    CloseInput(descriptor);
    if (readError != 0) {
        error = "cannot read pattern " + named + ": " + std::strerror(readError);
        return PatternResult::Unreadable;
    }
    // This also catches text that ended before its '!', which Feed alone does not report.
    if (!reader.Finish()) {
        error = "pattern " + named + ", " + reader.Error();
        return PatternResult::Refused;
    }
    reader.PlaceInto(grid);
    return PatternResult::Read;
}
