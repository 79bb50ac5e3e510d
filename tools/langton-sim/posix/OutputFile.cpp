#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SimInputs.h"
#include "SimOptions.h"
#include "automaton/ReadFile.h"
#include "automaton/RuleTable.h"
#include "files/posix/StandardDescriptors.h"
#include "files/posix/StreamSource.h"

namespace {

bool closedAtStart[3] {};

// Temporary files to remove when a signal ends the process, kept where a signal handler may read
// them. A name relative to its folder's descriptor stays short and stays right if the folder moves.
constexpr std::size_t SlotCount = 8; // more than there are outputs
constexpr std::size_t SlotNameSize = 256;
struct TemporarySlot {
    volatile std::sig_atomic_t InUse;
    int Folder;
    char Name[SlotNameSize];
};
TemporarySlot slots[SlotCount] {};

// The signals whose handler removes the temporary files; blocked while one is being created.
sigset_t caughtSignals;

// Every catchable signal whose default action ends the process. SIGTRAP is left to debuggers.
std::vector<int> TerminatingSignals()
{
    std::vector<int> signals { SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGABRT, SIGBUS,
                               SIGFPE,  SIGSEGV, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
                               SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS };
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGEMT
    signals.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
        signals.push_back(realTime);
#endif
    return signals;
}

extern "C" void RemoveTemporaryFilesAndDie(int signalNumber)
{
    for (const TemporarySlot& slot : slots)
        if (slot.InUse)
            unlinkat(slot.Folder, slot.Name, 0);
    // Blocked until the handler returns, and then it ends the process as it would have at first.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void CatchTerminatingSignals()
{
    const std::vector<int> terminating = TerminatingSignals();
    struct sigaction action { };
    action.sa_handler = RemoveTemporaryFilesAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : terminating)
        sigaddset(&action.sa_mask, signalNumber);
    sigemptyset(&caughtSignals);
    for (const int signalNumber : terminating) {
        // Only where the default would end the process: a signal ignored by whoever started us
        // (nohup, trap '' PIPE) stays ignored, and a handler of the sanitizer runtime stays in place.
        struct sigaction current { };
        if (sigaction(signalNumber, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL)
            continue;
        if (sigaction(signalNumber, &action, nullptr) == 0)
            sigaddset(&caughtSignals, signalNumber);
    }

    // Past the file size limit a write then fails with EFBIG, which is reported, instead of ending
    // the process with the temporary file left behind.
    struct sigaction sizeLimit { };
    if (sigaction(SIGXFSZ, nullptr, &sizeLimit) == 0 && (sizeLimit.sa_flags & SA_SIGINFO) == 0
        && sizeLimit.sa_handler == SIG_DFL) {
        sizeLimit.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &sizeLimit, nullptr);
    }
}

void RegisterTemporaryFile(OutputFile& output)
{
    for (std::size_t slot = 0; slot < SlotCount; ++slot)
        if (!slots[slot].InUse) {
            slots[slot].Folder = output.FolderDescriptor;
            std::memcpy(slots[slot].Name, output.TemporaryName.c_str(), output.TemporaryName.size() + 1);
            slots[slot].InUse = 1;
            output.Slot = static_cast<int>(slot);
            return;
        }
}

void ForgetTemporaryFile(OutputFile& output)
{
    if (output.Slot >= 0)
        slots[static_cast<std::size_t>(output.Slot)].InUse = 0;
    output.Slot = -1;
}

std::string Reason(const std::string& path, int errorNumber)
{
    OutputFile named;
    named.Path = path;
    return OutputError(named, std::strerror(errorNumber));
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// -1 for a number too large to be a descriptor.
long NumberOf(std::string_view digits)
{
    long value = 0;
    for (const char digit : digits) {
        value = value * 10 + (digit - '0');
        if (value > INT_MAX)
            return -1;
    }
    return value;
}

struct FreeDeleter {
    void operator()(char* memory) const { std::free(memory); }
};

// The process whose open descriptors a folder lists: /proc/PID/fd or /proc/PID/task/TID/fd, where
// /proc/self/fd and (on Linux) /dev/fd lead; /dev/fd itself elsewhere. 0 for any other folder.
long DescriptorFolderOwner(const std::string& folder)
{
    const std::unique_ptr<char, FreeDeleter> resolved(realpath(folder.c_str(), nullptr));
    if (resolved == nullptr)
        return 0;
    std::string_view text = resolved.get();
    if (text == "/dev/fd")
        return getpid();
    constexpr std::string_view prefix = "/proc/";
    constexpr std::string_view suffix = "/fd";
    if (!text.starts_with(prefix) || !text.ends_with(suffix) || text.size() <= prefix.size() + suffix.size())
        return 0;
    text = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    constexpr std::string_view task = "/task/";
    const std::size_t taskAt = text.find(task);
    const std::string_view process = text.substr(0, taskAt);
    if (!AllDigits(process)
        || (taskAt != std::string_view::npos && !AllDigits(text.substr(taskAt + task.size()))))
        return 0;
    return NumberOf(process);
}

bool ReadLink(const std::string& path, std::string& target)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            target = buffer;
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// One of this process's descriptors: written to as it is, so that what it is open on (a file opened
// with >>, a pipe, a terminal) gets the bytes exactly as from any other write to it.
// reading: an input's descriptor, which need not be open for writing.
bool ResolveDescriptor(OutputFile& output, long descriptor, bool reading, std::string& error)
{
    output.Kind = OutputKind::Stream;
    output.Descriptor = static_cast<int>(descriptor);
    const bool usable = descriptor >= 0 && !WasClosedAtStart(output.Descriptor);
    const int flags = usable ? fcntl(output.Descriptor, F_GETFL) : -1;
    struct stat status { };
    // One open only for reading (standard input, say) fails just as a write to it would.
    if (flags < 0 || (!reading && (flags & O_ACCMODE) == O_RDONLY)
        || fstat(output.Descriptor, &status) != 0) {
        error = Reason(output.Path, EBADF);
        return false;
    }
    output.Device = status.st_dev;
    output.Inode = status.st_ino;
    output.RegularFile = S_ISREG(status.st_mode);
    return true;
}

bool ResolveInPlace(OutputFile& output, const std::string& target, const struct stat& status)
{
    output.Kind = OutputKind::InPlace;
    output.Target = target;
    output.Device = status.st_dev;
    output.Inode = status.st_ino;
    output.RegularFile = S_ISREG(status.st_mode);
    return true;
}

bool AttachStream(OutputFile& output, int descriptor, std::string& error)
{
    if (descriptor >= 0)
        output.Stream = fdopen(descriptor, "wb");
    if (output.Stream == nullptr) {
        error = Reason(output.Path, errno);
        if (descriptor >= 0)
            close(descriptor);
        DiscardOutput(output);
        return false;
    }
    return true;
}

// The replacement is the file its readers knew: the same permission bits, and the same owner and
// group where this process may give them (root may; others may at most choose a group of their own).
// Done once everything is written: a write by anyone but root clears the set-group-ID bit.
void KeepOwnerAndMode(const OutputFile& output)
{
    const int descriptor = fileno(output.Stream);
    if (fchown(descriptor, output.Owner, output.Group) != 0
        && fchown(descriptor, static_cast<uid_t>(-1), output.Group) != 0) {
        // Ours, then, as a new file would be.
    }
    mode_t mode = output.Mode;
    struct stat now { };
    if (fstat(descriptor, &now) == 0) {
        // A set-ID bit only means what it meant under the same owner and group.
        mode_t dropped = 0;
        if (now.st_uid != output.Owner)
            dropped |= S_ISUID;
        if (now.st_gid != output.Group)
            dropped |= S_ISGID;
        mode &= ~dropped;
    }
    if (fchmod(descriptor, mode) != 0) {
        // Left private (0600), which gives no one more than before.
    }
}

std::string RandomLetters(std::size_t count)
{
    static std::mt19937 generator { std::random_device {}() };
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::string text;
    for (std::size_t letter = 0; letter < count; ++letter)
        text += letters[pick(generator)];
    return text;
}

// The folder as the user would name it: "." or "sub", not "sub/".
std::string FolderName(const OutputFile& output)
{
    std::string folder = output.Folder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The file may be written, but not replaced whole: the message names the folder, which is what stands
// in the way, and the way to write the file in place all the same.
std::string FolderRefusal(const OutputFile& output, const std::string& why, int errorNumber)
{
    return OutputError(output, why + " (" + std::strerror(errorNumber) + "); an output is written whole to a "
                                   "temporary file beside it and renamed into place, so to write this file "
                                   "in place give '-' and redirect standard output to it");
}

bool CreateTemporaryFile(OutputFile& output, std::string& error)
{
#ifdef O_PATH
    // O_PATH needs no read permission on the folder, just as creating a file in it does not.
    constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    output.FolderDescriptor = open(output.Folder.c_str(), FolderFlags);
    if (output.FolderDescriptor < 0) {
        error = Reason(output.Path, errno);
        return false;
    }
    struct stat replaced { };
    // Refused as the shell's > would refuse to write it, and before the run rather than after it.
    if (output.Exists
        && (fstatat(output.FolderDescriptor, output.Name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) != 0
            || faccessat(output.FolderDescriptor, output.Name.c_str(), W_OK, AT_EACCESS) != 0)) {
        error = Reason(output.Path, errno);
        DiscardOutput(output);
        return false;
    }
    // In a sticky folder such as /tmp only the owner of a file (or of the folder) may rename over it,
    // though others may be allowed to write it.
    struct stat folder { };
    if (output.Exists && geteuid() != 0 && fstat(output.FolderDescriptor, &folder) == 0
        && (folder.st_mode & S_ISVTX) != 0 && replaced.st_uid != geteuid() && folder.st_uid != geteuid()) {
        error = FolderRefusal(output,
                              "it belongs to another user, and in the sticky folder '" + FolderName(output)
                                  + "' only a file's owner may replace it",
                              EPERM);
        DiscardOutput(output);
        return false;
    }

    // ".NAME.XXXXXX", NAME shortened where the whole would be too long for the folder.
    const long folderLimit = fpathconf(output.FolderDescriptor, _PC_NAME_MAX);
    const std::size_t limit = std::min(
        folderLimit > 0 ? static_cast<std::size_t>(folderLimit) : std::size_t { 255 }, SlotNameSize - 1);
    const std::string stem = output.Name.substr(0, limit > 8 ? limit - 8 : 0);

    // With the handlers held off, a signal cannot come between creating the file and registering it.
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &caughtSignals, &previous);
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        output.TemporaryName = "." + stem + "." + RandomLetters(6);
        // A new file gets what the shell's > would give it (the umask applies); a replacement stays
        // private until it is complete and takes the old file's owner and mode.
        descriptor = openat(output.FolderDescriptor, output.TemporaryName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, output.Exists ? 0600 : 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    const int createError = errno;
    if (descriptor >= 0)
        RegisterTemporaryFile(output);
    else
        output.TemporaryName.clear();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (descriptor < 0) {
        const bool folderRefuses = createError == EACCES || createError == EPERM || createError == EROFS;
        if (folderRefuses && output.Exists)
            error = FolderRefusal(output,
                                  "the folder '" + FolderName(output) + "' cannot take its temporary file",
                                  createError);
        else if (folderRefuses)
            error = OutputError(output, "no file can be created in the folder '" + FolderName(output)
                                    + "' (" + std::strerror(createError) + ")");
        else
            error = Reason(output.Path, createError);
        DiscardOutput(output);
        return false;
    }
    output.Mode = replaced.st_mode & 07777;
    output.Owner = replaced.st_uid;
    output.Group = replaced.st_gid;
    return AttachStream(output, descriptor, error);
}

} // namespace

void PrepareProcess()
{
    const unsigned closed = OccupyStandardDescriptors();
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        closedAtStart[descriptor] = (closed >> descriptor & 1u) != 0;
    CatchTerminatingSignals();
}

bool WasClosedAtStart(int descriptor)
{
    return descriptor >= 0 && descriptor <= 2 && closedAtStart[descriptor];
}

namespace {

// ResolveOutput, and for an input (reading) the same without the checks that only writing needs.
bool ResolveName(OutputFile& output, const std::string& path, bool reading, std::string& error)
{

    // Followed one link at a time, as the kernel would, to see where each one leads.
    constexpr int MostLinks = 40;
    std::string current = path;
    for (int links = 0;; ++links) {
        const std::size_t slash = current.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : current.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);

        // /dev/stdout, /dev/fd/N, /proc/self/fd/N: a descriptor, not the file it is open on, which a
        // rename would replace (a file opened with >> losing what it held).
        if (AllDigits(name)) {
            const long owner = DescriptorFolderOwner(folder);
            if (owner == getpid())
                return ResolveDescriptor(output, NumberOf(name), reading, error);
            struct stat status { };
            if (owner != 0) { // another process's: opening it opens what that one has open
                if (stat(current.c_str(), &status) != 0) {
                    error = Reason(path, errno);
                    return false;
                }
                return ResolveInPlace(output, current, status);
            }
        }

        struct stat status { };
        if (lstat(current.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                error = Reason(path, errno);
                return false;
            }
            // A new file, or the one a dangling link names: created there, as the shell's > would.
            if (name.empty() || name == "." || name == "..") {
                error = Reason(path, EISDIR);
                return false;
            }
            struct stat folderStatus { };
            if (stat(folder.c_str(), &folderStatus) != 0) {
                error = Reason(path, errno);
                return false;
            }
            output.Target = current;
            output.Folder = folder;
            output.Name = name;
            output.Device = folderStatus.st_dev;
            output.Inode = folderStatus.st_ino;
            output.RegularFile = true;
            return true;
        }
        if (S_ISLNK(status.st_mode)) {
            std::string link;
            if (links == MostLinks || !ReadLink(current, link)) {
                error = Reason(path, links == MostLinks ? ELOOP : errno);
                return false;
            }
            current = link.starts_with('/') || slash == std::string::npos
                ? link
                : current.substr(0, slash + 1) + link;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            error = Reason(path, EISDIR);
            return false;
        }
        // A device or a pipe cannot be replaced by a file: renaming over /dev/null would destroy it.
        if (!S_ISREG(status.st_mode))
            return ResolveInPlace(output, current, status);
        output.Target = current;
        output.Folder = folder;
        output.Name = name;
        output.Exists = true;
        output.Device = status.st_dev;
        output.Inode = status.st_ino;
        output.RegularFile = true;
        return true;
    }
}

} // namespace

bool ResolveOutput(OutputFile& output, const std::string& path, std::string& error)
{
    output = OutputFile {};
    output.Path = path;
    if (path == StandardOutputName)
        return ResolveDescriptor(output, STDOUT_FILENO, false, error);
    return ResolveName(output, path, false, error);
}

bool ResolveInput(OutputFile& input, const std::string& path, bool standardInput)
{
    input = OutputFile {};
    input.Path = path;
    std::string ignored;
    if (standardInput)
        return ResolveDescriptor(input, STDIN_FILENO, true, ignored);
    return ResolveName(input, path == StandardOutputName ? "./" + path : path, true, ignored);
}

bool SameTarget(const OutputFile& first, const OutputFile& second)
{
    // A file not there yet is known by its folder and its name there; anything else by itself.
    const bool firstIsNew = first.Kind == OutputKind::Replaced && !first.Exists;
    const bool secondIsNew = second.Kind == OutputKind::Replaced && !second.Exists;
    const bool same = firstIsNew == secondIsNew && first.Device == second.Device && first.Inode == second.Inode
        && (!firstIsNew || first.Name == second.Name);
    // Both outputs thrown away loses nothing (a timing run writes both to /dev/null).
    struct stat null {};
    const bool bothDiscarded = first.Kind != OutputKind::Replaced && stat("/dev/null", &null) == 0
        && S_ISCHR(null.st_mode) && first.Device == null.st_dev && first.Inode == null.st_ino;
    return same && !bothDiscarded;
}

bool WritesOverInput(const OutputFile& output, const OutputFile& input)
{
    return output.RegularFile && input.RegularFile && SameTarget(output, input);
}

bool OpenOutput(OutputFile& output, std::string& error)
{
    switch (output.Kind) {
    case OutputKind::Stream:
        // A duplicate of its own, so that closing the stream leaves the descriptor itself open.
        return AttachStream(output, fcntl(output.Descriptor, F_DUPFD_CLOEXEC, 3), error);
    case OutputKind::InPlace:
        return AttachStream(output, open(output.Target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC),
                            error);
    case OutputKind::Replaced:
        return CreateTemporaryFile(output, error);
    }
    return false;
}

bool WriteOutput(OutputFile& output, std::string_view bytes, std::string& error)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), output.Stream) != bytes.size()) {
        error = Reason(output.Path, errno);
        return false;
    }
    return true;
}

