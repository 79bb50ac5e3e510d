#include "RlePattern.h"

#include <algorithm>
#include <cstdio>

namespace {

// A count larger than this cannot fit any row or column of the grid; the bound keeps the arithmetic
// far from overflowing however many counts follow.
constexpr std::int64_t LargestCount = 1'000'000'000;

// ".", "A" to "X", then a prefix "p" to "y" for each further 24 states.
std::string StateLetters(CellState state)
{
    if (state == 0)
        return ".";
    if (state <= 24)
        return std::string(1, static_cast<char>('A' + state - 1));
    const int beyond = state - 25;
    return { static_cast<char>('p' + beyond / 24), static_cast<char>('A' + beyond % 24) };
}

// Appends one item (a run or a row end), starting a new line where the item would not fit: an item is
// never split, so a count always stays beside its state.
void AppendItem(std::string& text, std::size_t& lineLength, const std::string& item)
{
    if (lineLength > 0 && lineLength + item.size() > RleLineLimit) {
        text.push_back('\n');
        lineLength = 0;
    }
    text += item;
    lineLength += item.size();
}

std::string Counted(std::int64_t count, const std::string& what)
{
    return count > 1 ? std::to_string(count) + what : what;
}

constexpr unsigned char ByteOrderMark[] = { 0xEF, 0xBB, 0xBF };

bool IsBlank(unsigned char byte) { return byte == ' ' || byte == '\t'; }
bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// A byte as a message shows it: printable ones quoted, others by their code.
std::string Shown(unsigned char byte)
{
    if (byte >= 0x21 && byte <= 0x7E)
        return std::string("'") + static_cast<char>(byte) + "'";
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", byte);
    return std::string("the byte ") + code;
}

// "(x, y)".
std::string CellShown(std::int64_t x, std::int64_t y)
{
    std::string shown = "(";
    shown += std::to_string(x);
    shown += ", ";
    shown += std::to_string(y);
    shown += ")";
    return shown;
}

// Where the lowercase word that begins at `at` ends.
std::size_t WordEnd(const std::string& text, std::size_t at)
{
    while (at < text.size() && text[at] >= 'a' && text[at] <= 'z')
        ++at;
    return at;
}

// Where the value of a rule field that begins at `at` ends: at the comma before the next field (a word
// and '='), or at the end of the line. Rules have commas of their own, as in "B3/S23:T100,200".
std::size_t RuleEnd(const std::string& text, std::size_t at)
{
    const auto blanksEnd = [&text](std::size_t from) {
        while (from < text.size() && IsBlank(static_cast<unsigned char>(text[from])))
            ++from;
        return from;
    };
    for (; at < text.size(); ++at) {
        if (text[at] != ',')
            continue;
        const std::size_t word = blanksEnd(at + 1);
        const std::size_t wordEnd = WordEnd(text, word);
        const std::size_t equals = blanksEnd(wordEnd);
        if (wordEnd > word && equals < text.size() && text[equals] == '=')
            return at;
    }
    return at;
}

} // namespace

bool GridAsRle(const CellGrid& grid, std::string& text, std::string& error)
{
    for (int y = 0; y < GridHeight; ++y)
        for (int x = 0; x < GridWidth; ++x) {
            const CellState state = grid.At(x, y);
            if (state < 0 || state > HighestRleState) {
                error = "cell (" + std::to_string(x) + ", " + std::to_string(y) + ") holds the state "
                    + std::to_string(state) + ", and RLE has letters only for the states 0 to 255";
                return false;
            }
        }

    std::string body = "x = " + std::to_string(GridWidth) + ", y = " + std::to_string(GridHeight) + "\n";
    std::size_t lineLength = 0;
    // Empty rows, and the empty cells that end a row, are left to the size in the header. The row ends
    // before a row with cells are written as one counted item.
    std::int64_t pendingRowEnds = 0;
    for (int y = 0; y < GridHeight; ++y) {
        int end = GridWidth;
        while (end > 0 && grid.At(end - 1, y) == 0)
            --end;
        if (end > 0) {
            if (pendingRowEnds > 0)
                AppendItem(body, lineLength, Counted(pendingRowEnds, "$"));
            pendingRowEnds = 0;
            for (int x = 0; x < end;) {
                const CellState state = grid.At(x, y);
                int run = 1;
                while (x + run < end && grid.At(x + run, y) == state)
                    ++run;
                AppendItem(body, lineLength, Counted(run, StateLetters(state)));
                x += run;
            }
        }
        ++pendingRowEnds;
    }
    AppendItem(body, lineLength, "!");
    body.push_back('\n');
    text = std::move(body);
    return true;
}

