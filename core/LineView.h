// The line view contract the core writes to, and the in-memory byte model that keeps it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LineStore.h"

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

    static constexpr std::size_t kMaxGetLength = 4096;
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
    // Characters used so far, at length plus two per line.
    std::size_t TextUsed() const { return lines_.ByteCount() + 2 * lines_.Count(); }
    // Changes with every Clear and Append, so a painter can tell its layout is stale.
    std::size_t Revision() const { return revision_; }

private:
    std::size_t textCapacity_;
    LineStore lines_;
    std::size_t revision_ = 0;
};
