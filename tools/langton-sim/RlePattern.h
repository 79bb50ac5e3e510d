// RlePattern.h: grids as extended RLE, the multi-state pattern text that general cellular-automaton
// programs read and write.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automaton/CellGrid.h"

// Extended RLE names states 1 to 255 by letters: A to X, then pA to pX, qA to qX, ... yA to yO.
inline constexpr int HighestRleState = 255;
// General readers take lines of at most 70 characters.
inline constexpr std::size_t RleLineLimit = 70;

// The whole grid, frame included, as "x = 321, y = 201" and its rows, so that a reader keeps every
// cell where it is. False with the cell named in error when a state has no letters (below 0 or above
// 255); text is then left as it was.
bool GridAsRle(const CellGrid& grid, std::string& text, std::string& error);

// Reads a pattern fed in pieces of any size and lays it into a grid, its upper left cell at (AtX, AtY).
// A refusal gives "line L, column C: reason" for the byte at fault and takes no more input. The grid
// receives the pattern's cells only once the whole pattern has been read, so a refused pattern leaves
// it as it was.
class RleReader {
public:
    // Lines longer than this are refused: no pattern of this grid needs one, and it bounds the memory a
    // header takes.
    static constexpr std::size_t LongestLine = std::size_t { 1 } << 20;
    // So is more text than this in all, so that an endless stream of blank or comment lines ends.
    static constexpr std::uint64_t LongestText = std::uint64_t { 64 } << 20;

    RleReader(int atX, int atY);

    // False once the pattern is refused; true while more text is welcome and once the closing '!' is
    // read (Done() then tells; what follows the '!' is never looked at).
    bool Feed(std::string_view bytes);
    // The end of the text: false with the reason when the pattern is refused or incomplete.
    bool Finish();
    bool Done() const { return phase_ == Phase::Done; }
    const std::string& Error() const { return error_; }
    // Makes the grid the one read: the pattern's cells at their place, every other cell 0. Only after
    // Finish() returned true.
    void PlaceInto(CellGrid& grid) const;

private:
    enum class Phase { LineStart, Comment, Header, Data, Done, Refused };

    void Take(unsigned char byte);
    void EndLine();
    void TakeHeaderLine();
    void TakeData(unsigned char byte);
    bool PutRun(int state, std::int64_t count);
    bool Refuse(std::uint64_t line, std::uint64_t column, const std::string& reason);
    bool RefuseHere(const std::string& reason) { return Refuse(line_, column_, reason); }

    int atX_;
    int atY_;
    Phase phase_ = Phase::LineStart;
    bool headerSeen_ = false;
    std::string error_;

    std::uint64_t line_ = 1;
    std::uint64_t column_ = 0; // of the byte being taken
    std::uint64_t lineBytes_ = 0;
    std::uint64_t totalBytes_ = 0;
    bool afterCarriageReturn_ = false;

    std::string header_;
    std::uint64_t headerLine_ = 0;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;

    // Where the next run goes, within the pattern.
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;
    // A count being read (0 when none), and the first letter of a two-letter state ('p' to 'y', or 0).
    std::int64_t count_ = 0;
    unsigned char prefix_ = 0;
    // Where the run being read began: its count, or its state without one.
    std::uint64_t runLine_ = 0;
    std::uint64_t runColumn_ = 0;

    // The pattern's cells, already at their place in the grid; made with the first cell of a state but 0.
    std::unique_ptr<CellGrid> cells_;
};