bool CommitOutput(OutputFile& output, std::string& error)
{
    errno = 0;
    const bool written = std::fflush(output.Stream) == 0 && !std::ferror(output.Stream);
    const int writeError = errno != 0 ? errno : EIO;
    if (written && output.Kind == OutputKind::Replaced && output.Exists)
        KeepOwnerAndMode(output);
    const bool closed = std::fclose(output.Stream) == 0;
    const int closeError = errno;
    output.Stream = nullptr;
    if (!written || !closed) {
        error = Reason(output.Path, !written ? writeError : closeError);
        DiscardOutput(output);
        return false;
    }
    if (output.Kind == OutputKind::Replaced
        && renameat(output.FolderDescriptor, output.TemporaryName.c_str(), output.FolderDescriptor,
                    output.Name.c_str())
            != 0) {
        error = Reason(output.Path, errno);
        DiscardOutput(output);
        return false;
    }
    output.TemporaryName.clear(); // renamed: nothing left to remove
    DiscardOutput(output);
    return true;
}

void DiscardOutput(OutputFile& output)
{
    if (output.Stream != nullptr)
        std::fclose(output.Stream);
    output.Stream = nullptr;
    if (!output.TemporaryName.empty())
        unlinkat(output.FolderDescriptor, output.TemporaryName.c_str(), 0);
    output.TemporaryName.clear();
    // Forgotten before the folder is closed, so that a handler never uses a descriptor since reused.
    ForgetTemporaryFile(output);
    if (output.FolderDescriptor >= 0)
        close(output.FolderDescriptor);
    output.FolderDescriptor = -1;
}

