// OutputFile.cpp: langton-sim's files and process on Windows, through the Win32 file API. Names are
// bytes in the system's code page, as the command line gives them and as the viewer opens its rule file.
#include "OutputFile.h"

// Before windows.h, whose ReadFile function would hide the reader's struct of that name.
#include "automaton/ReadFile.h"
#include "automaton/RuleTable.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <windows.h>

#include "SimInputs.h"
#include "SimOptions.h"

namespace {

// Set by PrepareProcess before it puts NUL in a missing descriptor's place. From then on the
// descriptor looks open, so this is the record that nothing was there; WasClosedAtStart reads it.
bool closedAtStart[3] {};

// Temporary files to remove when Ctrl+C, Ctrl+Break or the console's closing ends the process; the
// handler runs on a thread of its own.
constexpr std::size_t SlotCount = 8; // more than there are outputs
struct TemporarySlot {
    // Set and cleared by the thread that writes the outputs, read by the handler's thread, hence
    // the interlocked writes.
    volatile LONG InUse;
    // A full path, so the handler needs neither the working directory nor an open folder. It holds
    // 324 characters with the terminator when MAX_PATH is 260; a longer name is not registered.
    wchar_t Name[MAX_PATH + 64];
};
TemporarySlot slots[SlotCount] {};

// Does nothing while no slot is in use. It can delete a file whose stream is still open because
// OpenForWriting shares deletion.
BOOL WINAPI RemoveTemporaryFiles(DWORD)
{
    for (TemporarySlot& slot : slots)
        if (slot.InUse != 0)
            DeleteFileW(slot.Name);
    return FALSE; // and then the default: the process ends
}

// Converts in two calls, one to measure and one to fill. The length is passed, so no terminator is
// counted or written. Empty text returns early because MultiByteToWideChar treats a length of 0 as
// an error.
std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The way back, for the names kept in OutputFile, which are byte strings; Wide turns them into
// UTF-16 again for the Win32 calls.
std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                        nullptr);
    return narrow;
}

// The system's reason as errno's words where there is one, so that messages read as on Linux.
std::string ErrorText(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return std::strerror(EACCES);
    // Kept apart from the refusals above: "permission denied" would send the user to the file's
    // permissions, when closing the other program is what helps.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "the file is in use by another program";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::strerror(ENOSPC);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::strerror(ENAMETOOLONG);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return std::strerror(EINVAL);
    default:
        break;
    }
    // FormatMessageA allocates the buffer and stores its address here, hence the cast and the
    // LocalFree. If it has no text for the code, the pointer stays null, which LocalFree accepts,
    // and the reason becomes the word "error" and the number.
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
    LocalFree(text);
    // System messages end in a full stop and a line break; both go, because the reason becomes
    // part of a one-line message.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

// Fills in only the path, which lets OutputError word messages about names that have no resolved
// output yet.
std::string Reason(const std::string& path, const std::string& why)
{
    OutputFile named;
    named.Path = path;
    return OutputError(named, why);
}

// The first call returns the size with the terminator, the second the length without it, so the
// resize drops the extra character: for C:\a.txt, 9 and then 8. An empty result means failure,
// with the cause in GetLastError. This step also turns a plain NUL into the \\.\NUL that
// IsDevicePath looks for.
std::wstring FullPath(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(length);
    return full;
}

// The name of a device, such as NUL or CON, whatever folder it is named in: "\\.\NUL".
bool IsDevicePath(const std::wstring& full) { return full.starts_with(L"\\\\.\\"); }

// Names compare as Windows compares them: without case.
std::wstring Folded(std::wstring name)
{
    if (!name.empty())
        CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

// What the handle is open on, by volume and file index: one file whatever name (a short 8.3 one, a
// link, \\?\) led to it.
bool IdentityOf(HANDLE handle, OutputFile& file)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    file.Device = information.dwVolumeSerialNumber;
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4294967301.
    file.Inode = (std::uint64_t { information.nFileIndexHigh } << 32) | information.nFileIndexLow;
    return true;
}

