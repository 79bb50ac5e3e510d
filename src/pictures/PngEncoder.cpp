/*
 * Turns a packed 8-bit RGB image into a complete PNG file held in memory. Each row is run through
 * five filters, and the one with the lowest cost is kept, with its number in front. The filtered
 * rows are then compressed together as one zlib stream, which goes into a single IDAT chunk
 * between IHDR and IEND. The helpers keep no state between calls.
 */
#include "PngEncoder.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "Deflate.h"

namespace {

constexpr std::size_t BytesPerPixel = 3;

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data)
{
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // Marks where the checksum starts: it covers the type and the data but not the length before
    // them.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, Crc32(std::span<const std::uint8_t>(out).subspan(typeAt)));
}

// Picks the neighbour nearest to left + up - upLeft. For 10, 20 and 12 the estimate is 18, the
// distances are 8, 2 and 6, and up wins. Ties go to left, then up; a decoder settles them in that
// order, so changing it would corrupt images.
std::uint8_t Paeth(int left, int up, int upLeft)
{
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// The row under the filter (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth); previous is all 0 above the first row.
void Filter(int filter, std::span<const std::uint8_t> row, std::span<const std::uint8_t> previous,
            std::span<std::uint8_t> out)
{
    for (std::size_t at = 0; at < row.size(); ++at) {
        const int left = at >= BytesPerPixel ? row[at - BytesPerPixel] : 0;
        const int up = previous[at];
        const int upLeft = at >= BytesPerPixel ? previous[at - BytesPerPixel] : 0;
        const int predicted = filter == 1 ? left
            : filter == 2                 ? up
            : filter == 3                 ? (left + up) / 2
            : filter == 4                 ? Paeth(left, up, upLeft)
                                          : 0;
        // The difference wraps modulo 256, so a decoder can undo it by adding: 3 - 250 is stored
        // as 9, and 9 + 250 wraps back to 3.
        out[at] = static_cast<std::uint8_t>(row[at] - predicted);
    }
}

// The usual guess at the filter that compresses best: the one whose bytes, read as signed, sum
// smallest in magnitude.
std::uint64_t Cost(std::span<const std::uint8_t> filtered)
{
    std::uint64_t sum = 0;
    for (const std::uint8_t byte : filtered)
        sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(byte))));
    return sum;
}

} // namespace

// Needs sizes that are not negative and at least width * height * 3 bytes in rgb, with no padding
// between rows, as subspan checks no bounds.
std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * BytesPerPixel;
    std::vector<std::uint8_t> filtered;
    filtered.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    std::array<std::vector<std::uint8_t>, 5> trials;
    for (auto& trial : trials)
        trial.resize(rowBytes);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        const auto row = rgb.subspan(y * rowBytes, rowBytes);
        const auto previous
            = y > 0 ? rgb.subspan((y - 1) * rowBytes, rowBytes) : std::span<const std::uint8_t>(zeros);
        std::size_t best = 0;
        std::uint64_t bestCost = 0;
        for (std::size_t filter = 0; filter < trials.size(); ++filter) {
            Filter(static_cast<int>(filter), row, previous, trials[filter]);
            const std::uint64_t cost = Cost(trials[filter]);
            // Filter 0 sets the first cost to beat; on a tie the lower filter number stays.
            if (filter == 0 || cost < bestCost) {
                best = filter;
                bestCost = cost;
            }
        }
        filtered.push_back(static_cast<std::uint8_t>(best));
        filtered.insert(filtered.end(), trials[best].begin(), trials[best].end());
    }

    std::vector<std::uint8_t> file { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), { 8, 2, 0, 0, 0 }); // 8 bits a sample, RGB, deflate, filters, no interlace
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", ZlibCompress(filtered));
    PutChunk(file, "IEND", {});
    return file;
}
