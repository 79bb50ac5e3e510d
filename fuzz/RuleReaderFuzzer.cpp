// RuleReaderFuzzer.cpp: any bytes as the rule file; the table the loader leaves, held to a plain reading.
// Nothing but the reader runs, so it tries far more files than the rule-file fuzzer, which steps them too.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "PlainRuleFile.h"
#include "automaton/ReadFile.h"
#include "automaton/RuleTable.h"

namespace {

static_assert(RuleCount == 219 && RuleTableSize == 221, "the table holds 219 lines and two spare entries");

// Set before every load, so an entry the loader never writes shows, and so do writes to the spares.
constexpr RuleEntry Untouched(std::size_t entry) { return INT_MIN + 0x5EED + static_cast<RuleEntry>(entry); }

// The loader reads ReadChunkSize bytes at a time. A load padded past that seam costs more than ten of a
// short file, so only one input in this many, picked by its bytes, is loaded padded as well.
constexpr std::size_t ReaderChunk = ReadChunkSize;
constexpr std::uint32_t PaddedOneIn = 64;

struct Workspace {
    std::string Directory;
    std::string RulePath;
    int Descriptor = -1;
    std::size_t FileSize = 0;
    std::string PaddedBytes;
};

Workspace* TheWorkspace = nullptr;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "rule_reader_fuzzer: %s\n", what);
    std::abort();
}

void Require(bool condition, const char* what)
{
    if (!condition)
        Fail(what);
}

void RemoveWorkspaceFiles()
{
    close(TheWorkspace->Descriptor);
    unlink(TheWorkspace->RulePath.c_str());
    rmdir(TheWorkspace->Directory.c_str());
}

Workspace& Setup()
{
    if (TheWorkspace != nullptr)
        return *TheWorkspace;
    TheWorkspace = new Workspace;
    Workspace& work = *TheWorkspace;

    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp")
        + "/rule_reader_fuzzer.XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
    work.Directory = pattern;
    work.RulePath = work.Directory + "/langton.txt";
    // One file, rewritten in place for every input: a write and at most one cut per input.
    work.Descriptor = open(work.RulePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(work.Descriptor >= 0, "cannot create the rule file");
    std::atexit(RemoveWorkspaceFiles);
    return work;
}

void WriteRuleFile(Workspace& work, const char* bytes, std::size_t size)
{
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result
            = pwrite(work.Descriptor, bytes + written, size - written, static_cast<off_t>(written));
        if (result < 0 && errno == EINTR)
            continue;
        Require(result > 0, "cannot write the rule file");
        written += static_cast<std::size_t>(result);
    }
    // A write past the end grows the file by itself; only a shorter input needs the cut.
    if (size < work.FileSize)
        Require(ftruncate(work.Descriptor, static_cast<off_t>(size)) == 0,
                "cannot cut the rule file to length");
    work.FileSize = size;
}

// Loads the bytes through the program's reader and holds every entry to the plain reading of the same bytes.
void CheckLoad(Workspace& work, const unsigned char* bytes, std::size_t size)
{
    WriteRuleFile(work, reinterpret_cast<const char*>(bytes), size);
    RuleTable table;
    for (std::size_t entry = 0; entry < table.Entries.size(); ++entry)
        table.Entries[entry] = Untouched(entry);
    LoadRuleTable(table, work.RulePath.c_str());

    const auto plain = PlainTable(bytes, size);
    for (std::size_t entry = 0; entry < plain.size(); ++entry)
        if (table.Entries[entry] != plain[entry]) {
            std::fprintf(stderr, "rule_reader_fuzzer: line %zu of %zu bytes loads as %d, reads as %d\n",
                         entry + 1, size, table.Entries[entry], plain[entry]);
            Fail("the loaded table differs from the plain reading");
        }
    for (std::size_t entry = plain.size(); entry < table.Entries.size(); ++entry)
        Require(table.Entries[entry] == Untouched(entry), "the loader wrote a spare entry");
}

// A cheap, fixed choice of which inputs to pad and where their seam falls: FNV-1a, whose low bits depend
// on the low bits of the bytes alone, then a final mix that spreads every bit over all of them.
std::uint32_t Fingerprint(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t at = 0; at < size; ++at)
        hash = (hash ^ data[at]) * 16777619u;
    hash = (hash ^ hash >> 16) * 0x85EBCA6Bu;
    hash = (hash ^ hash >> 13) * 0xC2B2AE35u;
    return hash ^ hash >> 16;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Workspace& work = Setup();
    CheckLoad(work, data, size);

    // The same bytes behind blanks, with the seam at a point of the input: a line end or a number split over
    // two reads is where a buffered reader goes wrong. Blanks ahead of the first line change no number.
    const std::uint32_t fingerprint = Fingerprint(data, size);
    if (size == 0 || fingerprint % PaddedOneIn != 0)
        return 0;
    const std::size_t seam = (fingerprint / PaddedOneIn) % (std::min(size, ReaderChunk - 1) + 1);
    work.PaddedBytes.assign(ReaderChunk - seam, ' ');
    work.PaddedBytes.append(reinterpret_cast<const char*>(data), size);
    CheckLoad(work, reinterpret_cast<const unsigned char*>(work.PaddedBytes.data()), work.PaddedBytes.size());
    return 0;
}