bool IdentityOfName(const std::wstring& name, OutputFile& file)
{
    // No access asked for, and every sharing allowed: only to know what it is. Folders need the flag.
    HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = IdentityOf(handle, file);
    CloseHandle(handle);
    return known;
}

// The standard handle of the descriptor (0 to 2): a file on a disk is known by its identity, anything
// else (a console, a pipe, NUL) is no file.
bool ResolveStandard(OutputFile& output, int descriptor, std::string& error)
{
    output.Kind = OutputKind::Stream;
    output.Descriptor = descriptor;
    // The closed check comes first: such a descriptor now leads to NUL, and without the check an
    // output sent there would vanish without an error. _get_osfhandle gives -1 for a bad
    // descriptor and -2 for a standard stream that is attached to nothing.
    const intptr_t handle
        = descriptor >= 0 && !WasClosedAtStart(descriptor) ? _get_osfhandle(descriptor) : -1;
    if (handle == -1 || handle == -2) {
        error = Reason(output.Path, std::strerror(EBADF));
        return false;
    }
    const HANDLE system = reinterpret_cast<HANDLE>(handle);
    // Identity is asked for only on a disk file. A console or a pipe still resolves, but with
    // RegularFile false, and SameTarget tests that before it relies on Device and Inode.
    output.RegularFile = GetFileType(system) == FILE_TYPE_DISK && IdentityOf(system, output);
    return true;
}

// Only finds out what the name leads to; nothing is created or changed. A device is to be written
// in place, a missing file is described by its folder, and an existing one by its own identity.
// The last two keep the Kind that a fresh OutputFile starts with.
bool ResolveName(OutputFile& output, const std::string& path, std::string& error)
{
    const std::wstring full = FullPath(Wide(path));
    if (full.empty()) {
        error = Reason(path, ErrorText(GetLastError()));
        return false;
    }
    if (IsDevicePath(full)) {
        // A device is opened and written as it is; nothing can be renamed over it.
        output.Kind = OutputKind::InPlace;
        output.Target = Narrow(full);
        return true;
    }
    const std::size_t slash = full.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? L"." : full.substr(0, slash + 1);
    const std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD reason = GetLastError();
        // Only a missing last part makes a new file. A missing folder is reported as
        // ERROR_PATH_NOT_FOUND and refused here, and so is a path that ends in a slash, which
        // leaves no name to create.
        if (reason != ERROR_FILE_NOT_FOUND || name.empty()) {
            error = Reason(path, ErrorText(reason));
            return false;
        }
        // A new file: known by its folder and its name there.
        const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
        // IdentityOfName stores the folder's volume and index in the output, so two new files in
        // one folder have equal Device and Inode and differ only in Name.
        if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            || !IdentityOfName(folder, output)) {
            error = Reason(path,
                           ErrorText(folderAttributes == INVALID_FILE_ATTRIBUTES ? GetLastError()
                                                                                 : ERROR_PATH_NOT_FOUND));
            return false;
        }
        output.Target = Narrow(full);
        output.Folder = Narrow(folder);
        // Upper case for comparison only: out.txt and OUT.TXT must count as one file. The file
        // itself is created under Target, which keeps the case given.
        output.Name = Narrow(Folded(name));
        output.RegularFile = true;
        return true;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = Reason(path, std::strerror(EISDIR));
        return false;
    }
    // A link is followed to the file it names, which is the one replaced.
    HANDLE handle = CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = Reason(path, ErrorText(GetLastError()));
        return false;
    }
    std::wstring target = full;
    // The attributes are those of the link itself, while the handle is open on what it points to,
    // so the final path is asked of the handle. A result of 0 is a failure, and one of MAX_PATH +
    // 8 or more means that the name did not fit; in both cases target stays as it was.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        wchar_t final[MAX_PATH + 8] {};
        const DWORD length = GetFinalPathNameByHandleW(handle, final, MAX_PATH + 8, FILE_NAME_NORMALIZED);
        if (length > 0 && length < MAX_PATH + 8)
            target = final;
    }
    const bool known = IdentityOf(handle, output);
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    if (!known || !disk) {
        output.Kind = OutputKind::InPlace;
        output.Target = Narrow(full);
        return true;
    }
    const std::size_t targetSlash = target.find_last_of(L"\\/");
    output.Target = Narrow(target);
    output.Folder = Narrow(target.substr(0, targetSlash + 1));
    output.Name = Narrow(target.substr(targetSlash + 1));
    // Makes CreateTemporaryFile test that the old file may be written, and SameTarget compare the
    // file's own identity instead of folder and name.
    output.Exists = true;
    output.RegularFile = true;
    return true;
}