RleReader::RleReader(std::optional<GridCell> at)
    : given_(at)
{
}

bool RleReader::Refuse(std::uint64_t line, std::uint64_t column, const std::string& reason)
{
    if (phase_ != Phase::Refused)
        error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
    phase_ = Phase::Refused;
    return false;
}

bool RleReader::Feed(std::string_view bytes)
{
    for (const char byte : bytes) {
        if (phase_ == Phase::Done || phase_ == Phase::Refused)
            break;
        Take(static_cast<unsigned char>(byte));
    }
    return phase_ != Phase::Refused;
}

void RleReader::Take(unsigned char byte)
{
    if (++totalBytes_ > LongestText) {
        RefuseHere("more than 64 MiB of text and no closing '!'");
        return;
    }
    // Editors on Windows begin UTF-8 text with a byte-order mark. It is no part of the pattern: skipped,
    // and the columns are counted after it, as such an editor shows them.
    if (markPossible_) {
        if (byte == ByteOrderMark[markBytes_]) {
            markPossible_ = ++markBytes_ < sizeof ByteOrderMark;
            return;
        }
        markPossible_ = false;
        for (std::size_t at = 0; at < markBytes_ && phase_ != Phase::Refused; ++at)
            TakeText(ByteOrderMark[at]); // not a mark after all
        if (phase_ == Phase::Refused)
            return;
    }
    TakeText(byte);
}

void RleReader::TakeText(unsigned char byte)
{
    // Lines end at LF, CR LF or a lone CR.
    if (byte == '\n' && afterCarriageReturn_) {
        afterCarriageReturn_ = false;
        return;
    }
    afterCarriageReturn_ = byte == '\r';
    if (byte == '\n' || byte == '\r') {
        EndLine();
        return;
    }
    ++column_;
    if (++lineBytes_ > LongestLine) {
        RefuseHere("the line is longer than 1 MiB");
        return;
    }

    switch (phase_) {
    case Phase::LineStart:
        if (IsBlank(byte))
            return;
        if (byte == '#') {
            phase_ = Phase::Comment;
        } else if (!headerSeen_ && (byte < 0x20 || byte >= 0x7F)) {
            RefuseHere("expected the header 'x = WIDTH, y = HEIGHT', found " + Shown(byte));
        } else if (!headerSeen_) {
            phase_ = Phase::Header;
            headerLine_ = line_;
            // So that a column in the header is a column in the line; a line holds at most 1 MiB.
            header_.assign(static_cast<std::size_t>(column_ - 1), ' ');
            header_.push_back(static_cast<char>(byte));
        } else {
            phase_ = Phase::Data;
            TakeData(byte);
        }
        return;
    case Phase::Comment:
        return;
    case Phase::Header:
        // Binary bytes are refused where they come, not after a megabyte of them.
        if (byte < 0x20 && byte != '\t') {
            RefuseHere("expected the header 'x = WIDTH, y = HEIGHT', found " + Shown(byte));
            return;
        }
        header_.push_back(static_cast<char>(byte));
        return;
    case Phase::Data:
        TakeData(byte);
        return;
    case Phase::Done:
    case Phase::Refused:
        return;
    }
}

void RleReader::EndLine()
{
    if (phase_ == Phase::Header) {
        TakeHeaderLine();
    } else if (phase_ == Phase::Data && (count_ > 0 || prefix_ != 0)) {
        // General readers refuse a count on one line and its state on the next.
        Refuse(runLine_, runColumn_,
               count_ > 0 ? "the run count " + std::to_string(count_)
                       + " ends the line; "
                         "its state must follow it on the same line"
                          : "the line ends inside a two-letter state");
        return;
    }
    if (phase_ == Phase::Refused)
        return;
    if (phase_ != Phase::Done)
        phase_ = Phase::LineStart;
    ++line_;
    column_ = 0;
    lineBytes_ = 0;
}

