/*
 * Splits bytes into lines and parses each line's number as it arrives; all progress lives in the
 * stream, so a number or a CR LF may be cut between two calls.
 */
#include "automaton/RuleStream.h"

namespace {

void EndLine(RuleStream& stream)
{
    stream.Table.Entries[static_cast<std::size_t>(stream.Line)] = EntryFromParsed(stream.Parser.Result());
    // A fresh parser, or the sign, base and digits would carry over into the next line.
    stream.Parser = IntegerParser {};
    ++stream.Line;
}

bool WantsMore(const RuleStream& stream)
{
    return stream.Line < RuleCount && !(stream.Line == RuleCount - 1 && stream.Parser.Done());
}

} // namespace

bool FeedRuleBytes(RuleStream& stream, std::string_view bytes)
{
    for (const char character : bytes) {
        if (!WantsMore(stream))
            return false;
        const auto byte = static_cast<unsigned char>(character);
        if (stream.AfterCarriageReturn) {
            stream.AfterCarriageReturn = false;
            if (byte == '\n')
                continue;
        }
        if (byte == '\n' || byte == '\r' || byte == 0) {
            stream.AfterCarriageReturn = byte == '\r';
            EndLine(stream);
        } else if (!stream.Parser.Done()) {
            stream.Parser.Feed(byte);
        }
    }
    return WantsMore(stream);
}

void EndRuleBytes(RuleStream& stream)
{
    if (stream.Line < RuleCount)
        EndLine(stream);
    // From here on, further bytes or a second call change nothing.
    stream.Line = RuleCount;
}