// Serves two uses: OPEN_EXISTING to test an old file and CREATE_NEW for a temporary one. Sharing
// deletion lets the console handler remove a temporary file that is still open. Writing is not
// shared, so no other program can open the file for writing meanwhile, and the test fails if one
// already has.
HANDLE OpenForWriting(const std::wstring& name, DWORD creation)
{
    return CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Takes over the handle: the descriptor owns it and the stream owns the descriptor, so one fclose
// ends all three. On failure only the outermost layer reached is closed, since _close also closes
// the handle under it. INVALID_HANDLE_VALUE may be passed straight from CreateFileW, whose error
// is then the one reported.
bool AttachStream(OutputFile& output, HANDLE handle, std::string& error)
{
    const int descriptor = handle == INVALID_HANDLE_VALUE
        ? -1
        : _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    output.Stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (output.Stream == nullptr) {
        error = Reason(output.Path, ErrorText(GetLastError()));
        if (descriptor >= 0)
            _close(descriptor);
        else if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        return false;
    }
    return true;
}

std::wstring RandomLetters(std::size_t count)
{
    // Seeded once, at the first call. The process id and the tick count are mixed in so that runs
    // side by side draw different names; CREATE_NEW still decides whether a name is free.
    static std::mt19937 random(std::random_device {}() ^ GetCurrentProcessId() ^ GetTickCount());
    std::uniform_int_distribution<int> letter(0, 25);
    std::wstring letters;
    for (std::size_t index = 0; index < count; ++index)
        letters += static_cast<wchar_t>(L'a' + letter(random));
    return letters;
}

bool CreateTemporaryFile(OutputFile& output, std::string& error)
{
    const std::wstring target = Wide(output.Target);
    if (output.Exists) {
        // As the shell's > would refuse it: a read-only file, or one that may not be opened for writing.
        const DWORD attributes = GetFileAttributesW(target.c_str());
        // Opened with OPEN_EXISTING, which neither truncates nor creates, so the test leaves the
        // old contents alone. It runs when the output is opened, before anything is computed into
        // it.
        HANDLE probe = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? INVALID_HANDLE_VALUE
                                                                   : OpenForWriting(target, OPEN_EXISTING);
        if (probe == INVALID_HANDLE_VALUE) {
            error = Reason(output.Path,
                           ErrorText((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? ERROR_ACCESS_DENIED
                                                                                 : GetLastError()));
            return false;
        }
        CloseHandle(probe);
    }
    // With every slot taken this ends at SlotCount; the file is then written all the same, but the
    // console handler does not know of it.
    std::size_t slot = 0;
    while (slot < SlotCount && slots[slot].InUse != 0)
        ++slot;
    const std::wstring folder = Wide(output.Folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = folder + L".langton-sim-" + RandomLetters(8) + L".tmp";
        HANDLE handle = OpenForWriting(name, CREATE_NEW);
        // Only a name already in use is worth another draw, out of 26^8, about 209 billion. Any
        // other failure would repeat with every name and is reported at once.
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        if (handle == INVALID_HANDLE_VALUE) {
            error = "cannot write '" + output.Path + "': cannot create a file in the folder '"
                + Narrow(folder) + "': " + ErrorText(GetLastError());
            return false;
        }
        output.TemporaryName = Narrow(name);
        // Strictly less, so that wcscpy has room for the terminator.
        if (slot < SlotCount && name.size() < MAX_PATH + 64) {
            std::wcscpy(slots[slot].Name, name.c_str());
            // Set after the name is copied: the handler may run at any moment and must not find a
            // slot in use with half a name.
            InterlockedExchange(&slots[slot].InUse, 1);
            output.Slot = static_cast<int>(slot);
        }
        return AttachStream(output, handle, error);
    }
    error = Reason(output.Path, "no temporary name is free in its folder");
    return false;
}

// Clears only the flag; the old name stays until the slot is used again. Setting Slot to -1 makes
// a second call harmless, even when another output has since taken the slot.
void ForgetTemporaryFile(OutputFile& output)
{
    if (output.Slot >= 0)
        InterlockedExchange(&slots[static_cast<std::size_t>(output.Slot)].InUse, 0);
    output.Slot = -1;
}

} // namespace

// Has to run before any other file is opened: the C runtime hands out the lowest free descriptor,
// so an output could otherwise become descriptor 1 or 2 and receive whatever is printed there.
void PrepareProcess()
{
    // A descriptor that is not open gets NUL, so that the next file opened does not take its place.
    static const char* const modes[3] = { "rb", "wb", "wb" };
    std::FILE* const streams[3] = { stdin, stdout, stderr };
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        const intptr_t handle = _get_osfhandle(descriptor);
        if (handle == -1 || handle == -2) {
            closedAtStart[descriptor] = true;
            std::freopen("NUL", modes[descriptor], streams[descriptor]);
        }
        // Every output byte for byte: no CR before LF.
        _setmode(descriptor, _O_BINARY);
    }
    SetConsoleCtrlHandler(RemoveTemporaryFiles, TRUE);
}