namespace {

// Opened for reading as the shell's < would: a pipe waits for its writer, and a directory is refused
// here rather than read as nothing.
int OpenForReading(const std::string& path, int& errorNumber)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        errorNumber = errno;
        return -1;
    }
    struct stat status { };
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        errorNumber = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

int OpenInput(const std::string& path, bool standardInput, int& errorNumber)
{
    if (!standardInput)
        return OpenForReading(path, errorNumber);
    errorNumber = EBADF;
    return WasClosedAtStart(STDIN_FILENO) ? -1 : fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
}

long ReadInput(int descriptor, char* into, std::size_t size) { return read(descriptor, into, size); }

void CloseInput(int descriptor) { close(descriptor); }

bool ReadRuleTable(const std::string& path, RuleTable& rules, std::string& error)
{
    int errorNumber = 0;
    const int descriptor = OpenForReading(path, errorNumber);
    std::FILE* stream = descriptor >= 0 ? fdopen(descriptor, "rb") : nullptr;
    if (stream == nullptr) {
        if (descriptor >= 0) {
            errorNumber = errno;
            close(descriptor);
        }
        error = "cannot read rule file '" + path + "': " + std::strerror(errorNumber);
        return false;
    }

    // The program's line reader over this stream: its reader opens regular files only, and these lines
    // must read exactly as its own do. Only the 219 lines are read, so an endless stream is no trouble.
    ReadFile file;
    file.Source = StreamFileSource(stream);
    file.Buffer.assign(ReadChunkSize, 0);
    RuleTable loaded;
    ReadRuleEntries(file, loaded);
    const bool failed = std::ferror(stream) != 0;
    const int readError = errno;
    CloseReadFile(file);
    if (failed) {
        error = "cannot read rule file '" + path + "': " + std::strerror(readError != 0 ? readError : EIO);
        return false;
    }
    rules = loaded;
    return true;
}

