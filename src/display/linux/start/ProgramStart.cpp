// ProgramStart.cpp: the viewer's executable on Linux. SDL2 pulls some fifty libraries into a process
// (X11, Wayland, libdecor, PulseAudio, ALSA...), and the dynamic loader takes milliseconds to map them
// before anything of ours runs: a quit signal then would kill the process. So the executable links the C
// library alone; it makes the quit signals end the process quietly first, and only then loads the display
// module, which holds the program and the libraries beneath it, from beside the executable itself, never
// from a path the environment gives, so that the build folder's program and the installed one each run
// their own module.
//
// The module is read once and loaded from a private copy of what was read: copying a new module over the
// file (cp truncates and rewrites the same inode) would otherwise change the code of a running viewer
// under it. What was read is checked before the loader sees it, so that a truncated file ends the
// program with 0 instead of a SIGBUS inside the loader.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "display/linux/QuitSignals.h"
#include "files/posix/StandardDescriptors.h"
#include "display/linux/start/DisplayModule.h"
#include "display/linux/start/ModuleImage.h"

#ifndef MFD_EXEC
#define MFD_EXEC                                                                                             \
    0x0010U // Linux 6.3: executable on a system that makes memory files non-executable by default
#endif

namespace {

// The module's copy on disk, where it cannot be kept in memory alone: removed once loaded, or by a quit
// signal before then.
char temporaryCopy[32];
volatile sig_atomic_t temporaryCopyExists = 0;

[[noreturn]] void OnEarlyQuitSignal(int)
{
    if (temporaryCopyExists)
        unlink(temporaryCopy);
    _exit(0);
}

// Until the module's own handlers replace this one, a quit signal ends the process at once with 0, as it
// does whenever the window's loop does not poll yet.
void EndQuietlyOnQuitSignals() { InstallQuitSignalHandler(OnEarlyQuitSignal); }

// A timer armed by whoever started the program survives the exec; its SIGALRM would end the process before
// the module takes that signal over for its own timer.
void StopInheritedTimer()
{
    struct itimerval stopped { };
    setitimer(ITIMER_REAL, &stopped, nullptr);
}

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1)
        : descriptor_(descriptor)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(); }
    void Reset(int descriptor = -1)
    {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = descriptor;
    }
    int Get() const { return descriptor_; }
    bool IsOpen() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

