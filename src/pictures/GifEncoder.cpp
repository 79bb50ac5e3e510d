#include "GifEncoder.h"

#include <algorithm>
#include <array>

namespace {

constexpr int MaxCodeBits = 12;
constexpr int CodeLimit = 1 << MaxCodeBits;

void PutWord(std::vector<std::uint8_t>& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Codes go out low bit first, in sub-blocks of at most 255 bytes, each after its length.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<std::uint8_t>& out)
        : out_(out)
    {
    }
    void Put(int code, int bits)
    {
        buffer_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            PutByte(static_cast<std::uint8_t>(buffer_));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    void Finish()
    {
        if (count_ > 0)
            PutByte(static_cast<std::uint8_t>(buffer_));
        FlushBlock();
        out_.push_back(0); // the block terminator
    }

private:
    void PutByte(std::uint8_t byte)
    {
        block_[blockSize_++] = byte;
        if (blockSize_ == block_.size())
            FlushBlock();
    }
    void FlushBlock()
    {
        if (blockSize_ == 0)
            return;
        out_.push_back(static_cast<std::uint8_t>(blockSize_));
        out_.insert(out_.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(blockSize_));
        blockSize_ = 0;
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
    std::array<std::uint8_t, 255> block_ {};
    std::size_t blockSize_ = 0;
};

// The strings the coder knows, each as the code of its prefix and its last index, in an open hash.
class StringTable {
public:
    StringTable()
        : keys_(Slots, Empty)
        , codes_(Slots, 0)
    {
    }
    void Clear() { std::fill(keys_.begin(), keys_.end(), Empty); }
    // The code of prefix followed by index, or -1; slot is where it would go.
    int Find(int prefix, std::uint8_t index, std::size_t& slot) const
    {
        const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8) | index;
        slot = (key * 2654435761u) >> (32 - SlotBits);
        while (keys_[slot] != Empty) {
            if (keys_[slot] == key)
                return codes_[slot];
            slot = (slot + 1) & (Slots - 1);
        }
        return -1;
    }
    void Add(std::size_t slot, int prefix, std::uint8_t index, int code)
    {
        keys_[slot] = (static_cast<std::uint32_t>(prefix) << 8) | index;
        codes_[slot] = static_cast<std::uint16_t>(code);
    }

private:
    static constexpr int SlotBits = 13; // twice the codes there can be
    static constexpr std::size_t Slots = std::size_t { 1 } << SlotBits;
    static constexpr std::uint32_t Empty = 0xFFFFFFFFu;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint16_t> codes_;
};

} // namespace

void PutGifImageData(std::vector<std::uint8_t>& out, int colourBits, std::span<const std::uint8_t> indices)
{
    const int minimumBits = std::max(2, colourBits); // a code size of 1 is not allowed
    out.push_back(static_cast<std::uint8_t>(minimumBits));
    const int clearCode = 1 << minimumBits;
    const int endCode = clearCode + 1;
    CodeWriter codes(out);
    StringTable table;
    int bits = minimumBits + 1;
    int nextCode = endCode + 1;
    codes.Put(clearCode, bits);
    if (indices.empty()) {
        codes.Put(endCode, bits);
        codes.Finish();
        return;
    }
    // A reader adds each string one code later than the coder does, so it widens its codes one code
    // later too: the coder widens them once the code it has just added no longer fits.
    int prefix = indices[0];
    for (std::size_t at = 1; at < indices.size(); ++at) {
        const std::uint8_t index = indices[at];
        std::size_t slot = 0;
        const int known = table.Find(prefix, index, slot);
        if (known >= 0) {
            prefix = known;
            continue;
        }
        codes.Put(prefix, bits);
        // Code 4095 is never given out, as giflib does not: the files stay as giflib wrote them.
        if (nextCode < CodeLimit - 1) {
            table.Add(slot, prefix, index, nextCode);
            ++nextCode;
            if (nextCode > (1 << bits) && bits < MaxCodeBits)
                ++bits;
        } else {
            // The table is full: start again from the single indices.
            codes.Put(clearCode, bits);
            table.Clear();
            bits = minimumBits + 1;
            nextCode = endCode + 1;
        }
        prefix = index;
    }
    codes.Put(prefix, bits);
    // The reader adds a string on reading that last code, and may widen its codes before the end code.
    if (nextCode < CodeLimit && nextCode + 1 > (1 << bits) && bits < MaxCodeBits)
        ++bits;
    codes.Put(endCode, bits);
    codes.Finish();
}

void GifEncoder::Begin(std::vector<std::uint8_t>& out, int width, int height,
                       std::span<const GifColour> colours, int loops)
{
    colourBits_ = 1;
    while ((std::size_t { 1 } << colourBits_) < colours.size() && colourBits_ < 8)
        ++colourBits_;
    const std::size_t tableSize = std::size_t { 1 } << colourBits_;
    const char signature[] = "GIF89a";
    out.insert(out.end(), signature, signature + 6);
    PutWord(out, width);
    PutWord(out, height);
    // A global colour table, colour resolution 8 bits, unsorted, and its size; background 0, square pixels.
    out.push_back(static_cast<std::uint8_t>(0x80 | (7 << 4) | (colourBits_ - 1)));
    out.push_back(0);
    out.push_back(0);
    for (std::size_t index = 0; index < tableSize; ++index) {
        const GifColour colour = index < colours.size() ? colours[index] : GifColour {};
        out.insert(out.end(), { colour.Red, colour.Green, colour.Blue });
    }
    if (loops >= 0) {
        const char application[] = "NETSCAPE2.0";
        out.insert(out.end(), { 0x21, 0xFF, 11 });
        out.insert(out.end(), application, application + 11);
        out.insert(out.end(), { 3, 1 });
        PutWord(out, loops);
        out.push_back(0);
    }
}

void GifEncoder::AddFrame(std::vector<std::uint8_t>& out, const GifFrame& frame,
                          std::span<const std::uint8_t> indices)
{
    out.insert(out.end(), { 0x21, 0xF9, 4 });
    out.push_back(static_cast<std::uint8_t>(((frame.Disposal & 7) << 2) | (frame.Transparent >= 0 ? 1 : 0)));
    PutWord(out, frame.Delay);
    // Without transparency the index is unused; giflib writes 255 there, and so do we, so that files
    // written before by giflib come out the same.
    out.push_back(static_cast<std::uint8_t>(frame.Transparent >= 0 ? frame.Transparent : 0xFF));
    out.push_back(0);

    out.push_back(0x2C);
    PutWord(out, frame.Left);
    PutWord(out, frame.Top);
    PutWord(out, frame.Width);
    PutWord(out, frame.Height);
    out.push_back(0); // no local colour table, not interlaced
    PutGifImageData(out, colourBits_, indices);
}

void GifEncoder::Finish(std::vector<std::uint8_t>& out) { out.push_back(0x3B); }
