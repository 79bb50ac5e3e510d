// Deflate.h: zlib streams and the checksums of the file formats that carry them.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

// CRC-32 as PNG and zlib define it (reflected, polynomial 0xEDB88320); pass the last result to go on.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Adler-32, the check at the end of a zlib stream; pass the last result to go on.
std::uint32_t Adler32(std::span<const std::uint8_t> bytes, std::uint32_t adler = 1);

// The bytes as one zlib stream: LZ77 over a 32 KiB window with hash chains and lazy matching, each
// block coded the cheapest of three ways (Huffman codes made for it, the fixed codes, or stored).
// The same bytes give the same stream on every platform.
std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> bytes);
