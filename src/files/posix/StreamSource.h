// StreamSource.h: a file source over a stream opened elsewhere, for a tool that reads the rule file's
// lines from a pipe or standard input as the program reads them from a file.
#pragma once
#include <cstdio>

struct FileSource;

// Takes the stream over: closing the source closes it.
FileSource* StreamFileSource(std::FILE* stream);
