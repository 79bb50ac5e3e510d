/*
 * Compresses bytes into a zlib stream, and computes CRC-32 and Adler-32 checks. ZlibCompress first
 * has FindSymbols turn the whole input into literals and matches, with a MatchFinder looking up
 * earlier positions through hash chains. It then cuts the symbols into blocks; for each, a
 * BlockCoder builds Huffman codes, counts the bits that three ways of writing it would take and
 * picks the cheapest. The blocks share one BitWriter, which carries a partly filled byte from one
 * to the next, so they must be written in order and the last byte filled up before the check value
 * is appended.
 */
#include "Deflate.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <queue>

namespace {

// Each entry is what eight single-bit steps make of one byte, so that Crc32 can take a byte at a
// time. The polynomial is bit-reversed, as the register shifts right and the low bit leaves first.
constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        table[byte] = crc;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

// Must stay a power of two, since MatchFinder masks positions with WindowSize - 1. It is also the
// farthest distance the tables below can express: 24577 plus 13 extra bits, at most 8191, is
// 32768.
constexpr int WindowSize = 32768;
constexpr int MinMatch = 3;
constexpr int MaxMatch = 258;
constexpr int HashBits = 15;
constexpr int MaxChain = 128;  // candidates tried for one position
constexpr int GoodMatch = 32;  // a match this long is taken without looking one position further
constexpr int NiceMatch = 128; // and one this long ends the search
// Each block has codes of its own: a smaller number adapts sooner to changing data, but pays for
// the code tables more often.
constexpr std::size_t BlockSymbols = 32768;

constexpr int EndOfBlock = 256;
constexpr int LiteralLengthCodes = 286;
constexpr int DistanceCodes = 30;
constexpr int CodeLengthCodes = 19;
constexpr int MaxCodeBits = 15;
constexpr int MaxCodeLengthBits = 7;

// The shortest length of each code; the extra bits say how far above it the match is. Length 20
// falls to the entry 19, with 1 in its two extra bits.
constexpr std::array<int, 29> LengthBase { 3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr std::array<int, 29> LengthExtra { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
constexpr std::array<int, 30> DistanceBase { 1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr std::array<int, 30> DistanceExtra { 0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13 };
// The order in which a dynamic block gives the code lengths' own code lengths.
constexpr std::array<int, 19> CodeLengthOrder { 16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15 };

// Searches from the top, so 258 gets its own code 28, without extra bits, though code 27 could
// reach it as 227 + 31. The length must be at least 3, or the search would run off the front of
// the table.
int LengthCode(int length) // 0 to 28, of the codes 257 to 285
{
    int code = 28;
    while (LengthBase[static_cast<std::size_t>(code)] > length)
        --code;
    return code;
}

// The distance must be at least 1, which is why callers deal with literals, whose distance is 0,
// beforehand.
int DistanceCode(int distance)
{
    int code = 29;
    while (DistanceBase[static_cast<std::size_t>(code)] > distance)
        --code;
    return code;
}

// A literal (Distance 0) or a match.
struct Symbol {
    // The byte of a literal, or the match's length, 3 to 258: only Distance tells which.
    std::uint16_t LengthOrLiteral;
    std::uint16_t Distance;
};

// Length 0 stands for no match; Longest returns no length of 1 or 2, which deflate has no code
// for.
struct Match {
    int Length = 0;
    int Distance = 0;
};

// Finds earlier copies of the bytes at a position. head_ leads to the newest position with a given
// hash, and previous_ links on from there to ever older ones. Positions have to be inserted in
// ascending order, each after its own search: inserted first, a position would find itself at
// distance 0.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const std::uint8_t> bytes)
        : bytes_(bytes)
        , head_(std::size_t { 1 } << HashBits, -1)
        , previous_(WindowSize, -1)
    {
    }

    // The longest earlier match of the bytes at position, before position is inserted.
    Match Longest(int position) const
    {
        Match best;
        // A match may not run past the end of the input.
        const int limit = std::min(MaxMatch, static_cast<int>(bytes_.size()) - position);
        // Hash reads three bytes, which are no longer there.
        if (limit < MinMatch)
            return best;
        const std::uint8_t* here = bytes_.data() + position;
        int candidate = head_[Hash(position)];
        // A distance of exactly WindowSize is still allowed: that candidate shares its slot in
        // previous_ with position, which has not been inserted yet and so has not overwritten it.
        for (int chain = 0; candidate >= 0 && position - candidate <= WindowSize && chain < MaxChain;
             ++chain) {
            const std::uint8_t* there = bytes_.data() + candidate;
            // A candidate can only beat the best match if it also agrees at index best.Length, so
            // that byte is tested before the full comparison. The index stays within the input, as
            // a match of length limit has already ended the loop.
            if (there[best.Length] == here[best.Length] && there[0] == here[0]) {
                int length = 0;
                // The two stretches may overlap: in five equal bytes, position 1 matches position
                // 0 for length 4 at distance 1, and a decoder copies bytes it has just written.
                while (length < limit && there[length] == here[length])
                    ++length;
                // Strictly longer only: among equal lengths the first found stays, which is the
                // nearest and so needs no more distance bits than the others.
                if (length > best.Length) {
                    best = { length, position - candidate };
                    if (length >= std::min(limit, NiceMatch))
                        break;
                }
            }
            const int next = previous_[static_cast<std::size_t>(candidate) & (WindowSize - 1)];
            // Links must lead strictly backwards, or the walk would circle.
            if (next >= candidate)
                break;
            candidate = next;
        }
        if (best.Length < MinMatch)
            best = {};
        return best;
    }

    // Puts position at the front of its hash's chain. The last two positions of the input are left
    // out, having no three bytes to hash.
    void Insert(int position)
    {
        if (position + MinMatch > static_cast<int>(bytes_.size()))
            return;
        // The old head must be saved as the link before it is replaced, or the rest of the chain
        // would be lost.
        int& head = head_[Hash(position)];
        previous_[static_cast<std::size_t>(position) & (WindowSize - 1)] = head;
        head = position;
    }

private:
    std::size_t Hash(int position) const
    {
        const std::uint8_t* at = bytes_.data() + position;
        const std::uint32_t key = (std::uint32_t { at[0] } << 10) ^ (std::uint32_t { at[1] } << 5) ^ at[2];
        // The product wraps at 32 bits and its top 15 bits are kept, so the result is below the
        // size of head_. Different bytes may share a hash, which is why Longest compares the bytes
        // themselves.
        return (key * 2654435761u) >> (32 - HashBits);
    }

    std::span<const std::uint8_t> bytes_;
    std::vector<int> head_;     // the last position of each hash
    std::vector<int> previous_; // the position before it with the same hash, for the window's positions
};

// LZ77 with lazy matching: a match is put off by one byte when the next position has a longer one.
std::vector<Symbol> FindSymbols(std::span<const std::uint8_t> bytes)
{
    std::vector<Symbol> symbols;
    MatchFinder finder(bytes);
    // Positions are ints here and in MatchFinder, so the input's size has to fit in one.
    const int size = static_cast<int>(bytes.size());
    // A match at start; the positions it covers from inserted on go into the chains.
    auto emitMatch = [&](int start, Match match, int inserted) {
        symbols.push_back(
            { static_cast<std::uint16_t>(match.Length), static_cast<std::uint16_t>(match.Distance) });
        for (int position = inserted; position < start + match.Length; ++position)
            finder.Insert(position);
    };
    Match held; // the match at position - 1, while it waits to be compared with the one at position
    bool holding = false;
    int position = 0;
    // Each turn begins with every position before this one inserted. At most one byte, the one at
    // position - 1, has been searched but not yet written as a symbol.
    while (position < size) {
        const Match here = finder.Longest(position);
        finder.Insert(position);
        if (holding) {
            holding = false;
            // The waiting match wins a tie. With a match of 4 held at 9 and another of 4 found at
            // 10, the one at 9 is written, 11 and 12 are inserted (9 and 10 already are), and the
            // search goes on at 13.
            if (held.Length >= MinMatch && here.Length <= held.Length) {
                emitMatch(position - 1, held, position + 1);
                position += held.Length - 1;
                continue;
            }
            // The match at position is longer, or none was held, so the byte before it goes out as
            // a literal.
            symbols.push_back({ bytes[static_cast<std::size_t>(position - 1)], 0 });
        }
        if (here.Length >= GoodMatch) {
            emitMatch(position, here, position + 1);
            position += here.Length;
            continue;
        }
        held = here;
        holding = true;
        ++position;
    }
    if (holding) // the last byte: too near the end for a match
        symbols.push_back({ bytes[static_cast<std::size_t>(size - 1)], 0 });
    return symbols;
}

// Huffman code lengths for the frequencies, none longer than limit. At least two symbols get a
// code, as some readers require even of a block that uses one or none.
std::vector<int> CodeLengths(std::vector<std::uint32_t> frequencies, int limit)
{
    // The frequencies came by value: the changes below do not reach the caller's counts, which it
    // still needs to add up sizes.
    const std::size_t count = frequencies.size();
    std::vector<int> lengths(count, 0);
    int used = 0;
    for (const std::uint32_t frequency : frequencies)
        used += frequency > 0;
    // Gives the lowest unused symbols a frequency of 1. A block without matches thus gets distance
    // codes 0 and 1, of one bit each. There must be at least two symbols to choose from.
    for (std::size_t symbol = 0; used < 2; ++symbol)
        if (frequencies[symbol] == 0) {
            frequencies[symbol] = 1;
            ++used;
        }
    for (;;) {
        // Nodes 0 to count - 1 are the symbols; every merge makes one more, whose parent is recorded.
        struct Node {
            // 64 bits, as a sum of many 32-bit frequencies may not fit in 32.
            std::uint64_t Weight;
            int Index;
            bool operator>(const Node& other) const
            {
                // Ties go to the lower index, so the same frequencies always give the same
                // lengths.
                return Weight != other.Weight ? Weight > other.Weight : Index > other.Index;
            }
        };
        // std::greater turns the queue around: the lightest node is on top.
        std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
        std::vector<int> parent(count, -1);
        for (std::size_t symbol = 0; symbol < count; ++symbol)
            if (frequencies[symbol] > 0)
                queue.push({ frequencies[symbol], static_cast<int>(symbol) });
        while (queue.size() > 1) {
            const Node first = queue.top();
            queue.pop();
            const Node second = queue.top();
            queue.pop();
            const int merged = static_cast<int>(parent.size());
            parent.push_back(-1);
            parent[static_cast<std::size_t>(first.Index)] = merged;
            parent[static_cast<std::size_t>(second.Index)] = merged;
            queue.push({ first.Weight + second.Weight, merged });
        }
        // Parents come after their children, so depths are found from the root down.
        std::vector<int> depth(parent.size(), 0);
        // The root is the last node and keeps depth 0, so the walk starts at the one before it.
        // Unused symbols have no parent and are passed over.
        for (std::size_t node = parent.size() - 1; node-- > 0;)
            if (parent[node] >= 0)
                depth[node] = depth[static_cast<std::size_t>(parent[node])] + 1;
        int longest = 0;
        for (std::size_t symbol = 0; symbol < count; ++symbol) {
            lengths[symbol] = frequencies[symbol] > 0 ? depth[symbol] : 0;
            longest = std::max(longest, lengths[symbol]);
        }
        // Flattening ends, since halving brings every used frequency down to 1 in time. Equal
        // weights give an almost level tree: 286 symbols need at most 9 bits, and 19 at most 5,
        // both within the limits asked for. The limit must leave room for all the symbols.
        if (longest <= limit)
            return lengths;
        // Too deep: flatten the frequencies and build again, which keeps the code complete.
        for (std::uint32_t& frequency : frequencies)
            if (frequency > 0)
                frequency = (frequency >> 1) | 1;
    }
}

// Canonical codes from their lengths, bit-reversed, since deflate sends a code's first bit first
// into the low end of each byte.
std::vector<std::uint16_t> CanonicalCodes(const std::vector<int>& lengths)
{
    std::array<int, MaxCodeBits + 2> lengthCount {};
    for (const int length : lengths)
        ++lengthCount[static_cast<std::size_t>(length)];
    // Symbols of length 0 have no code and must not shift the first code of length 1.
    lengthCount[0] = 0;
    std::array<int, MaxCodeBits + 2> next {};
    int code = 0;
    for (std::size_t bits = 1; bits <= MaxCodeBits; ++bits) {
        // The first code of each length follows the last one of the length before, with a zero
        // appended. Lengths 2, 1, 3, 3 give first codes 0, 2 and 6 for one, two and three bits,
        // hence the codes 10, 0, 110 and 111.
        code = (code + lengthCount[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const int length = lengths[symbol];
        if (length == 0)
            continue;
        // Symbols of equal length get consecutive codes in symbol order. A decoder relies on this
        // to rebuild the codes from the lengths alone.
        const int value = next[static_cast<std::size_t>(length)]++;
        int reversed = 0;
        // Mirrors the code within its length: 110 becomes 011.
        for (int bit = 0; bit < length; ++bit)
            reversed |= ((value >> bit) & 1) << (length - 1 - bit);
        codes[symbol] = static_cast<std::uint16_t>(reversed);
    }
    return codes;
}

// Packs values into bytes from the low bit up. Between calls fewer than 8 bits wait in buffer_, so
// the 64 bits have ample room for the 16 at most that one call adds here. The vector is only
// referred to and must outlive the writer.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out)
        : out_(out)
    {
    }
    void Put(std::uint32_t value, int bits)
    {
        // The value must have no bits set above the given number, as they would mix with what is
        // put next.
        buffer_ |= std::uint64_t { value } << count_;
        count_ += bits;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(buffer_));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    void AlignToByte()
    {
        if (count_ > 0)
            Put(0, 8 - count_);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

// Both vectors are indexed by symbol; a length of 0 means that the symbol has no code.
struct HuffmanCode {
    std::vector<int> Lengths;
    std::vector<std::uint16_t> Codes;
};

HuffmanCode MakeCode(std::vector<int> lengths)
{
    HuffmanCode code;
    // Has to come before the move, which empties lengths.
    code.Codes = CanonicalCodes(lengths);
    code.Lengths = std::move(lengths);
    return code;
}

// The lengths of the two codes run together, as runs: 0 to 15 a length, 16 the last length 3 to 6
// times more, 17 and 18 zeros 3 to 10 and 11 to 138 times.
struct LengthRun {
    int Code;
    // The repeat count less the smallest one its code can express; 0 for a plain length.
    int Extra;
};

std::vector<LengthRun> RunsOf(const std::vector<int>& lengths)
{
    std::vector<LengthRun> runs;
    std::size_t at = 0;
    while (at < lengths.size()) {
        const int length = lengths[at];
        std::size_t end = at + 1;
        while (end < lengths.size() && lengths[end] == length)
            ++end;
        int repeat = static_cast<int>(end - at);
        if (length == 0) {
            // 140 zeros become one run of 138 (code 18, extra 127) and two plain zeros, as the 2
            // left over are too few for code 17.
            while (repeat >= 11) {
                const int taken = std::min(repeat, 138);
                runs.push_back({ 18, taken - 11 });
                repeat -= taken;
            }
            if (repeat >= 3) {
                runs.push_back({ 17, repeat - 3 });
                repeat = 0;
            }
        } else {
            // Code 16 repeats the length before it, so the length itself has to be sent first.
            // Nine times 8 becomes 8, a repeat of 6 (extra 3), then 8 and 8.
            runs.push_back({ length, 0 });
            --repeat;
            while (repeat >= 3) {
                const int taken = std::min(repeat, 6);
                runs.push_back({ 16, taken - 3 });
                repeat -= taken;
            }
        }
        for (; repeat > 0; --repeat)
            runs.push_back({ length, 0 });
        at = end;
    }
    return runs;
}

int RunExtraBits(int code) { return code == 16 ? 2 : code == 17 ? 3 : code == 18 ? 7 : 0; }

class BlockCoder {
public:
    explicit BlockCoder(BitWriter& bits)
        : bits_(bits)
    {
    }

    // Writes one block, or several when stored. The raw bytes must be exactly those that the
    // symbols stand for, since either may end up in the stream; last marks the end of the whole
    // stream.
    void Write(std::span<const Symbol> symbols, std::span<const std::uint8_t> raw, bool last)
    {
        std::vector<std::uint32_t> literalCounts(LiteralLengthCodes, 0);
        std::vector<std::uint32_t> distanceCounts(DistanceCodes, 0);
        for (const Symbol& symbol : symbols) {
            if (symbol.Distance == 0) {
                ++literalCounts[symbol.LengthOrLiteral];
            } else {
                ++literalCounts[static_cast<std::size_t>(257 + LengthCode(symbol.LengthOrLiteral))];
                ++distanceCounts[static_cast<std::size_t>(DistanceCode(symbol.Distance))];
            }
        }
        // Every Huffman block ends with this symbol once. Counting it gives it a code and includes
        // it in the sizes that DataBits adds up.
        literalCounts[EndOfBlock] = 1;

        const HuffmanCode literals = MakeCode(CodeLengths(literalCounts, MaxCodeBits));
        const HuffmanCode distances = MakeCode(CodeLengths(distanceCounts, MaxCodeBits));
        int literalUsed = LiteralLengthCodes;
        // Trailing unused lengths need not be sent, but the format counts from 257 literal codes,
        // 1 distance code and, further down, 4 code length codes, so the trimming stops there.
        while (literalUsed > 257 && literals.Lengths[static_cast<std::size_t>(literalUsed - 1)] == 0)
            --literalUsed;
        int distanceUsed = DistanceCodes;
        while (distanceUsed > 1 && distances.Lengths[static_cast<std::size_t>(distanceUsed - 1)] == 0)
            --distanceUsed;
        std::vector<int> allLengths(literals.Lengths.begin(), literals.Lengths.begin() + literalUsed);
        allLengths.insert(allLengths.end(), distances.Lengths.begin(),
                          distances.Lengths.begin() + distanceUsed);
        const std::vector<LengthRun> runs = RunsOf(allLengths);
        std::vector<std::uint32_t> runCounts(CodeLengthCodes, 0);
        for (const LengthRun& run : runs)
            ++runCounts[static_cast<std::size_t>(run.Code)];
        const HuffmanCode lengthCode = MakeCode(CodeLengths(runCounts, MaxCodeLengthBits));
        int lengthCodesSent = CodeLengthCodes;
        while (lengthCodesSent > 4
               && lengthCode.Lengths[static_cast<std::size_t>(
                      CodeLengthOrder[static_cast<std::size_t>(lengthCodesSent - 1)])]
                   == 0)
            --lengthCodesSent;

        // The three counts and the code length codes' lengths. The three bits that open a block
        // are left out here and in fixedBits alike, so these two compare evenly.
        std::uint64_t dynamicBits = 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(lengthCodesSent);
        for (const LengthRun& run : runs)
            dynamicBits += static_cast<std::uint64_t>(lengthCode.Lengths[static_cast<std::size_t>(run.Code)]
                                                      + RunExtraBits(run.Code));
        dynamicBits += DataBits(literalCounts, distanceCounts, literals.Lengths, distances.Lengths);
        const std::uint64_t fixedBits
            = DataBits(literalCounts, distanceCounts, FixedLiterals().Lengths, FixedDistances().Lengths);
        // A stored block's header, its padding to a byte at worst, and four bytes of lengths for
        // every 65535 bytes.
        const std::uint64_t storedPieces = std::max<std::uint64_t>(1, (raw.size() + 65534) / 65535);
        // 100000 bytes need two pieces: 2 times 42 bits of overhead and 800000 bits of data.
        const std::uint64_t storedBits = storedPieces * (3 + 7 + 32) + 8 * std::uint64_t { raw.size() };

        if (storedBits < dynamicBits && storedBits < fixedBits) {
            WriteStored(raw, last);
            return;
        }
        bits_.Put(last ? 1 : 0, 1);
        // A tie goes to the fixed codes, which need no tables in the stream.
        if (fixedBits <= dynamicBits) {
            bits_.Put(1, 2);
            WriteData(symbols, FixedLiterals(), FixedDistances());
            return;
        }
        bits_.Put(2, 2);
        // The decoder reads these counts first, to know how many lengths follow. At most 29 here,
        // and 29 for the distances, so both fit in 5 bits.
        bits_.Put(static_cast<std::uint32_t>(literalUsed - 257), 5);
        bits_.Put(static_cast<std::uint32_t>(distanceUsed - 1), 5);
        bits_.Put(static_cast<std::uint32_t>(lengthCodesSent - 4), 4);
        for (int index = 0; index < lengthCodesSent; ++index)
            bits_.Put(static_cast<std::uint32_t>(lengthCode.Lengths[static_cast<std::size_t>(
                          CodeLengthOrder[static_cast<std::size_t>(index)])]),
                      3);
        for (const LengthRun& run : runs) {
            const auto code = static_cast<std::size_t>(run.Code);
            bits_.Put(lengthCode.Codes[code], lengthCode.Lengths[code]);
            bits_.Put(static_cast<std::uint32_t>(run.Extra), RunExtraBits(run.Code));
        }
        WriteData(symbols, literals, distances);
    }

private:
    static const HuffmanCode& FixedLiterals()
    {
        static const HuffmanCode code = [] {
            // Symbols 286 and 287 never occur, but must be counted: with all 152 codes of 8 bits
            // the 9-bit ones start at (48 + 152) * 2 = 400, as the format fixes them; without
            // these two they would start at 396.
            std::vector<int> lengths(288, 8);
            std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
            std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
            return MakeCode(lengths);
        }();
        return code;
    }

    static const HuffmanCode& FixedDistances()
    {
        static const HuffmanCode code = MakeCode(std::vector<int>(30, 5));
        return code;
    }

    // The size of what WriteData would write with these lengths, found from the counts without
    // going through the symbols again. It has to agree with WriteData on extra bits and on the
    // closing EndOfBlock.
    static std::uint64_t DataBits(const std::vector<std::uint32_t>& literalCounts,
                                  const std::vector<std::uint32_t>& distanceCounts,
                                  const std::vector<int>& literalLengths,
                                  const std::vector<int>& distanceLengths)
    {
        std::uint64_t total = 0;
        for (std::size_t symbol = 0; symbol < literalCounts.size(); ++symbol) {
            std::uint64_t bits = static_cast<std::uint64_t>(literalLengths[symbol]);
            if (symbol > 256)
                bits += static_cast<std::uint64_t>(LengthExtra[symbol - 257]);
            total += bits * literalCounts[symbol];
        }
        for (std::size_t code = 0; code < distanceCounts.size(); ++code)
            total += static_cast<std::uint64_t>(distanceLengths[code] + DistanceExtra[code])
                * distanceCounts[code];
        return total;
    }

    // A match goes out as length code, length extra bits, distance code, distance extra bits, in
    // that order. Length 20 at distance 1000 is symbol 269 with 1 in 2 bits, then distance code 19
    // with 231 in 8 bits.
    void WriteData(std::span<const Symbol> symbols, const HuffmanCode& literals, const HuffmanCode& distances)
    {
        for (const Symbol& symbol : symbols) {
            if (symbol.Distance == 0) {
                bits_.Put(literals.Codes[symbol.LengthOrLiteral], literals.Lengths[symbol.LengthOrLiteral]);
                continue;
            }
            const int lengthCode = LengthCode(symbol.LengthOrLiteral);
            const auto lengthSymbol = static_cast<std::size_t>(257 + lengthCode);
            const auto lengthIndex = static_cast<std::size_t>(lengthCode);
            bits_.Put(literals.Codes[lengthSymbol], literals.Lengths[lengthSymbol]);
            bits_.Put(static_cast<std::uint32_t>(symbol.LengthOrLiteral - LengthBase[lengthIndex]),
                      LengthExtra[lengthIndex]);
            const auto distanceCode = static_cast<std::size_t>(DistanceCode(symbol.Distance));
            bits_.Put(distances.Codes[distanceCode], distances.Lengths[distanceCode]);
            bits_.Put(static_cast<std::uint32_t>(symbol.Distance - DistanceBase[distanceCode]),
                      DistanceExtra[distanceCode]);
        }
        bits_.Put(literals.Codes[EndOfBlock], literals.Lengths[EndOfBlock]);
    }

    void WriteStored(std::span<const std::uint8_t> raw, bool last)
    {
        std::size_t at = 0;
        do {
            // A piece's size is sent in 16 bits, so longer data is split.
            const std::size_t piece = std::min<std::size_t>(raw.size() - at, 65535);
            // Only the last piece may carry the end mark, or a decoder would stop before the
            // others.
            const bool final = last && at + piece == raw.size();
            bits_.Put(final ? 1 : 0, 1);
            bits_.Put(0, 2);
            bits_.AlignToByte();
            bits_.Put(static_cast<std::uint32_t>(piece), 16);
            // The size again, inverted, as the format demands for a check.
            bits_.Put(static_cast<std::uint32_t>(piece) ^ 0xFFFFu, 16);
            for (std::size_t index = 0; index < piece; ++index)
                bits_.Put(raw[at + index], 8);
            at += piece;
        } while (at < raw.size());
    }

    BitWriter& bits_;
};

} // namespace

// The inversion on entry undoes the one on exit, so a result passed back in as crc continues the
// sum over the next bytes. A new sum starts from 0.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc)
{
    crc = ~crc;
    for (const std::uint8_t byte : bytes)
        crc = CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Two sums in one value: the bytes' in the low half, and in the high half that of all the low sums
// so far. A new sum starts from 1, so the single byte 97 gives 98 in both halves. An earlier
// result passed in as adler carries on from there.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler)
{
    constexpr std::uint32_t Modulus = 65521;
    std::uint32_t low = adler & 0xFFFF;
    std::uint32_t high = adler >> 16;
    // 5552 bytes is the most that can be summed before the high sum could overflow 32 bits.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.size(), at + 5552);
        for (; at < end; ++at) {
            low += bytes[at];
            high += low;
        }
        low %= Modulus;
        high %= Modulus;
    }
    return (high << 16) | low;
}

std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> out { 0x78, 0x9C }; // deflate with a 32 KiB window; the check bits
    const std::vector<Symbol> symbols = FindSymbols(bytes);
    BitWriter bits(out);
    BlockCoder coder(bits);
    std::size_t rawAt = 0;
    std::size_t symbolAt = 0;
    // Runs once even for empty input, as a stream needs a last block: there the fixed codes win,
    // and the block is just the bytes 0x03 0x00.
    do {
        const std::size_t count = std::min(BlockSymbols, symbols.size() - symbolAt);
        const std::span<const Symbol> block(symbols.data() + symbolAt, count);
        // How many input bytes the block's symbols cover, so that Write gets the matching stretch.
        // Matches may still reach back into earlier blocks, as the window spans them.
        std::size_t rawSize = 0;
        for (const Symbol& symbol : block)
            rawSize += symbol.Distance == 0 ? 1 : symbol.LengthOrLiteral;
        symbolAt += count;
        coder.Write(block, bytes.subspan(rawAt, rawSize), symbolAt == symbols.size());
        rawAt += rawSize;
    } while (symbolAt < symbols.size());
    // The last block may end in the middle of a byte, while the check value starts on a whole one.
    bits.AlignToByte();
    // Taken over the uncompressed bytes and sent with the highest byte first, unlike the numbers
    // inside the blocks.
    const std::uint32_t check = Adler32(bytes);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(check >> shift));
    return out;
}