// The folder that holds the file path names, once the symbolic links it ends in are followed, each from
// the folder of the link, as the kernel follows them (the installed program's name on the PATH is a link
// into the package's own library folder); fileName is left holding the file's name in it. The folders
// are held open, never spelled out: the program's folder may lie deeper than PATH_MAX allows a path,
// reached by relative names.
bool OpenFolderOf(const char* path, Descriptor& folder, char (&fileName)[NAME_MAX + 1])
{
    folder.Reset();
    char target[PATH_MAX];
    for (int links = 0; links <= 40; ++links) { // 40: as many as the kernel follows
        const char* const slash = strrchr(path, '/');
        const char* const name = slash != nullptr ? slash + 1 : path;
        const size_t nameLength = strlen(name);
        if (nameLength == 0 || nameLength > NAME_MAX)
            return false;
        memcpy(fileName, name, nameLength + 1);
        if (slash != nullptr) {
            char parent[PATH_MAX];
            const size_t parentLength = slash == path ? 1 : static_cast<size_t>(slash - path);
            if (parentLength >= sizeof parent)
                return false;
            memcpy(parent, path, parentLength);
            parent[parentLength] = '\0';
            // From the working folder at first, which need not be one this user may enter.
            folder.Reset(
                openat(folder.IsOpen() ? folder.Get() : AT_FDCWD, parent, O_PATH | O_DIRECTORY | O_CLOEXEC));
        } else if (!folder.IsOpen()) {
            folder.Reset(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        if (!folder.IsOpen())
            return false;
        const ssize_t length = readlinkat(folder.Get(), fileName, target, sizeof target);
        if (length < 0)
            return errno == EINVAL; // not a link: the file itself
        if (length == 0 || length >= static_cast<ssize_t>(sizeof target))
            return false;
        target[length] = '\0';
        path = target;
    }
    return false;
}

// Whether the file is this program: its program headers are those the loader mapped for it.
bool IsThisProgram(int folder, const char* name)
{
    const Descriptor file(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    ElfW(Ehdr) header;
    if (!file.IsOpen() || pread(file.Get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header))
        return false;
    const size_t count = getauxval(AT_PHNUM);
    const auto* const ownHeaders = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
    ElfW(Phdr) headers[64];
    if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phentsize != sizeof(ElfW(Phdr))
        || header.e_phnum != count || count == 0 || count > sizeof headers / sizeof headers[0]
        || ownHeaders == nullptr)
        return false;
    const ssize_t length = static_cast<ssize_t>(count * sizeof headers[0]);
    return pread(file.Get(), headers, static_cast<size_t>(length), static_cast<off_t>(header.e_phoff))
        == length
        && memcmp(headers, ownHeaders, static_cast<size_t>(length)) == 0;
}

// The folder of the program's own file. /proc/self/exe names it, as the kernel resolved it, unless /proc
// is not mounted, the path outgrows PATH_MAX, or the loader was started by name with the program as its
// argument (the loader is then the executable, and has no interpreter: AT_BASE is 0). Then the name the
// program was started by: AT_EXECFN, the kernel's (which the loader brings up to date when it runs the
// program), else argv[0]. Where the loader ran the program either may name another file, so it counts
// only if the file there is this program. A name without a slash is the working folder's, as for the
// kernel and the loader, never one searched for on the PATH.
bool OpenProgramFolder(const char* argument0, Descriptor& folder, char (&fileName)[NAME_MAX + 1])
{
    const bool startedByLoader = getauxval(AT_BASE) == 0;
    if (!startedByLoader) {
        char path[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
        if (length > 0 && length < static_cast<ssize_t>(sizeof path)) {
            path[length] = '\0';
            if (OpenFolderOf(path, folder, fileName))
                return true;
        }
    }
    const auto* const executableName = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (executableName != nullptr && OpenFolderOf(executableName, folder, fileName)
        && (!startedByLoader || IsThisProgram(folder.Get(), fileName)))
        return true;
    return argument0 != nullptr && OpenFolderOf(argument0, folder, fileName)
        && IsThisProgram(folder.Get(), fileName);
}

struct Image {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() { free(bytes); }
};

// The whole of a regular file as it reads now. A module of a gigabyte is no module of ours.
bool ReadWhole(int file, Image& image)
{
    constexpr size_t Largest = size_t { 1 } << 30;
    struct stat status { };
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)
        || static_cast<size_t>(status.st_size) > Largest)
        return false;
    size_t capacity = static_cast<size_t>(status.st_size) + 1; // room to see the end at once
    image.bytes = static_cast<unsigned char*>(malloc(capacity));
    while (image.bytes != nullptr) {
        if (image.size == capacity) { // it grew while read
            if (capacity > Largest)
                return false;
            capacity *= 2;
            auto* const larger = static_cast<unsigned char*>(realloc(image.bytes, capacity));
            if (larger == nullptr)
                return false;
            image.bytes = larger;
        }
        const ssize_t count = read(file, image.bytes + image.size, capacity - image.size);
        if (count == 0)
            return true;
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            image.size += static_cast<size_t>(count);
    }
    return false;
}

bool WriteWhole(int file, const Image& image)
{
    for (size_t written = 0; written < image.size;) {
        const ssize_t count = write(file, image.bytes + written, image.size - written);
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            written += static_cast<size_t>(count);
    }
    return true;
}

// This program's own ELF header, as mapped: what a module must match to be loadable into it.
const ElfW(Ehdr) * OwnHeader()
{
    const ElfW(Ehdr)* found = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* program, size_t, void* result) {
            for (ElfW(Half) index = 0; index < program->dlpi_phnum; ++index) {
                const ElfW(Phdr)& segment = program->dlpi_phdr[index];
                if (segment.p_type == PT_LOAD && segment.p_offset == 0)
                    *static_cast<const ElfW(Ehdr)**>(result)
                        = reinterpret_cast<const ElfW(Ehdr)*>(program->dlpi_addr + segment.p_vaddr);
            }
            return 1; // the program comes first; nothing after it
        },
        &found);
    return found;
}

// Writing the copy is all the program writes. A file size limit (ulimit -f) below the module's size would
// end the process with SIGXFSZ at the first byte past it: while the copy is written, the soft limit is
// raised as far as the hard one allows and the signal is ignored, so that a write past the hard limit
// fails with EFBIG instead.
class CopiesMayBeWritten {
public:
    CopiesMayBeWritten()
    {
        lifted_ = getrlimit(RLIMIT_FSIZE, &limit_) == 0 && limit_.rlim_cur != limit_.rlim_max;
        if (lifted_) {
            struct rlimit raised = limit_;
            raised.rlim_cur = raised.rlim_max;
            lifted_ = setrlimit(RLIMIT_FSIZE, &raised) == 0;
        }
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &previous_);
    }
    CopiesMayBeWritten(const CopiesMayBeWritten&) = delete;
    CopiesMayBeWritten& operator=(const CopiesMayBeWritten&) = delete;
    ~CopiesMayBeWritten()
    {
        sigaction(SIGXFSZ, &previous_, nullptr);
        if (lifted_)
            setrlimit(RLIMIT_FSIZE, &limit_);
    }

private:
    struct rlimit limit_ { };
    bool lifted_ = false;
    struct sigaction previous_ { };
};

// Every symbol bound now: a library that lacks one fails here, quietly, rather than in the middle of a
// frame.
void* Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

// The sanitizers' symbolizer, a process of its own, reads the module's symbols by the name it was loaded
// by: in such a build the memory file stays open under that name. Otherwise it takes no descriptor from
// the program once loaded.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool KeepModuleFileOpen = true;
#elif defined(__has_feature)
constexpr bool KeepModuleFileOpen = __has_feature(address_sanitizer);
#else
constexpr bool KeepModuleFileOpen = false;
#endif

