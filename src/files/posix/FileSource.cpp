// FileSource.cpp: the rule file's bytes through POSIX calls, on Linux and in the browser (emscripten's
// file system, which the page filled before the program started).
#include "files/posix/StreamSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/FileSource.h"

struct FileSource {
    std::FILE* Stream = nullptr;
};

namespace {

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

// Only a regular file can be read to its end: a directory fails on read, and a FIFO could block forever.
bool IsRegularFile(std::FILE* stream)
{
    struct stat status { };
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

FileSource* OpenFileSource(const char* name)
{
    std::FILE* stream = OpenReadOnly(name);
    if (stream == nullptr)
        return nullptr;
    if (!IsRegularFile(stream)) {
        std::fclose(stream);
        return nullptr;
    }
    return StreamFileSource(stream);
}

FileSource* StreamFileSource(std::FILE* stream) { return new FileSource { stream }; }

std::size_t ReadFileSource(FileSource* source, unsigned char* into, std::size_t size)
{
    return std::fread(into, 1, size, source->Stream);
}

void CloseFileSource(FileSource* source)
{
    std::fclose(source->Stream);
    delete source;
}