// Any number outside 0 to 2 answers false.
bool WasClosedAtStart(int descriptor)
{
    return descriptor >= 0 && descriptor < 3 && closedAtStart[descriptor];
}

// Starts from a fresh OutputFile, so it must not be given one that is still open. Resolving opens
// nothing for writing, which lets outputs and inputs be compared with SameTarget and
// WritesOverInput before OpenOutput touches a file.
bool ResolveOutput(OutputFile& output, const std::string& path, std::string& error)
{
    output = OutputFile {};
    output.Path = path;
    if (path == StandardOutputName)
        return ResolveStandard(output, 1, error);
    return ResolveName(output, path, error);
}

// The caller says whether standard input is meant; a path of "-" is taken here as an ordinary file
// name. The reason for a failure is dropped and only the result is returned.
bool ResolveInput(OutputFile& input, const std::string& path, bool standardInput)
{
    input = OutputFile {};
    input.Path = path;
    std::string ignored;
    if (standardInput)
        return ResolveStandard(input, 0, ignored);
    return ResolveName(input, path, ignored);
}

bool SameTarget(const OutputFile& first, const OutputFile& second)
{
    // Settled by number, because a console or a pipe has no identity to compare: "-" given twice
    // is one target.
    if (first.Kind == OutputKind::Stream && second.Kind == OutputKind::Stream
        && first.Descriptor == second.Descriptor)
        return true;
    // A device by its name; both outputs thrown away in NUL loses nothing.
    if (first.Kind == OutputKind::InPlace || second.Kind == OutputKind::InPlace)
        return first.Kind == second.Kind && Folded(Wide(first.Target)) == Folded(Wide(second.Target))
            && Folded(Wide(first.Target)) != L"\\\\.\\NUL";
    // A file not there yet is known by its folder and its name there; anything else by itself.
    const bool firstIsNew = first.Kind == OutputKind::Replaced && !first.Exists;
    const bool secondIsNew = second.Kind == OutputKind::Replaced && !second.Exists;
    // Device and Inode mean something only for a regular file or a new one. With an existing file
    // first and a pipe second this test answers false; with the pipe first, the next one does. New
    // files pass both, as ResolveName marks them regular.
    if (!firstIsNew && !second.RegularFile)
        return false;
    if (!secondIsNew && !first.RegularFile)
        return false;
    // A new file never equals an existing one. Two new files need the same folder and the same
    // folded name; two existing ones need only the same identity, so two hard links to one file
    // match although their names differ.
    return firstIsNew == secondIsNew && first.Device == second.Device && first.Inode == second.Inode
        && (!firstIsNew || first.Name == second.Name);
}

