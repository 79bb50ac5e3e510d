/*
 * Writes each output either straight to its destination or to a hidden temporary file that is
 * renamed over the target once complete. OpenOutput chooses the way and fills in the OutputFile,
 * WriteOutput appends to its stream, and then either CommitOutput finishes it or DiscardOutput
 * throws it away. Temporary paths are also kept in a small static table, from which a signal
 * handler deletes them if the process is killed midway.
 */
#include "OutputFile.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "SimOptions.h"

namespace {

bool IsStandardOutput(const OutputFile& output) { return output.Path == StandardOutputName; }

// Temporary files to remove when a signal ends the process, kept where a signal handler may read them.
constexpr std::size_t SlotCount = 4;
constexpr std::size_t SlotPathSize = 4096;
std::array<std::array<char, SlotPathSize>, SlotCount> slotPaths {};
volatile std::sig_atomic_t slotInUse[SlotCount] {};

constexpr int FatalSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

// Unlinks the file of each slot in use, then restores the default action and raises the signal
// again, so that the process still ends by that signal and its parent sees so.
extern "C" void RemoveTemporaryFilesAndDie(int signalNumber)
{
    for (std::size_t slot = 0; slot < SlotCount; ++slot)
        if (slotInUse[slot])
            unlink(slotPaths[slot].data());
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void CatchFatalSignals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signalNumber : FatalSignals) {
        struct sigaction action { };
        action.sa_handler = RemoveTemporaryFilesAndDie;
        sigemptyset(&action.sa_mask);
        // Blocks the other fatal signals while the handler runs, so that a second one cannot cut
        // the removal short.
        for (const int blocked : FatalSignals)
            sigaddset(&action.sa_mask, blocked);
        sigaction(signalNumber, &action, nullptr);
    }
}

// Returns the slot taken, or -1 when the path with its terminator does not fit or all slots are in
// use. The output still works with -1, but a fatal signal then leaves its temporary file behind.
int RegisterTemporaryFile(const std::string& path)
{
    if (path.size() >= SlotPathSize)
        return -1;
    for (std::size_t slot = 0; slot < SlotCount; ++slot)
        if (!slotInUse[slot]) {
            // The path goes in before the flag is raised, because the handler reads the path of
            // any slot whose flag is set.
            std::memcpy(slotPaths[slot].data(), path.c_str(), path.size() + 1);
            slotInUse[slot] = 1;
            return static_cast<int>(slot);
        }
    return -1;
}

void ForgetTemporaryFile(OutputFile& output)
{
    if (output.Slot >= 0)
        slotInUse[static_cast<std::size_t>(output.Slot)] = 0;
    output.Slot = -1;
}

std::string Reason(const std::string& path, int errorNumber)
{
    OutputFile named;
    named.Path = path;
    return OutputError(named, std::strerror(errorNumber));
}

} // namespace

bool OpenOutput(OutputFile& output, const std::string& path, std::string& error)
{
    output = OutputFile {};
    output.Path = path;
    if (IsStandardOutput(output)) {
        output.Stream = stdout;
        return true;
    }

    // Caught here rather than at the rename, which comes after the run.
    std::error_code ignored;
    // A name that does not exist yet is no error here: it fails both tests below and goes on to
    // the temporary file.
    const std::filesystem::file_status status = std::filesystem::status(path, ignored);
    if (std::filesystem::is_directory(status)) {
        error = Reason(path, EISDIR);
        return false;
    }
    // A device or a pipe cannot be replaced by a file: renaming over /dev/null would destroy it.
    // Such a target is written in place.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        output.Stream = std::fopen(path.c_str(), "wb");
        if (output.Stream == nullptr) {
            error = Reason(path, errno);
            return false;
        }
        return true;
    }

    CatchFatalSignals();
    // A link is followed, so that the file it names is replaced, not the link itself.
    const std::filesystem::path target
        = std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored))
        ? std::filesystem::weakly_canonical(path, ignored)
        : std::filesystem::path(path);
    // The temporary file shares the target's folder, since rename cannot cross file systems. For
    // out/a.txt the pattern is out/.a.txt.XXXXXX, and mkstemp overwrites the X's in place, so
    // pattern then holds the real name.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string hiddenName(1, '.');
    hiddenName.append(target.filename().string()).append(".XXXXXX");
    std::string pattern = (folder / hiddenName).string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0) {
        error = Reason(path, errno);
        return false;
    }
    output.TemporaryPath = pattern;
    output.Target = target.string();
    output.Slot = RegisterTemporaryFile(pattern);

    // mkstemp makes the file private; give it the permissions a newly created file would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, static_cast<mode_t>(0666 & ~mask));

    output.Stream = fdopen(descriptor, "wb");
    if (output.Stream == nullptr) {
        error = Reason(path, errno);
        // No stream owns the descriptor yet, so DiscardOutput would not close it.
        close(descriptor);
        DiscardOutput(output);
        return false;
    }
    return true;
}

std::string OutputError(const OutputFile& output, const std::string& reason)
{
    const std::string what = IsStandardOutput(output) ? "standard output" : "'" + output.Path + "'";
    return "cannot write " + what + ": " + reason;
}

bool WriteOutput(OutputFile& output, std::string_view bytes, std::string& error)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), output.Stream) != bytes.size()) {
        error = Reason(output.Path, errno);
        return false;
    }
    return true;
}

// Standard output is flushed but left open. Other streams are closed, and only an output with a
// temporary path is renamed.
bool CommitOutput(OutputFile& output, std::string& error)
{
    if (IsStandardOutput(output)) {
        const bool written = std::fflush(output.Stream) == 0 && !std::ferror(output.Stream);
        if (!written)
            error = Reason(output.Path, errno);
        output.Stream = nullptr;
        return written;
    }

    const bool written = std::fflush(output.Stream) == 0 && !std::ferror(output.Stream);
    // Saved at once, as fclose may change errno; the earlier failure is the one reported.
    const int writeError = errno;
    const bool closed = std::fclose(output.Stream) == 0;
    const int closeError = errno;
    output.Stream = nullptr;
    if (!written || !closed) {
        error = Reason(output.Path, !written ? writeError : closeError);
        DiscardOutput(output);
        return false;
    }
    if (output.TemporaryPath.empty()) // written in place
        return true;
    if (std::rename(output.TemporaryPath.c_str(), output.Target.c_str()) != 0) {
        error = Reason(output.Path, errno);
        DiscardOutput(output);
        return false;
    }
    // Forgotten only after the rename, so that a signal before it still removes the temporary
    // file.
    ForgetTemporaryFile(output);
    output.TemporaryPath.clear();
    return true;
}

// Resets the stream, slot and path as it goes, so a second call finds nothing to do.
void DiscardOutput(OutputFile& output)
{
    if (output.Stream != nullptr && !IsStandardOutput(output))
        std::fclose(output.Stream);
    output.Stream = nullptr;
    if (!output.TemporaryPath.empty())
        std::remove(output.TemporaryPath.c_str());
    ForgetTemporaryFile(output);
    output.TemporaryPath.clear();
}
