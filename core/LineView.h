// The line view contract the core writes to, and the in-memory byte model that keeps it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LineView {
public:
    virtual ~LineView() = default;
    virtual void Clear() = 0;
    // Throws EOutOfResources "RichEdit line insertion error" when the line cannot be taken.
    virtual void Append(std::string_view line) = 0;
    virtual std::size_t Count() const = 0;
    // At most the first kMaxGetLength bytes of line i; valid until the view changes.
    virtual std::string_view Get(std::size_t i) const = 0;

    static constexpr std::size_t kMaxGetLength = 4096;
};

// Every line's exact bytes in one contiguous store: cheap for millions of lines.
class MemoryLineView : public LineView {
public:
    // Characters the view can hold; each line costs its length plus two.
    static constexpr std::size_t kDefaultTextCapacity = std::size_t{1} << 30;

    explicit MemoryLineView(std::size_t textCapacity = kDefaultTextCapacity);

    void Clear() override;
    void Append(std::string_view line) override;
    std::size_t Count() const override { return starts_.size(); }
    std::string_view Get(std::size_t i) const override;

    // The whole line, uncut, for rendering.
    std::string_view Line(std::size_t i) const;
    std::size_t TextCapacity() const { return textCapacity_; }
    // Characters used so far, at length plus two per line.
    std::size_t TextUsed() const { return byteCount_ + 2 * starts_.size(); }
    // Changes with every Clear and Append, so a painter can tell its layout is stale.
    std::size_t Revision() const { return revision_; }

private:
    struct FreeBytes {
        void operator()(char* bytes) const;
    };
    void MakeRoom(std::size_t extra);

    std::size_t textCapacity_;
    // Grown with realloc: large blocks move by remapping pages, never by a copy at twice the size.
    std::unique_ptr<char, FreeBytes> bytes_;
    std::size_t byteCount_ = 0;
    std::size_t byteRoom_ = 0;
    std::vector<std::size_t> starts_;
    std::size_t revision_ = 0;
};
