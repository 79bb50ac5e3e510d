// OutputFile.h: output files that appear whole or not at all.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/types.h>

// First thing in main. Opens /dev/null on any of the descriptors 0 to 2 that is closed, so that no
// file opened later becomes standard output by accident, and sets up the signal handling: every
// catchable signal that ends the process removes the temporary files first, a signal ignored by
// whoever started the process stays ignored, and SIGXFSZ is ignored so that a write past the file
// size limit fails and is reported instead of killing the process.
void PrepareProcess();

// Whether the descriptor (0 to 2) was closed when the process started; writing to it then fails.
bool WasClosedAtStart(int descriptor);

// How an output is written, decided from its name before anything is opened.
enum class OutputKind {
    Stream,   // a descriptor this process has open: "-", /dev/stdout, /dev/stderr, /dev/fd/N, ...
    InPlace,  // a device or a pipe (or another process's descriptor), opened and written as it is
    Replaced, // a regular file, new or not: written to a temporary file beside it and renamed over it
};

// A regular file is written to a temporary file beside the target and renamed over it once complete,
// so that a reader never sees half a file, and a failure (or a fatal signal) leaves the target as it
// was. Links are followed first, so that the file a link names is replaced, not the link.
struct OutputFile {
    std::string Path; // as given
    OutputKind Kind = OutputKind::Replaced;
    int Descriptor = -1; // Stream: the descriptor the name stands for
    std::string Target;  // InPlace: the name opened; Replaced: the file replaced, links followed
    std::string Folder;  // Replaced: the folder of Target
    std::string Name;    // Replaced: the name of Target in Folder
    bool Exists = false; // Replaced: whether there is a file to replace yet
    mode_t Mode = 0;     // Replaced, once open: the permission bits, owner and group of the file replaced
    uid_t Owner = 0;
    gid_t Group = 0;
    dev_t Device = 0; // what is written to: the file, or for a file not there yet its folder
    ino_t Inode = 0;
    bool RegularFile = false;  // a file (or a name for one): what a write changes for good, unlike a pipe
    int FolderDescriptor = -1; // Replaced, once open: Folder, where the temporary file lives
    std::string TemporaryName; // its name in Folder while it exists
    std::FILE* Stream = nullptr;
    int Slot = -1; // where the temporary file is registered for removal on a fatal signal
};

// Follows the name, links and all, to what it writes to, without opening or changing anything. False
// with a one-line reason in error when it cannot be written: a folder, a link loop, a name too long,
// a missing folder, a descriptor that is not open for writing.
bool ResolveOutput(OutputFile& output, const std::string& path, std::string& error);

// Whether two resolved outputs end up in the same file, stream, device or pipe.
bool SameTarget(const OutputFile& first, const OutputFile& second);

// Follows an input's name to what it reads, as ResolveOutput follows an output's, so that the two can be
// compared; standardInput: descriptor 0 rather than the name ("-" is then a file of that name). False
// where the name leads nowhere, and then reading it fails too.
bool ResolveInput(OutputFile& input, const std::string& path, bool standardInput);

// Whether writing the output would change the file the resolved input reads. A device, a pipe or a
// terminal both read and written is not changed for good, so only a file (or a name for one) counts.
bool WritesOverInput(const OutputFile& output, const OutputFile& input);

// Opens a resolved output for writing: duplicates the descriptor, opens the device or pipe, or
// creates the temporary file. A file that exists but may not be written is refused here, as the
// shell's > would refuse it. False with a one-line reason in error.
bool OpenOutput(OutputFile& output, std::string& error);

bool WriteOutput(OutputFile& output, std::string_view bytes, std::string& error);

// Flushes, closes and renames into place. On failure the temporary file is removed.
bool CommitOutput(OutputFile& output, std::string& error);

// "cannot write 'PATH': reason", the one-line message for a failure to write this output.
std::string OutputError(const OutputFile& output, const std::string& reason);

// Closes and removes the temporary file; does nothing for an output that is not open.
void DiscardOutput(OutputFile& output);