void RleReader::TakeHeaderLine()
{
    const std::string& text = header_;
    std::size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && IsBlank(static_cast<unsigned char>(text[at])))
            ++at;
    };
    const auto shownAt = [&](std::size_t position) {
        return position < text.size() ? Shown(static_cast<unsigned char>(text[position]))
                                      : std::string("the end of the line");
    };
    const auto refuseAt
        = [&](std::size_t position, const std::string& reason) { Refuse(headerLine_, position + 1, reason); };
    bool haveX = false;
    bool haveY = false;
    bool haveRule = false;
    std::size_t xAt = 0;
    std::size_t yAt = 0;
    // The fields come in any order, each once, separated by commas.
    for (;;) {
        skipBlanks();
        const std::size_t nameAt = at;
        at = WordEnd(text, at);
        const std::string name = text.substr(nameAt, at - nameAt);
        skipBlanks();
        const bool equals = at < text.size() && text[at] == '=';
        if (name != "x" && name != "y" && name != "rule") {
            if (!name.empty() && equals)
                refuseAt(nameAt, "unknown header field '" + name + "' (the fields are x, y and rule)");
            else
                refuseAt(nameAt,
                         "expected the header 'x = WIDTH, y = HEIGHT' (the fields x, y and rule), found "
                             + shownAt(nameAt));
            return;
        }
        if (!equals) {
            refuseAt(at, "expected '=' after the header field " + name + ", found " + shownAt(at));
            return;
        }
        ++at;
        bool& have = name == "x" ? haveX : name == "y" ? haveY : haveRule;
        if (have) {
            refuseAt(nameAt, "the header gives " + name + " twice");
            return;
        }
        have = true;
        if (name == "rule") {
            // The table comes from the rule file; what the pattern names is not read.
            at = RuleEnd(text, at);
        } else {
            skipBlanks();
            const std::size_t valueAt = at;
            std::int64_t value = 0;
            while (at < text.size() && IsDigit(static_cast<unsigned char>(text[at]))) {
                value = value * 10 + (text[at] - '0');
                if (value > LargestCount) {
                    refuseAt(valueAt, "the " + name + " of the header is too large");
                    return;
                }
                ++at;
            }
            if (at == valueAt) {
                refuseAt(valueAt,
                         "the header's " + name + " needs a whole number of cells, found " + shownAt(at));
                return;
            }
            (name == "x" ? width_ : height_) = value;
            (name == "x" ? xAt : yAt) = valueAt;
        }
        skipBlanks();
        if (at == text.size())
            break;
        if (text[at] != ',') {
            refuseAt(at, "expected ',' between the header's fields, found " + shownAt(at));
            return;
        }
        ++at;
    }
    if (!haveX || !haveY) {
        refuseAt(0, std::string("the header gives no ") + (haveX ? "y" : "x"));
        return;
    }
    if (!PlacePattern(xAt, yAt))
        return;
    headerSeen_ = true;
    header_.clear();
    header_.shrink_to_fit();
    phase_ = Phase::Data;
}

bool RleReader::PlacePattern(std::size_t xAt, std::size_t yAt)
{
    const auto refuseAt = [&](std::size_t position, const std::string& reason) {
        return Refuse(headerLine_, position + 1, reason);
    };
    if (width_ > GridWidth)
        return refuseAt(xAt,
                        "a pattern " + std::to_string(width_) + " cells wide does not fit the grid's "
                            + std::to_string(GridWidth) + " columns");
    if (height_ > GridHeight)
        return refuseAt(yAt,
                        "a pattern " + std::to_string(height_) + " cells high does not fit the grid's "
                            + std::to_string(GridHeight) + " rows");
    if (!given_) {
        atX_ = static_cast<int>((GridWidth - width_) / 2);
        atY_ = static_cast<int>((GridHeight - height_) / 2);
        return true;
    }
    atX_ = given_->X;
    atY_ = given_->Y;
    const std::string place = "placed at " + CellShown(atX_, atY_) + " by --at";
    if (width_ > GridWidth - atX_)
        return refuseAt(xAt,
                        "a pattern " + std::to_string(width_) + " cells wide, " + place
                            + ", does not fit the grid's " + std::to_string(GridWidth)
                            + " columns: its upper left cell can go to column "
                            + std::to_string(GridWidth - width_) + " at most");
    if (height_ > GridHeight - atY_)
        return refuseAt(yAt,
                        "a pattern " + std::to_string(height_) + " cells high, " + place
                            + ", does not fit the grid's " + std::to_string(GridHeight)
                            + " rows: its upper left cell can go to row "
                            + std::to_string(GridHeight - height_) + " at most");
    return true;
}

