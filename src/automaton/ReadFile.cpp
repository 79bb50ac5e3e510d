// ReadFile.cpp: lines out of the platform's file source, a chunk at a time.
#include "automaton/ReadFile.h"

#include "files/FileSource.h"

namespace {


// Makes at least one unread byte available; false at the end of the file or on a read error.
bool Refill(ReadFile& file)
{
    if (file.Position < file.Filled)
        return true;
    if (file.Source == nullptr || file.AtEnd)
        return false;
    file.Position = 0;
    file.Filled = ReadFileSource(file.Source, file.Buffer.data(), file.Buffer.size());
    if (file.Filled == 0) {
        file.AtEnd = true; // an error reads as the end, too
        return false;
    }
    return true;
}

} // namespace

int OpenFileForReading(ReadFile& file, const char* name)
{
    CloseReadFile(file);
    file.Source = OpenFileSource(name);
    if (file.Source == nullptr)
        return 0;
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
    if (file.Source != nullptr)
        CloseFileSource(file.Source);
    file = ReadFile {};
}
