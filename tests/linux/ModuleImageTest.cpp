/*
 * Checks IsLoadableModule against a small ELF image built in memory, so no real shared object is
 * needed. Module starts out as an acceptable image; each table row alters its headers or shortens
 * the length passed on, and states the verdict expected. HostHeader supplies both the identity the
 * image carries and the host header it is compared with, so an unaltered module matches by
 * construction.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/linux/start/ModuleImage.h"

namespace {

constexpr size_t ImageSize = 8192;
constexpr size_t DataOffset = 4096;

ElfW(Ehdr) HostHeader()
{
    ElfW(Ehdr) host {};
    memcpy(host.e_ident, ELFMAG, SELFMAG);
    host.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    host.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    // Fixed rather than taken from the building machine; the row that sets EM_AARCH64 relies on
    // this being a different value.
    host.e_machine = EM_X86_64;
    return host;
}

// A module of two loadable segments, the second of which ends where the image does.
struct Module {
    ElfW(Ehdr) header = HostHeader();
    ElfW(Phdr) segments[3] {};

    Module()
    {
        header.e_type = ET_DYN;
        header.e_phoff = sizeof header;
        header.e_phentsize = sizeof(ElfW(Phdr));
        header.e_phnum = 3;
        segments[0] = Segment(PT_LOAD, 0, 1024, 1024);
        segments[1] = Segment(PT_NOTE, 512, 36, 36);
        // Larger in memory (8192) than in the file (4096), which ELF allows: the loader fills the
        // remainder with zeros. Its file part ends at 4096 + 4096 = 8192, so cutting a single byte
        // already breaks it.
        segments[2] = Segment(PT_LOAD, DataOffset, ImageSize - DataOffset, ImageSize);
    }

    static ElfW(Phdr) Segment(ElfW(Word) type, size_t offset, size_t fileSize, size_t memorySize)
    {
        ElfW(Phdr) segment {};
        segment.p_type = type;
        segment.p_offset = offset;
        segment.p_filesz = fileSize;
        segment.p_memsz = memorySize;
        return segment;
    }

    // The program headers are written right behind the ELF header whatever e_phoff says, so a
    // changed e_phoff misdirects the reader without moving the table. Everything else stays zero.
    std::vector<unsigned char> Bytes() const
    {
        std::vector<unsigned char> bytes(ImageSize);
        memcpy(bytes.data(), &header, sizeof header);
        memcpy(bytes.data() + sizeof header, segments, sizeof segments);
        return bytes;
    }
};

struct ModuleCase {
    std::string name;
    std::function<void(Module&)> change;
    size_t cut; // bytes cut off the image's end
    bool loadable;
};

TEST(ModuleImage, OnlyWholeModulesForThisMachineAreLoadable)
{
    const ElfW(Ehdr) host = HostHeader();
    // Sums that wrap are the subtle rows: offset SIZE_MAX - 16 plus 4096 file bytes comes to 4079,
    // which a plain "offset + size <= length" test would accept. The XOR with 3 swaps the values 1
    // and 2, turning each class or byte order into the other valid one.
    const std::vector<ModuleCase> cases = {
        { "whole", [](Module&) {}, 0, true },
        { "the last loaded byte cut off", [](Module&) {}, 1, false },
        { "a segment past the end by an offset that wraps around",
          [](Module& module) { module.segments[2].p_offset = SIZE_MAX - 16; }, 0, false },
        { "a size that wraps around",
          [](Module& module) {
              // Both sizes change together so that file size <= memory size still holds; 4096 plus
              // this size wraps to 1.
              module.segments[2].p_filesz = module.segments[2].p_memsz = SIZE_MAX - DataOffset + 2;
          },
          0, false },
        { "more bytes from the file than in memory",
          [](Module& module) { module.segments[2].p_memsz = module.segments[2].p_filesz - 1; }, 0, false },
        { "other segments past the end, which the loader maps not",
          [](Module& module) { module.segments[1].p_offset = ImageSize; }, 0, true },
        { "program headers past the end", [](Module& module) { module.header.e_phoff = ImageSize - 8; }, 0,
          false },
        { "more program headers than the image holds",
          [](Module& module) { module.header.e_phnum = ImageSize / sizeof(ElfW(Phdr)); }, 0, false },
        { "program headers of another size", [](Module& module) { --module.header.e_phentsize; }, 0, false },
        { "no loadable segment",
          [](Module& module) { module.segments[0].p_type = module.segments[2].p_type = PT_NOTE; }, 0, false },
        { "another class", [](Module& module) { module.header.e_ident[EI_CLASS] ^= 3; }, 0, false },
        { "another byte order", [](Module& module) { module.header.e_ident[EI_DATA] ^= 3; }, 0, false },
        { "another machine", [](Module& module) { module.header.e_machine = EM_AARCH64; }, 0, false },
        { "a program, not a shared object", [](Module& module) { module.header.e_type = ET_EXEC; }, 0,
          false },
        { "not ELF", [](Module& module) { module.header.e_ident[EI_MAG1] = 'F'; }, 0, false },
    };
    for (const ModuleCase& each : cases) {
        // A fresh module for each row, so that no change carries over into the next.
        Module module;
        each.change(module);
        const std::vector<unsigned char> bytes = module.Bytes();
        EXPECT_EQ(IsLoadableModule(bytes.data(), bytes.size() - each.cut, host), each.loadable) << each.name;
    }
    // An image that ends inside the ELF header, read no further than it goes.
    const std::vector<unsigned char> whole = Module().Bytes();
    // One byte short of a full header, in a vector of its own, so a read past the given length
    // would leave the allocation.
    const std::vector<unsigned char> headerPart(whole.begin(), whole.begin() + sizeof(ElfW(Ehdr)) - 1);
    EXPECT_FALSE(IsLoadableModule(headerPart.data(), headerPart.size(), host));
}

} // namespace
