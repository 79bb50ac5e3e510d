// ReadFileWin32.h: the Win32 file calls under the rule file's reader. Kept apart from ReadFile.h,
// whose ReadFile would clash with the Win32 function of that name.
#pragma once
#include <cstddef>

// Opens an existing regular file by its name, for reading only; other programs may read it meanwhile
// but not write it. Null on failure, also for a directory, a device or a pipe.
void* OpenWin32FileForReading(const char* name);

// Up to size bytes; 0 at the end of the file and on a read error.
std::size_t ReadWin32File(void* handle, unsigned char* into, std::size_t size);

void CloseWin32File(void* handle);