// The RegularFile tests let a console be read and written in one run: CON on both sides would be
// the same target to SameTarget.
bool WritesOverInput(const OutputFile& output, const OutputFile& input)
{
    return output.RegularFile && input.RegularFile && SameTarget(output, input);
}

// Sets Stream for WriteOutput. After success the output must end in CommitOutput or DiscardOutput;
// for a replaced file, the name asked for does not change until the commit.
bool OpenOutput(OutputFile& output, std::string& error)
{
    switch (output.Kind) {
    case OutputKind::Stream: {
        // A duplicate of its own, so that closing the stream leaves standard output itself open.
        const int descriptor = _dup(output.Descriptor);
        output.Stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
        if (output.Stream == nullptr) {
            error = Reason(output.Path, std::strerror(errno));
            return false;
        }
        _setmode(descriptor, _O_BINARY);
        return true;
    }
    case OutputKind::InPlace:
        // OPEN_EXISTING, since a device is there already and must not be created. Other programs
        // may go on reading and writing it.
        return AttachStream(output,
                            CreateFileW(Wide(output.Target).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                        nullptr),
                            error);
    case OutputKind::Replaced:
        return CreateTemporaryFile(output, error);
    }
    return false;
}

bool WriteOutput(OutputFile& output, std::string_view bytes, std::string& error)
{
    // Success may mean only that the bytes are in the stream's buffer; a full disk can show up as
    // late as the flush in CommitOutput.
    if (std::fwrite(bytes.data(), 1, bytes.size(), output.Stream) != bytes.size()) {
        error = Reason(output.Path, std::strerror(errno));
        return false;
    }
    return true;
}

bool CommitOutput(OutputFile& output, std::string& error)
{
    // Cleared so that an error left by some earlier call is not blamed on this flush. If an
    // earlier write failed and the flush itself succeeds, ferror still reports it, errno stays 0
    // and the reason becomes EIO.
    errno = 0;
    const bool written = std::fflush(output.Stream) == 0 && !std::ferror(output.Stream);
    const int writeError = errno != 0 ? errno : EIO;
    // Closed even after a failed write, and before the move, because closing can fail too and an
    // incomplete file must not take the old one's place. Its errno is saved before other calls can
    // change it.
    const bool closed = std::fclose(output.Stream) == 0;
    const int closeError = errno;
    // fclose ends the stream even when it fails; without this DiscardOutput would close it a
    // second time.
    output.Stream = nullptr;
    if (!written || !closed) {
        error = Reason(output.Path, std::strerror(!written ? writeError : closeError));
        DiscardOutput(output);
        return false;
    }
    // Replaced whole in one step, the move itself written through to the disk before it returns.
    if (output.Kind == OutputKind::Replaced
        && !MoveFileExW(Wide(output.TemporaryName).c_str(), Wide(output.Target).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Reason(output.Path, ErrorText(GetLastError()));
        DiscardOutput(output);
        return false;
    }
    // An empty name keeps DiscardOutput from deleting anything, so that it only frees the slot.
    // Until then the handler would merely try a name that no longer exists.
    output.TemporaryName.clear(); // moved: nothing left to remove
    DiscardOutput(output);
    return true;
}

// Serves for failure and for the end of a commit, and may be called again, since each step resets
// what it used. The stream is closed before the deletion, because Windows keeps a deleted file
// until its last handle closes. The slot is freed last, so the handler can remove the file up to
// that point.
void DiscardOutput(OutputFile& output)
{
    if (output.Stream != nullptr)
        std::fclose(output.Stream);
    output.Stream = nullptr;
    if (!output.TemporaryName.empty())
        DeleteFileW(Wide(output.TemporaryName).c_str());
    output.TemporaryName.clear();
    ForgetTemporaryFile(output);
}

int OpenInput(const std::string& path, bool standardInput, int& errorNumber)
{
    // Stands for a standard input that was closed at the start; a path that fails to open replaces
    // it below.
    errorNumber = EBADF;
    // A duplicate, so that CloseInput leaves standard input itself open.
    if (standardInput)
        return WasClosedAtStart(0) ? -1 : _dup(0);
    const int descriptor = _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        // A folder does not open at all here; say so as on Linux.
        const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
        errorNumber = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
            ? EISDIR
            : errno;
    }
    return descriptor;
}

