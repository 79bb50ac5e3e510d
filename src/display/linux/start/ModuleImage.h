// ModuleImage.h: whether the bytes of a shared object can be handed to the dynamic loader without harm.
// The loader maps each loadable segment straight from the file; a segment that reaches past the file's
// end is mapped all the same, and the first touch of a page beyond it (the loader zero-fills the end of
// the data segment itself) kills the process with SIGBUS. A file of another class or byte order would
// be misread here before the loader could refuse it.
#pragma once

#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstring>

// Whether image (size bytes) is a shared object for the machine of host (this program's own ELF header)
// whose program headers, and every loadable segment's bytes in the file, lie within the image.
inline bool IsLoadableModule(const unsigned char* image, size_t size, const ElfW(Ehdr) & host)
{
    ElfW(Ehdr) header;
    if (size < sizeof header)
        return false;
    memcpy(&header, image, sizeof header);
    if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != host.e_ident[EI_CLASS]
        || header.e_ident[EI_DATA] != host.e_ident[EI_DATA] || header.e_machine != host.e_machine
        || header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
        return false;
    if (header.e_phoff > size || header.e_phnum > (size - header.e_phoff) / sizeof(ElfW(Phdr)))
        return false;
    bool loads = false;
    for (size_t index = 0; index < header.e_phnum; ++index) {
        ElfW(Phdr) segment;
        memcpy(&segment, image + header.e_phoff + index * sizeof segment, sizeof segment);
        if (segment.p_type != PT_LOAD)
            continue;
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset
            || segment.p_filesz > segment.p_memsz)
            return false;
        loads = true;
    }
    return loads;
}
