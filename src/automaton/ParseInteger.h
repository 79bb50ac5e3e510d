// ParseInteger.h: the rule file's only number syntax.
#pragma once
#include <cstdint>
#include <string_view>

// Fed one byte at a time, so a line of any length parses in constant memory.
// Accepts: blanks and tabs, at most one sign, then "$" hex, "%" binary or decimal digits.
// The value wraps modulo 2^64 and never reports an error.
class IntegerParser {
public:
    // Returns false once the number has ended; later bytes cannot change the result.
    bool Feed(unsigned char byte);
    void Feed(std::string_view bytes);
    bool Done() const { return phase_ == Phase::Done; }
    std::int64_t Result() const;

private:
    enum class Phase { Blanks, AfterSign, AfterPrefix, Digits, Done };
    Phase phase_ = Phase::Blanks;
    unsigned base_ = 10;
    bool negative_ = false;
    std::uint64_t value_ = 0;
};

std::int64_t ParseInteger(std::string_view text);
