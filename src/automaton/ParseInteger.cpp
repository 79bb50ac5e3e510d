/*
 * A forward-only state machine tries each byte against the current phase and then the later ones,
 * and the first byte that fits none ends the number for good.
 */
#include "automaton/ParseInteger.h"

namespace {

int DigitValue(unsigned char byte)
{
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    return -1; // bytes of 128 and above land here too
}

} // namespace

bool IntegerParser::Feed(unsigned char byte)
{
    switch (phase_) {
    case Phase::Blanks:
        if (byte == ' ' || byte == '\t')
            return true;
        if (byte == '-' || byte == '+') {
            negative_ = byte == '-';
            phase_ = Phase::AfterSign;
            return true;
        }
        // The phase is left as it is: a first byte of '7' falls through both tests and is taken as
        // a digit at once.
        [[fallthrough]];
    case Phase::AfterSign:
        if (byte == '$' || byte == '%') {
            base_ = byte == '$' ? 16u : 2u;
            phase_ = Phase::AfterPrefix;
            return true;
        }
        [[fallthrough]];
    case Phase::AfterPrefix:
    case Phase::Digits: {
        const int digit = DigitValue(byte);
        // A digit too large for the base ends the number just as a letter would: "%102" gives 2.
        if (digit < 0 || static_cast<unsigned>(digit) >= base_) {
            phase_ = Phase::Done;
            return false;
        }
        // Unsigned, so the wrap-around modulo 2^64 is defined.
        value_ = value_ * base_ + static_cast<unsigned>(digit);
        phase_ = Phase::Digits;
        return true;
    }
    case Phase::Done:
        return false;
    }
    return false;
}

void IntegerParser::Feed(std::string_view bytes)
{
    for (const char byte : bytes)
        if (!Feed(static_cast<unsigned char>(byte)))
            return;
}

std::int64_t IntegerParser::Result() const
{
    // Negated while unsigned, so a value of 2^63 does not overflow; a lone "-" leaves value_ at 0
    // and gives 0.
    const std::uint64_t value = negative_ ? 0u - value_ : value_;
    return static_cast<std::int64_t>(value);
}

std::int64_t ParseInteger(std::string_view text)
{
    IntegerParser parser;
    parser.Feed(text);
    return parser.Result();
}
