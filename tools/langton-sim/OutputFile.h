// OutputFile.h: the tool's side of the operating system: output files that appear whole or not at all,
// the inputs as the system opens them, and the process's start. One implementation for each system,
// posix/OutputFile.cpp and win32/OutputFile.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "SimOptions.h" // StandardOutputName

struct RuleTable;

// First thing in main. Opens the null device on any of the descriptors 0 to 2 that is closed, so that no
// file opened later becomes standard output by accident, and sets up the signal handling: every
// catchable signal that ends the process removes the temporary files first, a signal ignored by
// whoever started the process stays ignored, and SIGXFSZ is ignored so that a write past the file
// size limit fails and is reported instead of killing the process. On Windows: standard input and
// output in binary mode, and Ctrl+C, Ctrl+Break and the console's closing remove the temporary files.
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
    int Descriptor = -1;    // Stream: the descriptor the name stands for
    std::string Target;     // InPlace: the name opened; Replaced: the file replaced, links followed
    std::string Folder;     // Replaced: the folder of Target
    std::string Name;       // Replaced: the name of Target in Folder
    bool Exists = false;    // Replaced: whether there is a file to replace yet
    std::uint32_t Mode = 0; // Replaced, once open: the permission bits, owner and group of the file replaced
    std::uint32_t Owner = 0;
    std::uint32_t Group = 0;
    // What is written to: the file, or for a file not there yet its folder (POSIX: device and inode;
    // Windows: volume serial number and file index).
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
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
inline std::string OutputError(const OutputFile& output, const std::string& reason)
{
    const std::string what = output.Path == StandardOutputName ? "standard output" : "'" + output.Path + "'";
    return "cannot write " + what + ": " + reason;
}

// Closes and removes the temporary file; does nothing for an output that is not open.
void DiscardOutput(OutputFile& output);

// Opens an input as the shell's < would (a directory is refused), or a duplicate of standard input:
// a descriptor for ReadInput, or -1 with errno's reason in errorNumber.
int OpenInput(const std::string& path, bool standardInput, int& errorNumber);
// Up to size bytes; 0 at the end, -1 with errno on a failure.
long ReadInput(int descriptor, char* into, std::size_t size);
void CloseInput(int descriptor);

// Reads the table as the program's own reader does on this system (the first 219 lines, every line
// through the one number syntax). False with a one-line reason in error when the file cannot be opened
// or read.
bool ReadRuleTable(const std::string& path, RuleTable& rules, std::string& error);

// Whether anything goes by the name, even a link to nothing: then it is the file to read.
bool NameTaken(const std::string& path);

// Whether standard error is a terminal (a console on Windows), where progress is shown.
bool StandardErrorIsTerminal();

// The help's words on what --rules may read and on how outputs are written here: its lines for the
// option, and its paragraphs.
std::string_view SystemHelpOnRules();
std::string_view SystemHelpOnOutputs();

// The table read where the working directory has none: the installed one, in the data folder the build
// was told of (on Windows beside the program instead, which comes with it in one folder).
std::string InstalledRuleFile(const std::string& dataFolder);