void RleReader::TakeData(unsigned char byte)
{
    if (prefix_ != 0) {
        // The second letter of a two-letter state.
        const unsigned char prefix = prefix_;
        prefix_ = 0;
        if (byte < 'A' || byte > 'X') {
            RefuseHere(std::string("expected a letter A to X after '") + static_cast<char>(prefix)
                       + "', found " + Shown(byte));
            return;
        }
        const int state = 25 + (prefix - 'p') * 24 + (byte - 'A');
        if (state > HighestRleState) {
            Refuse(runLine_, runColumn_,
                   std::string("the state ") + static_cast<char>(prefix) + static_cast<char>(byte) + " ("
                       + std::to_string(state) + ") is above 255, the highest RLE can name");
            return;
        }
        const std::int64_t count = count_ > 0 ? count_ : 1;
        count_ = 0;
        PutRun(state, count);
        return;
    }

    if (IsDigit(byte)) {
        if (count_ == 0) {
            if (byte == '0') {
                RefuseHere("a run count begins with a digit 1 to 9");
                return;
            }
            runLine_ = line_;
            runColumn_ = column_;
        }
        count_ = count_ * 10 + (byte - '0');
        if (count_ > LargestCount)
            Refuse(runLine_, runColumn_, "the run count is too large");
        return;
    }
    if (count_ == 0) {
        runLine_ = line_;
        runColumn_ = column_;
    }
    const std::int64_t count = count_ > 0 ? count_ : 1;

    int state = -1;
    if (byte == '.' || byte == 'b')
        state = 0;
    else if (byte == 'o')
        state = 1;
    else if (byte >= 'A' && byte <= 'X')
        state = byte - 'A' + 1;

    if (state >= 0) {
        count_ = 0;
        PutRun(state, count);
    } else if (byte >= 'p' && byte <= 'y') {
        prefix_ = byte;
    } else if (byte == '$') {
        count_ = 0;
        x_ = 0;
        y_ = std::min(y_ + count, std::int64_t { GridHeight } + 1);
    } else if (byte == '!') {
        if (count_ > 0) {
            RefuseHere("a run count before '!' has no state");
            return;
        }
        if (onFrame_) {
            RefuseFrame();
            return;
        }
        phase_ = Phase::Done;
    } else if (IsBlank(byte) && count_ > 0) {
        Refuse(runLine_, runColumn_,
               "the run count " + std::to_string(count_) + " must be followed directly by its state");
    } else if (IsBlank(byte)) {
        // Blanks between runs are allowed.
    } else {
        RefuseHere("unknown state or mark " + Shown(byte)
                   + " (states are '.', 'b', 'o', A to X and pA to yO)");
    }
}

