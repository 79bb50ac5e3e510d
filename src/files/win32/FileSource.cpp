// FileSource.cpp: the rule file's bytes on Windows, through the Win32 file API.
#include "files/FileSource.h"

#include <windows.h>

FileSource* OpenFileSource(const char* name)
{
    // The name is bytes in the system's code page, as the A functions take it. Sharing for reading
    // only keeps writers out while the table loads; OPEN_EXISTING never creates a file.
    HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    // Only a file on a disk can be read to its end: a console or a pipe could block for ever.
    // (A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.)
    BY_HANDLE_FILE_INFORMATION information {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information)
        || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return nullptr;
    }
    return static_cast<FileSource*>(handle); // the handle itself: nothing else to keep
}

std::size_t ReadFileSource(FileSource* source, unsigned char* into, std::size_t size)
{
    const DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(source), into, wanted, &got, nullptr))
        return 0;
    return got;
}

void CloseFileSource(FileSource* source) { CloseHandle(static_cast<HANDLE>(source)); }
