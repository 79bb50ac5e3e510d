// PlainRuleFile.h: the rule file read again for the fuzzers, over the whole file in memory and in the
// plainest terms, so that it shares nothing with the program's streaming reader and byte-fed parser.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t PlainRuleLines = 219; // lines taken from the file; the rest is never read

// Blanks and tabs, at most one sign, then "$" and hex digits, "%" and binary digits, or decimal digits,
// up to the first byte that is not a digit of the base; the value wraps modulo 2^64.
inline std::int64_t PlainParse(const unsigned char* text, std::size_t length)
{
    std::size_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < length && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint64_t base = 10;
    if (at < length && text[at] == '$') {
        base = 16;
        ++at;
    } else if (at < length && text[at] == '%') {
        base = 2;
        ++at;
    }
    std::uint64_t value = 0;
    for (; at < length; ++at) {
        const unsigned char byte = text[at];
        std::uint64_t digit = 99; // not a digit of any base: ends the number
        if (byte >= '0' && byte <= '9')
            digit = byte - '0';
        else if (base == 16 && byte >= 'a' && byte <= 'f')
            digit = byte - 'a' + 10u;
        else if (base == 16 && byte >= 'A' && byte <= 'F')
            digit = byte - 'A' + 10u;
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    if (negative)
        value = ~value + 1;
    return static_cast<std::int64_t>(value);
}

// The low 32 bits as a two's-complement number, worked out by arithmetic rather than by a cast.
inline std::int32_t PlainLow32Bits(std::int64_t value)
{
    const std::int64_t low = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
    return static_cast<std::int32_t>(low >= 0x80000000LL ? low - 0x100000000LL : low);
}

// Lines end at LF, CR LF, a lone CR (the byte after it begins the next line) or NUL; a missing line is empty.
inline std::array<std::int32_t, PlainRuleLines> PlainTable(const unsigned char* data, std::size_t size)
{
    std::array<std::int32_t, PlainRuleLines> entries {};
    std::size_t at = 0;
    for (std::int32_t& entry : entries) {
        const std::size_t start = at;
        while (at < size && data[at] != '\n' && data[at] != '\r' && data[at] != 0)
            ++at;
        entry = PlainLow32Bits(PlainParse(data + start, at - start));
        if (at < size) {
            const bool pair = data[at] == '\r' && at + 1 < size && data[at + 1] == '\n';
            at += pair ? 2 : 1;
        }
    }
    return entries;
}
