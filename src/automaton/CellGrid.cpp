/*
 * Writes the seed text into a grid as cell states, leaving cells outside the text untouched.
 */
#include "automaton/CellGrid.h"

#include <cstddef>

void PlaceSeed(CellGrid& currentGrid)
{
    for (std::size_t row = 0; row < SeedRows.size(); ++row) {
        const std::string_view text = SeedRows[row];
        for (std::size_t position = 0; position < text.size(); ++position) {
            const char character = text[position];
            const CellState state = character >= '0' && character <= '9' ? character - '0' : 0;
            // The first character of the first row lands at x = 101, y = 101.
            currentGrid.At(SeedOriginX + static_cast<int>(position) + 1,
                           SeedOriginY + static_cast<int>(row) + 1)
                = state;
        }
    }
}
