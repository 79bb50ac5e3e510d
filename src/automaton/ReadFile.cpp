#include "automaton/ReadFile.h"

#if defined(_WIN32)
#include "automaton/ReadFileWin32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

bool IsOpen(const ReadFile& file) { return file.Handle != nullptr; }
std::size_t ReadChunk(ReadFile& file)
{
    return ReadWin32File(file.Handle, file.Buffer.data(), file.Buffer.size());
}

#else

bool IsOpen(const ReadFile& file) { return file.Stream != nullptr; }
std::size_t ReadChunk(ReadFile& file)
{
    return std::fread(file.Buffer.data(), 1, file.Buffer.size(), file.Stream);
}

// Only a regular file can be read to its end: a directory fails on read, and a FIFO could block forever.
bool IsRegularFile(std::FILE* stream)
{
    struct stat status { };
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

#endif

// Makes at least one unread byte available; false at the end of the file or on a read error.
bool Refill(ReadFile& file)
{
    if (file.Position < file.Filled)
        return true;
    if (!IsOpen(file) || file.AtEnd)
        return false;
    file.Position = 0;
    file.Filled = ReadChunk(file);
    if (file.Filled == 0) {
        file.AtEnd = true; // an error reads as the end, too
        return false;
    }
    return true;
}

#if !defined(_WIN32)

// Opened by the name as given, read-only; a missing file is never created.
std::FILE* OpenReadOnly(const char* name)
{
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
}

#endif

} // namespace

int OpenFileForReading(ReadFile& file, const char* name)
{
    CloseReadFile(file);
#if defined(_WIN32)
    file.Handle = OpenWin32FileForReading(name);
    if (file.Handle == nullptr)
        return 0;
#else
    std::FILE* stream = OpenReadOnly(name);
    if (stream == nullptr)
        return 0;
    if (!IsRegularFile(stream)) {
        std::fclose(stream);
        return 0;
    }
    file.Stream = stream;
#endif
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
#if defined(_WIN32)
    if (file.Handle != nullptr)
        CloseWin32File(file.Handle);
#else
    if (file.Stream != nullptr)
        std::fclose(file.Stream);
#endif
    file = ReadFile {};
}
