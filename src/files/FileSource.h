// FileSource.h: the file source, which the rule file is read through (automaton/ReadFile.h), as each
// system's file calls give it: posix/FileSource.cpp on Linux and in the browser, win32/FileSource.cpp on
// Windows. Nothing of a display: the core, the tools and the fuzzers build it without one.
#pragma once
#include <cstddef>

struct FileSource; // an open file, as the platform's file system holds it

// Opens an existing regular file by name, read-only, never creating one; null on failure, also for a
// directory, a device or a pipe.
FileSource* OpenFileSource(const char* name);
// Up to size bytes; 0 at the end of the file and on a read error.
std::size_t ReadFileSource(FileSource* source, unsigned char* into, std::size_t size);
void CloseFileSource(FileSource* source);
