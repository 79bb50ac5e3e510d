// RlePattern.h: grids as extended RLE, the multi-state pattern text that general cellular-automaton
// programs read and write.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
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

// A cell of the grid: column X (0 to 320), row Y (0 to 200).
struct GridCell {
    int X = 0;
    int Y = 0;
};

// Reads a pattern fed in pieces of any size and lays it into a grid. Its upper left cell goes to the cell
// given (--at) or, with none given, to the cell that centres the pattern in the grid, as pattern viewers
// show one: ((321 - x) / 2, (201 - y) / 2), rounded down. A pattern the size of the grid, as GridAsRle
// writes it, so stays at (0, 0).
// A refusal gives "line L, column C: reason" for the byte at fault and takes no more input. A state on
// the grid's frame is refused once the pattern has been read to its '!', so that the reason can name a
// place (--at) that keeps the frame clear; text found malformed before then is refused for that instead.
// The grid receives the pattern's cells only once the whole pattern has been read, so a refused pattern
// leaves it as it was.
class RleReader {
public:
    // Lines longer than this are refused: no pattern of this grid needs one, and it bounds the memory a
    // header takes.
    static constexpr std::size_t LongestLine = std::size_t { 1 } << 20;
    // So is more text than this up to the closing '!', so that an endless stream of blank or comment
    // lines ends.
    static constexpr std::uint64_t LongestText = std::uint64_t { 64 } << 20;

    // The pattern's upper left cell at the cell given; none: centred.
    explicit RleReader(std::optional<GridCell> at);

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
    void TakeText(unsigned char byte);
    void EndLine();
    void TakeHeaderLine();
    bool PlacePattern(std::size_t xAt, std::size_t yAt);
    void TakeData(unsigned char byte);
    bool PutRun(int state, std::int64_t count);
    bool RefuseFrame();
    bool Refuse(std::uint64_t line, std::uint64_t column, const std::string& reason);
    bool RefuseHere(const std::string& reason) { return Refuse(line_, column_, reason); }

    std::optional<GridCell> given_; // --at; none: centred
    int atX_ = 0;                   // where the upper left cell goes, known once the header is read
    int atY_ = 0;
    Phase phase_ = Phase::LineStart;
    bool headerSeen_ = false;
    std::string error_;

    // How many bytes of a UTF-8 byte-order mark begin the text so far, while the text may begin with one.
    std::size_t markBytes_ = 0;
    bool markPossible_ = true;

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

    // The rectangle of the pattern's cells that hold a state other than 0, within the pattern.
    bool anyState_ = false;
    std::int64_t stateLeft_ = 0;
    std::int64_t stateRight_ = 0;
    std::int64_t stateTop_ = 0;
    std::int64_t stateBottom_ = 0;

    // The first run that puts a state on the frame.
    struct FrameCell {
        std::uint64_t Line = 0;
        std::uint64_t Column = 0;
        int State = 0;
        int X = 0;
        int Y = 0;
    };
    std::optional<FrameCell> onFrame_;

    // The pattern's cells, already at their place in the grid; made with the first cell of a state but 0.
    std::unique_ptr<CellGrid> cells_;
};