bool RleReader::PutRun(int state, std::int64_t count)
{
    const auto runHere = [this](const std::string& reason) { return Refuse(runLine_, runColumn_, reason); };
    if (y_ >= height_)
        return runHere("the pattern has more rows than the header's y = " + std::to_string(height_));
    if (count > width_ - x_)
        return runHere("row " + std::to_string(y_ + 1)
                       + " of the pattern is longer than the header's x = " + std::to_string(width_));
    const int gridY = atY_ + static_cast<int>(y_);
    const int firstX = atX_ + static_cast<int>(x_);
    const int lastX = firstX + static_cast<int>(count) - 1;
    if (state != 0) {
        const std::int64_t right = x_ + count - 1;
        stateLeft_ = anyState_ ? std::min(stateLeft_, x_) : x_;
        stateRight_ = anyState_ ? std::max(stateRight_, right) : right;
        stateTop_ = anyState_ ? stateTop_ : y_;
        stateBottom_ = y_;
        anyState_ = true;
        // The step never writes the frame, so a grid that starts with something there could never
        // have come from it.
        int frameX = -1;
        if (gridY == 0 || gridY == GridHeight - 1)
            frameX = firstX;
        else if (firstX == 0)
            frameX = 0;
        else if (lastX == GridWidth - 1)
            frameX = GridWidth - 1;
        if (frameX >= 0 && !onFrame_)
            onFrame_ = FrameCell { runLine_, runColumn_, state, frameX, gridY };
    }
    // Runs never overlap, so a run of 0 leaves the grid as it is; a pattern refused before any other state
    // never makes one.
    if (state != 0) {
        if (!cells_)
            cells_ = std::make_unique<CellGrid>();
        for (int x = firstX; x <= lastX; ++x)
            cells_->At(x, gridY) = state;
    }
    x_ += count;
    return true;
}

bool RleReader::RefuseFrame()
{
    // The places where the pattern fits the grid and its states miss the frame, column by column and row
    // by row; the one nearest to where it was put is offered.
    const auto nearestClear
        = [](int at, std::int64_t size, std::int64_t first, std::int64_t last, int gridSize, int& clear) {
              const std::int64_t lowest = std::max<std::int64_t>(0, 1 - first);
              const std::int64_t highest = std::min<std::int64_t>(gridSize - size, gridSize - 2 - last);
              clear = static_cast<int>(std::clamp<std::int64_t>(at, lowest, std::max(lowest, highest)));
              return lowest <= highest;
          };
    int clearX = 0;
    int clearY = 0;
    const bool columnClear = nearestClear(atX_, width_, stateLeft_, stateRight_, GridWidth, clearX);
    const bool rowClear = nearestClear(atY_, height_, stateTop_, stateBottom_, GridHeight, clearY);
    const bool clearable = columnClear && rowClear;
    const FrameCell& cell = *onFrame_;
    std::string reason = "the state " + std::to_string(cell.State) + " falls on the grid's frame, at cell ";
    reason += CellShown(cell.X, cell.Y);
    reason += ", with the pattern placed at ";
    reason += CellShown(atX_, atY_);
    reason += given_ ? " by --at" : " to centre it";
    reason += "; the frame (row 0 and 200, column 0 and 320) must hold 0, and ";
    if (clearable)
        reason
            += "--at " + std::to_string(clearX) + "," + std::to_string(clearY) + " keeps the pattern off it";
    else
        reason += "no --at keeps this " + std::to_string(width_) + " by " + std::to_string(height_)
            + " pattern off it";
    return Refuse(cell.Line, cell.Column, reason);
}

bool RleReader::Finish()
{
    if (markPossible_ && markBytes_ > 0) {
        // The text ended inside what began as a byte-order mark: its bytes are text.
        markPossible_ = false;
        for (std::size_t at = 0; at < markBytes_ && phase_ != Phase::Refused; ++at)
            TakeText(ByteOrderMark[at]);
    }
    if (phase_ == Phase::Header)
        TakeHeaderLine();
    if (phase_ == Phase::Done)
        return true;
    if (phase_ == Phase::Refused)
        return false;
    // Where one more byte would have gone.
    if (!headerSeen_)
        return Refuse(line_, column_ + 1, "the text ends before the header line 'x = WIDTH, y = HEIGHT'");
    if (count_ > 0)
        return Refuse(runLine_, runColumn_, "the text ends after a run count, before its state");
    if (prefix_ != 0)
        return Refuse(runLine_, runColumn_, "the text ends inside a two-letter state");
    return Refuse(line_, column_ + 1, "the text ends without the closing '!' of the pattern");
}

void RleReader::PlaceInto(CellGrid& grid) const
{
    if (cells_)
        grid = *cells_;
    else
        grid.Cells.fill(0);
}
