// The line view contract the core writes to, and the in-memory byte model that keeps it.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/LineStore.h"

class LineView {
public:
    virtual ~LineView() = default;
    virtual void Clear() = 0;
    // Throws EOutOfResources "RichEdit line insertion error" when the line cannot be taken.
    virtual void Append(std::string_view line) = 0;
    virtual std::size_t Count() const = 0;
    // At most the first kMaxGetLength bytes of line i; valid until the view changes.
    virtual std::string_view Get(std::size_t i) const = 0;

    // The first line at or after from whose get holds upperText, upper-cased by UpperAscii, with
    // every ASCII letter compared as its capital; Count() when none does.
    virtual std::size_t FindLine(std::size_t from, std::string_view upperText) const;
    // Appends every line of lines as Append would, failing at the same line, and leaves lines
    // empty; a view may take over their storage.
    virtual void TakeLines(LineStore& lines);
    // Leaves every line as Get returns it, as clearing and appending what Get returned would.
    virtual void CutLinesToGetLength();
    // Characters the view can still take.
    virtual std::size_t TextRoom() const { return std::numeric_limits<std::size_t>::max(); }
    // What TextRoom will be once the view is cleared.
    virtual std::size_t RoomWhenCleared() const { return TextRoom(); }

    static constexpr std::size_t kMaxGetLength = 4096;
    // What a line costs of a view's room: its length and the two characters of its line end.
    static constexpr std::size_t LineCost(std::size_t length) { return length + 2; }
    // The longest line that room characters take.
    static constexpr std::size_t LongestLineIn(std::size_t room) {
        return room > LineCost(0) ? room - LineCost(0) : 0;
    }
    // A line every view refuses, as it holds a NUL: handed on in place of a line too long for the
    // view, whose bytes need not be held to be refused.
    static constexpr std::string_view kRefusedLine{"\0", 1};
};

// Lines kept for one later TakeLines into a view with a given room: a line that would not fit
// is kept as LineView::kRefusedLine and nothing after it, so the lines never take more memory than
// the view would give them.
class LinesForView {
public:
    // Empties the lines, for a view with room characters left.
    void Start(std::size_t room);
    // Empties the lines, for a view with the room given last.
    void Clear() { Start(startRoom_); }
    void Append(std::string_view line);
    // Keeps kRefusedLine for a line too long to be taken, unless one was kept already.
    void AppendRefused();
    bool Refused() const { return refused_; }
    // The longest line still taken whole.
    std::size_t LongestTaken() const { return LineView::LongestLineIn(room_); }
    LineStore& Lines() { return lines_; }
    const LineStore& Lines() const { return lines_; }

private:
    LineStore lines_;
    std::size_t startRoom_ = std::numeric_limits<std::size_t>::max();
    std::size_t room_ = startRoom_;
    bool refused_ = false;
};

// Every line's exact bytes in one contiguous store. Memory stays within the text capacity plus a
// fixed overhead: the index takes about two bytes a line, what each line's capacity cost holds
// beyond its bytes.
class MemoryLineView : public LineView {
public:
    // Characters the view can hold; each line costs its length plus two.
    static constexpr std::size_t kDefaultTextCapacity = std::size_t{1} << 30;

    explicit MemoryLineView(std::size_t textCapacity = kDefaultTextCapacity);

    void Clear() override;
    void Append(std::string_view line) override;
    std::size_t Count() const override { return lines_.Count(); }
    std::string_view Get(std::size_t i) const override;
    std::size_t FindLine(std::size_t from, std::string_view upperText) const override;
    void TakeLines(LineStore& lines) override;
    void CutLinesToGetLength() override;

    // The whole line, uncut, for rendering.
    std::string_view Line(std::size_t i) const { return lines_.Line(i); }
    std::size_t TextCapacity() const { return textCapacity_; }
    std::size_t TextRoom() const override;
    std::size_t RoomWhenCleared() const override { return textCapacity_; }
    // Characters used so far, at length plus two per line.
    std::size_t TextUsed() const { return lines_.ByteCount() + 2 * lines_.Count(); }
    // Changes with every Clear and Append, so a painter can tell its layout is stale.
    std::size_t Revision() const { return revision_; }

private:
    std::size_t textCapacity_;
    LineStore lines_;
    std::size_t revision_ = 0;
};