long ReadInput(int descriptor, char* into, std::size_t size)
{
    // _read takes an unsigned count and rejects one above INT_MAX, so a request is cut to
    // 0x40000000 bytes, 1 GiB: asking for 3 GiB yields at most 1. A caller must accept short
    // reads; 0 is the end and -1 a failure.
    return _read(descriptor, into, static_cast<unsigned>(size > 0x40000000u ? 0x40000000u : size));
}

void CloseInput(int descriptor) { _close(descriptor); }

bool ReadRuleTable(const std::string& path, RuleTable& rules, std::string& error)
{
    // The viewer's own reader, file source and all: a file on a disk, read to its 219th line.
    struct ReadFile file;
    if (OpenFileForReading(file, path.c_str()) == 0) {
        // Saved before GetFileAttributesW, which may overwrite it. ERROR_SUCCESS here means the
        // reader turned the name down without a system error, hence "not a file" below.
        const DWORD reason = GetLastError();
        const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
        const std::string why
            = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
            ? std::strerror(EISDIR)
            : reason == ERROR_SUCCESS ? "not a file"
                                      : ErrorText(reason);
        error = "cannot read rule file '" + path + "': " + why;
        return false;
    }
    // Read into a table of its own, so that the caller's rules stay untouched when the file cannot
    // be opened.
    RuleTable loaded;
    ReadRuleEntries(file, loaded);
    CloseReadFile(file);
    rules = loaded;
    return true;
}

bool NameTaken(const std::string& path)
{
    if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // Only a missing file or folder makes the name free. Any other failure, such as access denied,
    // counts as taken, since something may be there.
    const DWORD reason = GetLastError();
    return reason != ERROR_FILE_NOT_FOUND && reason != ERROR_PATH_NOT_FOUND;
}

bool StandardErrorIsTerminal()
{
    // GetConsoleMode succeeds only on a console, so a redirected standard error gives false; the
    // mode itself is not used.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The data folder is not used: the table is looked for beside the program.
std::string InstalledRuleFile(const std::string&)
{
    wchar_t program[MAX_PATH + 1] {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
    std::wstring folder(program, length);
    // Keeps the last slash: C:\tools\langton-sim.exe becomes C:\tools\. Without any slash npos + 1
    // wraps to 0 and the folder is empty.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return Narrow(folder) + "langton.txt";
}

// A view of a literal, valid for the whole run. The fallback it describes is the path that
// InstalledRuleFile returns.
std::string_view SystemHelpOnRules()
{
    return R"(  --rules FILE        read the rule table from FILE, a file on a disk, as the
                      viewer reads langton.txt. Without --rules it is read
                      from langton.txt in the working directory or, where
                      there is none, from the one beside langton-sim.exe
                      (below). A rule file that cannot be opened or read is
                      an error (exit status 1).
)";
}

// States to the user what CreateTemporaryFile, ResolveName, SameTarget and CommitOutput do, so a
// change to their rules needs a change here.
std::string_view SystemHelpOnOutputs()
{
    return R"(Each output appears whole or not at all: it is written to a temporary file in
the same folder and moved over the file named once complete. A file that the
user could not write (a read-only one, or one another program holds open) is
refused. A link is followed to the file it names. A device, such as NUL or
CON, is written as it is, and NUL may take any number of outputs. No two
outputs may be the same file, whatever names lead to it: names that differ in
case, '\' and '/', a short 8.3 name, a \\?\ name; the line of --cycle and
the table of --table each count as one on standard output.

Nor may an output be a file the run reads (exit status 2). The rule file, be
it --rules, langton.txt or the one beside the program, is never written, and
the --start pattern only by --rle: the pattern is read whole before any output
is opened, so --start p.rle --rle p.rle advances it in place. A console or a
pipe is no file: it may be read and written both.

An output whose folder the user may not create files in is refused. To write
such a file in place, give '-' and let the shell do it: --dump - > FILE.

)";
}
