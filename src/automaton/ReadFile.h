// ReadFile.h: a line reader for the rule file, over the platform's file source.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// How many bytes the reader asks the file for at a time; lines and numbers may straddle two reads.
inline constexpr std::size_t ReadChunkSize = 64 * 1024;

struct FileSource;

// Lines end at LF, CR LF, a lone CR, a NUL byte, or the end of the file.
struct ReadFile {
    FileSource* Source = nullptr; // the platform's open file; null when none is open
    std::vector<unsigned char> Buffer;
    std::size_t Position = 0;
    std::size_t Filled = 0;
    bool AtEnd = false;
    bool AfterCarriageReturn = false; // a following LF belongs to the same line end
};

// Opens an existing regular file read-only. Returns 0 on failure; the reader then yields only empty lines.
int OpenFileForReading(ReadFile& file, const char* name);

// Hands the next line's bytes, without its line end, to consume in one or more pieces.
// At and after the end of the file, and when opening failed, the line is empty.
void ReadLine(ReadFile& file, const std::function<void(std::string_view)>& consume);

// The whole next line as text (memory grows with the line).
std::string ReadLine(ReadFile& file);

void CloseReadFile(ReadFile& file);
