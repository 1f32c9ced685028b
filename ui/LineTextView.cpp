// The line view widget: its frame, the places on screen and the painting of its rows; scrolling,
// zoom, selection and keys are in the LineText files beside.
#include "LineTextView.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "BlockLayout.h"
#include "LineBlocks.h"
#include "LineTextAccessible.h"

namespace {
// Paints the stored lines and turns points into text positions and back. rows_ breaks lines into
// rows for a frame of font, width and row height, so a change of these needs Reframe first and
// UpdateScrollBar after it. Refresh starts over from the top and records the model's revision;
// SyncWithModel compares that revision before events are handled and refreshes if it differs.
// Painting, PositionAt and CharacterRect walk down from top_, so they need not start at the
// beginning of the text.
constexpr int kMargin = 2;
constexpr qreal kMinTextWidth = 16;
} // namespace

LineTextView::LineTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    // One empty line gives the cursor a line to stand on before any text arrives; the Refresh at
    // the end records its revision.
    lines_.Append("");
    Reframe();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &LineTextView::OnScrollBarAction);
    AddFontActions();
    LineTextAccessible::Install();
    Refresh();
}

LineTextView::~LineTextView() = default;

void LineTextView::Refresh() {
    // The viewport may have been resized while hidden, with no resize event yet.
    Reframe();
    rows_.Forget();
    top_ = {};
    anchor_ = cursor_ = {};
    marked_ = {};
    // Recorded before UpdateScrollBar, because the scroll bar can call back through
    // scrollContentsBy into SyncWithModel, which would start Refresh again on an old revision.
    shownRevision_ = lines_.Revision();
    UpdateScrollBar();
    viewport()->update();
    AnnounceCursor();
}

void LineTextView::MarkLines(std::size_t first, std::size_t count) {
    SyncWithModel();
    // With 10 lines, a first of 8 and a count of 5 give [8, 10). Where nothing is left, the
    // earlier mark stays.
    const std::size_t end = std::min(first + count, lines_.Count());
    if (first >= end) {
        return;
    }
    marked_ = {first, end};
    // The last line goes first, so that when the marked lines need more than a page, the second
    // call decides and the first line is in sight.
    EnsureVisible({end - 1, 0});
    EnsureVisible({first, 0});
    viewport()->update();
}

bool LineTextView::Fits(TextPosition position) const {
    if (position.line >= lines_.Count()) {
        // An empty model has no lines, yet its top and cursor stand at {0, 0}, so that one place
        // fits.
        return position == TextPosition{} && lines_.Count() == 0;
    }
    // An offset equal to the size is the place after the line's last character.
    return position.offset <= lines_.Line(position.line).size();
}

// The core may change the lines and let events arrive before the refresh (an error box runs its
// own event loop): start over from the top rather than use places that no longer exist.
void LineTextView::SyncWithModel() {
    if (lines_.Revision() != shownRevision_) {
        Refresh();
    }
}

bool LineTextView::event(QEvent* event) {
    SyncWithModel();
    return QAbstractScrollArea::event(event);
}

