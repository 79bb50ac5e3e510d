#include "automaton/RuleIndex.h"

#include <algorithm>
#include <optional>

namespace {

constexpr int NoRule = RuleCount; // later than every real entry

// The key as a tuple, when its five digits are all states 0..7: only such a key can equal a code of a
// neighbourhood of states 0..7.
constexpr std::optional<std::uint32_t> PlainTupleOfKey(std::int32_t key)
{
    if (key < 0 || key > 77777)
        return std::nullopt;
    std::uint32_t tuple = 0;
    std::uint32_t rest = static_cast<std::uint32_t>(key);
    for (unsigned digit = 0; digit < 5; ++digit, rest /= 10) {
        if (rest % 10 > PlainStateMask)
            return std::nullopt;
        tuple |= (rest % 10) << (digit * StateBits);
    }
    return tuple;
}

// The tuple of the next rotation: the four neighbours, taken clockwise, start one side later.
constexpr std::uint32_t NextRotation(std::uint32_t tuple)
{
    return (tuple & 0x7000u) | ((tuple << StateBits) & 0x0FF8u)
        | ((tuple >> (3 * StateBits)) & PlainStateMask);
}

int FirstEntryFor(const RuleIndex& index, std::int32_t code)
{
    const auto found = std::lower_bound(index.FirstByKey.begin(), index.FirstByKey.end(), code,
                                        [](const auto& item, std::int32_t key) { return item.first < key; });
    return found != index.FirstByKey.end() && found->first == code ? found->second : NoRule;
}

void Build(RuleIndex& index, const RuleTable& rules)
{
    std::copy_n(rules.Entries.begin(), RuleCount, index.Source.begin());

    index.FirstByKey.clear();
    for (int entry = 0; entry < RuleCount; ++entry)
        index.FirstByKey.emplace_back(RuleKey(index.Source[static_cast<std::size_t>(entry)]), entry);
    std::stable_sort(index.FirstByKey.begin(), index.FirstByKey.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    index.FirstByKey.erase(std::unique(index.FirstByKey.begin(), index.FirstByKey.end(),
                                       [](const auto& a, const auto& b) { return a.first == b.first; }),
                           index.FirstByKey.end());

    // The earliest entry for each key of states 0..7, then for each neighbourhood the earliest over its
    // four rotations: what the scan finds, in a few array passes.
    std::array<std::uint8_t, TupleCount> first;
    first.fill(static_cast<std::uint8_t>(NoRule));
    for (int entry = RuleCount - 1; entry >= 0; --entry)
        if (const auto tuple = PlainTupleOfKey(RuleKey(index.Source[static_cast<std::size_t>(entry)])))
            first[*tuple] = static_cast<std::uint8_t>(entry);
    std::array<std::int8_t, RuleCount + 1> stateOfEntry {}; // NoRule leaves the cell 0
    for (std::size_t entry = 0; entry < RuleCount; ++entry)
        stateOfEntry[entry] = static_cast<std::int8_t>(NewState(index.Source[entry])); // within -9..9

    bool closed = true;
    for (std::uint32_t tuple = 0; tuple < TupleCount; ++tuple) {
        const std::uint32_t second = NextRotation(tuple), third = NextRotation(second),
                            fourth = NextRotation(third);
        const std::uint8_t earliest = std::min({ first[tuple], first[second], first[third], first[fourth] });
        const std::int8_t state = stateOfEntry[earliest];
        index.ByTuple[tuple] = state;
        closed &= state >= 0 && static_cast<std::uint32_t>(state) <= PlainStateMask;
    }
    index.Closed = closed;
}

} // namespace

CellState RuleIndex::StateFor(CellState c, CellState t, CellState r, CellState b, CellState l) const
{
    const std::array<std::int32_t, 4> codes = NeighbourhoodRotations(c, t, r, b, l);
    int earliest = NoRule;
    for (const std::int32_t code : codes)
        earliest = std::min(earliest, FirstEntryFor(*this, code));
    return earliest == NoRule ? 0 : NewState(Source[static_cast<std::size_t>(earliest)]);
}

const RuleIndex& IndexFor(const RuleTable& rules)
{
    thread_local RuleIndex index;
    thread_local bool built = false;
    if (!built || !std::equal(index.Source.begin(), index.Source.end(), rules.Entries.begin())) {
        Build(index, rules);
        built = true;
    }
    return index;
}
