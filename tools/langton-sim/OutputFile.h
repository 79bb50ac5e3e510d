// OutputFile.h: output files that appear whole or not at all.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// Written to a temporary file beside the target and renamed over it once complete, so that a reader
// never sees half a file, and a failure (or an interrupt) leaves the target as it was. The name "-"
// writes straight to standard output instead, and a device or pipe is written in place.
struct OutputFile {
    std::string Path;
    std::string Target;        // what the rename replaces: Path, or the file a link at Path names
    std::string TemporaryPath; // empty for standard output and for targets written in place
    std::FILE* Stream = nullptr;
    int Slot = -1; // where the temporary file is registered for removal on a fatal signal
};

// Creates the temporary file; false with a one-line reason in error when that is not possible.
bool OpenOutput(OutputFile& output, const std::string& path, std::string& error);

bool WriteOutput(OutputFile& output, std::string_view bytes, std::string& error);

// Flushes, closes and renames into place. On failure the temporary file is removed.
bool CommitOutput(OutputFile& output, std::string& error);

// "cannot write 'PATH': reason", the one-line message for a failure to write this output.
std::string OutputError(const OutputFile& output, const std::string& reason);

// Closes and removes the temporary file; does nothing for an output that is not open.
void DiscardOutput(OutputFile& output);