bool LineTextView::viewportEvent(QEvent* event) {
    // A scroll area gets its viewport's mouse, wheel and paint events here rather than in event(),
    // so both need the check.
    SyncWithModel();
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- frame ----

void LineTextView::Reframe() {
    // A viewport 10 wide would leave 6 for text; the minimum keeps the width positive even when
    // the viewport is narrower than its margins.
    rows_.SetFrame(font(), std::max(kMinTextWidth, qreal(viewport()->width() - 2 * kMargin)),
                   RowHeight());
}

int LineTextView::RowHeight() const {
    // At least 1, because heights are divided by it.
    return std::max(1, fontMetrics().lineSpacing());
}

int LineTextView::RowsPerPage() const {
    // Only whole rows count: a height of 105 with rows of 20 gives 5. The minimum of 1 keeps page
    // steps moving in a very low viewport.
    return std::max(1, viewport()->height() / RowHeight());
}

// ---- places ----

TextPosition LineTextView::PositionAt(QPoint point) const {
    // A const method cannot refresh, so it checks top_ against the current lines itself.
    if (lines_.Count() == 0 || !Fits(top_)) {
        return {};
    }
    TextPosition row = top_;
    // With rows of 20, a y of 45 goes two rows down from top_; a point below the last row gives
    // the end of the text.
    for (int k = point.y() / RowHeight(); k > 0; --k) {
        const auto next = rows_.NextRow(row);
        if (!next) {
            return rows_.EndPosition();
        }
        row = *next;
    }
    // However far above the viewport the point is, it counts as one row up.
    if (point.y() < 0) {
        row = rows_.MoveRows(row, -1);
    }
    return rows_.AtXInRow(row, point.x() - kMargin);
}

QRect LineTextView::CharacterRect(TextPosition position) const {
    if (lines_.Count() == 0 || !Fits(position) || !Fits(top_) || position < top_) {
        return {};
    }
    const TextPosition row = rows_.RowStartOf(position);
    TextPosition shown = top_;
    int y = 0;
    while (shown < row && y < viewport()->height()) {
        const auto next = rows_.NextRow(shown);
        if (!next) {
            return {};
        }
        shown = *next;
        y += RowHeight();
    }
    if (shown != row || y >= viewport()->height()) {
        return {};
    }
    const qreal left = rows_.XOf(position);
    const TextPosition after = rows_.NextCharacter(position);
    // Where the next character starts another row, its x tells nothing about this one's width, so
    // 1 pixel is used.
    const qreal right = rows_.RowStartOf(after) == row ? rows_.XOf(after) : left + 1;
    return {QPoint(kMargin + int(left), y), QSize(std::max(1, int(right - left)), RowHeight())};
}

void LineTextView::Relayout() {
    Reframe();
    if (lines_.Count() > 0) {
        // A new width or font can break rows elsewhere and leave top_ inside one; going back to
        // that row's start keeps the same text at the top.
        top_ = rows_.RowStartOf(top_);
    }
    UpdateScrollBar();
    viewport()->update();
}

void LineTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

void LineTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        Relayout();
    }
}

// ---- painting ----

void LineTextView::paintEvent(QPaintEvent*) {
    if (lines_.Count() == 0) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QRectF clip = viewport()->rect();
    const int rowHeight = RowHeight();
    const TextPosition selectedFrom = std::min(anchor_, cursor_);
    const TextPosition selectedTo = std::max(anchor_, cursor_);
    // The selection's colour, faint, so that a selection stays visible over the mark.
    QColor markColour = palette().color(QPalette::Highlight);
    markColour.setAlpha(60);
    const RowNavigator::Placed first = rows_.Place(top_);
    TextPosition block{top_.line, first.blockStart};
    // Blocks are drawn whole, so the first may begin above the viewport: if top_ is in row 2 of
    // its block and rows are 20 high, y starts at -40.
    int y = -first.row * rowHeight;
    while (y < viewport()->height()) {
        const auto layout = rows_.Layout(block.line, block.offset);
        const std::size_t blockEnd = block.offset + layout->ByteCount();
        if (block.line >= marked_.first && block.line < marked_.second) {
            // The mark is filled before the block is drawn, so that text and selection lie over
            // it.
            painter.fillRect(QRect(0, y, viewport()->width(), layout->RowCount() * rowHeight),
                             markColour);
        }
        // Turns a selection end into a byte offset inside this block. For a block from 8192 to
        // 16384, an end at 9000 gives 808; ends before or after the block give 0 or its full
        // length, so a selection wholly outside it comes out empty.
        const auto clipTo = [&](TextPosition p) {
            if (p.line != block.line) {
                return p.line < block.line ? std::size_t{0} : layout->ByteCount();
            }
            return std::clamp(p.offset, block.offset, blockEnd) - block.offset;
        };
        layout->Draw(painter, QPointF(kMargin, y), clipTo(selectedFrom), clipTo(selectedTo),
                     palette(), clip);
        y += layout->RowCount() * rowHeight;
        // Goes on to the line's next block, or to the next line's first block when this one was
        // the last.
        if (const auto next = LineBlocks::NextBlockStart(lines_.Line(block.line), block.offset)) {
            block.offset = *next;
        } else if (block.line + 1 < lines_.Count()) {
            block = {block.line + 1, 0};
        } else {
            break;
        }
    }
}
