// One block of a line decoded and wrapped into screen rows, with byte offsets in and out.
#pragma once

#include <QTextLayout>

#include <cstddef>
#include <string_view>
#include <vector>

// Valid UTF-8 as UTF-8, anything else byte for byte as Latin-1, so no byte is lost. For UTF-8,
// offsetOfChar (when given) receives each UTF-16 unit's byte offset and then the end.
QString DecodeForScreen(std::string_view bytes, bool utf8,
                        std::vector<std::size_t>* offsetOfChar = nullptr);
// The bytes as the screen shows a line of them: UTF-8 where they are valid UTF-8, else Latin-1.
QString DecodeForScreen(std::string_view bytes);

class BlockLayout {
public:
    // Decodes as UTF-8 when utf8, byte for byte as Latin-1 otherwise; wraps to width.
    BlockLayout(std::string_view bytes, bool utf8, const QFont& font, qreal width, qreal rowHeight);
    BlockLayout(const BlockLayout&) = delete;
    BlockLayout& operator=(const BlockLayout&) = delete;

    int RowCount() const { return rowCount_; }
    // Byte offset, within the block, where the row starts.
    std::size_t RowStart(int row) const;
    // The row that shows the byte at offset; the block's end belongs to the last row.
    int RowOf(std::size_t offset) const;
    // The character boundary nearest to x in row, as a byte offset.
    std::size_t OffsetAtX(int row, qreal x) const;
    qreal XOfOffset(std::size_t offset) const;
    // The next or previous character boundary, as a byte offset, kept within the block.
    std::size_t NextOffset(std::size_t offset) const;
    std::size_t PreviousOffset(std::size_t offset) const;
    std::size_t ByteCount() const { return byteCount_; }

    // Draws every row, row 0 at origin, highlighting the bytes [selectedFrom, selectedTo).
    void Draw(QPainter& painter, QPointF origin, std::size_t selectedFrom, std::size_t selectedTo,
              const QPalette& palette, const QRectF& clip) const;

private:
    int CharIndexOf(std::size_t offset) const;
    std::size_t OffsetOfChar(int charIndex) const;

    QTextLayout layout_;
    // Byte offset of each UTF-16 index plus the end; empty when decoding is byte for byte.
    std::vector<std::size_t> offsetOfChar_;
    std::size_t byteCount_;
    int rowCount_ = 0;
};
