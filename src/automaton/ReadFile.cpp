#include "automaton/ReadFile.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t ReadChunkSize = 64 * 1024;

// Only a regular file can be read to its end: a directory fails on read, and a FIFO could block forever.
bool IsRegularFile(std::FILE* stream)
{
#if defined(_WIN32)
    struct _stat64 status { };
    return _fstat64(_fileno(stream), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat status { };
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

// Makes at least one unread byte available; false at the end of the file or on a read error.
bool Refill(ReadFile& file)
{
    if (file.Position < file.Filled)
        return true;
    if (file.Stream == nullptr || file.AtEnd)
        return false;
    file.Position = 0;
    file.Filled = std::fread(file.Buffer.data(), 1, file.Buffer.size(), file.Stream);
    if (file.Filled == 0) {
        file.AtEnd = true; // an error reads as the end, too
        return false;
    }
    return true;
}

// Opened by the name as given, read-only; a missing file is never created.
std::FILE* OpenReadOnly(const char* name)
{
#if defined(_WIN32)
    return _fsopen(name, "rb", 0x20 /* _SH_DENYWR: others may read, not write */);
#else
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type could be checked.
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* stream = fdopen(descriptor, "rb");
    if (stream == nullptr)
        close(descriptor);
    return stream;
#endif
}

} // namespace

int OpenFileForReading(ReadFile& file, const char* name)
{
    CloseReadFile(file);
    std::FILE* stream = OpenReadOnly(name);
    if (stream == nullptr)
        return 0;
    if (!IsRegularFile(stream)) {
        std::fclose(stream);
        return 0;
    }
    file.Stream = stream;
    file.Buffer.assign(ReadChunkSize, 0);
    return 1;
}

void ReadLine(ReadFile& file, const std::function<void(std::string_view)>& consume)
{
    if (file.AfterCarriageReturn) {
        file.AfterCarriageReturn = false;
        if (Refill(file) && file.Buffer[file.Position] == '\n')
            ++file.Position;
    }
    while (Refill(file)) {
        const std::size_t start = file.Position;
        std::size_t end = start;
        while (end < file.Filled) {
            const unsigned char byte = file.Buffer[end];
            if (byte == '\n' || byte == '\r' || byte == 0)
                break;
            ++end;
        }
        if (end > start)
            consume(std::string_view(reinterpret_cast<const char*>(file.Buffer.data()) + start, end - start));
        if (end < file.Filled) {
            file.AfterCarriageReturn = file.Buffer[end] == '\r';
            file.Position = end + 1;
            return;
        }
        file.Position = end;
    }
}

std::string ReadLine(ReadFile& file)
{
    std::string line;
    ReadLine(file, [&line](std::string_view piece) { line.append(piece); });
    return line;
}

void CloseReadFile(ReadFile& file)
{
    if (file.Stream != nullptr)
        std::fclose(file.Stream);
    file = ReadFile {};
}