// The image loaded from a memory file of its own, sealed: nothing can change it afterwards. The loader
// takes a path, and the memory file has one only through /proc; preferably by the process's number, which
// another process can open too. Returns false where the memory file cannot be made or named (then loaded
// stays null).
bool LoadFromMemoryFile(const Image& image, void*& loaded)
{
    constexpr unsigned int Flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    int copy = memfd_create(DisplayModuleFileName, Flags | MFD_EXEC);
    if (copy < 0 && errno == EINVAL) // a kernel before Linux 6.3, which knows no MFD_EXEC
        copy = memfd_create(DisplayModuleFileName, Flags);
    if (copy < 0)
        return false;
    struct stat made { };
    if (!WriteWhole(copy, image) || fstat(copy, &made) != 0) {
        close(copy);
        return false;
    }
    fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    char names[2][64];
    snprintf(names[0], sizeof names[0], "/proc/%ld/fd/%d", static_cast<long>(getpid()), copy);
    snprintf(names[1], sizeof names[1], "/proc/self/fd/%d", copy);
    for (const char* const path : names) {
        struct stat named { };
        if (stat(path, &named) == 0 && named.st_dev == made.st_dev && named.st_ino == made.st_ino) {
            loaded = Load(path);
            if (loaded == nullptr || !KeepModuleFileOpen)
                close(copy); // the mapping keeps the memory file
            return true;
        }
    }
    close(copy);
    return false;
}

// Without /proc: the image written to a private file of a temporary folder, loaded by its path and
// removed at once. A folder mounted noexec refuses the mapping; the next one is tried.
void* LoadFromTemporaryCopy(const Image& image)
{
    constexpr const char* Folders[] = { "/dev/shm", "/tmp", "/var/tmp" };
    for (const char* const folder : Folders) {
        snprintf(temporaryCopy, sizeof temporaryCopy, "%s/langton-XXXXXX", folder);
        const int file = mkostemp(temporaryCopy, O_CLOEXEC);
        if (file < 0)
            continue;
        temporaryCopyExists = 1;
        // Its owner's alone, and readable by the owner whatever the umask.
        const bool written = fchmod(file, S_IRUSR | S_IWUSR) == 0 && WriteWhole(file, image);
        void* const loaded = close(file) == 0 && written ? Load(temporaryCopy) : nullptr;
        unlink(temporaryCopy);
        temporaryCopyExists = 0;
        if (loaded != nullptr)
            return loaded;
    }
    return nullptr;
}

// Where no copy can be written (a file size limit, no memory files and no temporary folder), the module's
// own file, checked as it was read: only a rewrite in the moment since then can reach the loader. By its
// descriptor through /proc, else by its name from its folder, the working folder given back at once.
void* LoadInPlace(int folder, int file)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", file);
    struct stat named { };
    struct stat opened { };
    if (stat(path, &named) == 0 && fstat(file, &opened) == 0 && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino)
        return Load(path);
    const Descriptor working(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    char name[sizeof DisplayModuleFileName + 2] = "./";
    memcpy(name + 2, DisplayModuleFileName, sizeof DisplayModuleFileName);
    if (!working.IsOpen() || fchdir(folder) != 0)
        return nullptr;
    void* const loaded = Load(name);
    if (fchdir(working.Get()) != 0)
        return nullptr; // the rule file would be looked for elsewhere: better no window at all
    return loaded;
}

// The module beside the program, or null where there is none that this program can load.
void* LoadDisplayModule(const char* argument0)
{
    Descriptor folder;
    char programName[NAME_MAX + 1];
    if (!OpenProgramFolder(argument0, folder, programName))
        return nullptr;
    // Not blocking on a FIFO of that name; a folder or a device is refused by ReadWhole.
    const Descriptor file(
        openat(folder.Get(), DisplayModuleFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    Image image;
    if (!file.IsOpen() || !ReadWhole(file.Get(), image))
        return nullptr;
    const ElfW(Ehdr)* const host = OwnHeader();
    if (host == nullptr || !IsLoadableModule(image.bytes, image.size, *host))
        return nullptr;
    void* loaded = nullptr;
    {
        const CopiesMayBeWritten copies;
        if (LoadFromMemoryFile(image, loaded))
            return loaded;
        loaded = LoadFromTemporaryCopy(image);
    }
    return loaded != nullptr ? loaded : LoadInPlace(folder.Get(), file.Get());
}

} // namespace

int main(int, char** arguments)
{
    EndQuietlyOnQuitSignals();
    StopInheritedTimer();
    OccupyStandardDescriptors();
    void* const module = LoadDisplayModule(arguments[0]);
    if (module == nullptr)
        return 0; // as with no display: nothing to show, and nothing to say
    const auto entry = reinterpret_cast<DisplayModuleEntry>(dlsym(module, DisplayModuleEntryName));
    return entry != nullptr ? entry() : 0;
}