bool NameTaken(const std::string& path)
{
    struct stat status { };
    return lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

std::string InstalledRuleFile(const std::string& dataFolder) { return dataFolder + "/langton.txt"; }

std::string_view SystemHelpOnRules()
{
    return R"(  --rules FILE        read the rule table from FILE, which may also be a pipe,
                      /dev/stdin or <(...). Without --rules it is read from
                      langton.txt in the working directory or, where there is
                      none, from the installed table (below). A rule file that
                      cannot be opened or read is an error (exit status 1).
)";
}

std::string_view SystemHelpOnOutputs()
{
    return R"(Each output appears whole or not at all: it is written to a temporary file in
the same folder and renamed into place once complete. A file replaced this way
keeps its permissions, and its owner and group where the user may set them; a
file that the user could not write with the shell's '>' is refused. A link is
followed, and one that points at no file yet creates the file it points at. A
device or a pipe, such as /dev/null, is written in place, and /dev/stdout,
/dev/stderr and /dev/fd/N stand for the open descriptor itself: a file opened
with '>>' is appended to. No two outputs may be the same file; the line of
--cycle and the table of --table each count as one on standard output.

Nor may an output be a file the run reads (exit status 2). The rule file, be
it --rules, langton.txt or the installed table, is never written, and the
--start pattern only by --rle: the pattern is read whole before any output is
opened, so --start p.rle --rle p.rle advances it in place. A terminal or a
pipe is no file: it may be read and written both.

An output whose folder the user may not create files in is refused, and so is
another user's file in a sticky folder such as /tmp, which only its owner may
replace: the temporary file cannot be made or renamed there, and writing the
file in place would lose the promise of whole or nothing. To write such a file
in place, give '-' and let the shell do it: --dump - > FILE.

)";
}
