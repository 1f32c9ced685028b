// The line view: rows laid out on demand around the scroll place, selection, copy and scrolling.
#include "LineTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <new>

#include "BlockLayout.h"
#include "LineBlocks.h"

namespace {
constexpr int kMargin = 2;
constexpr qreal kMinTextWidth = 16;
// Laid-out blocks kept between paints: a screen's worth and the rows scrolled through lately.
constexpr std::size_t kCachedLayouts = 128;
// Shorter lines are validated on every use; longer ones once per refresh.
constexpr std::size_t kValidateOnceLength = 4096;
// Scroll bar steps inside one line, bounded so that line count times steps fits an int.
constexpr std::size_t kMaxStepsPerLine = 1 << 16;
constexpr int kWheelStepAngle = 120;
} // namespace

LineTextView::LineTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    lines_.Append("");
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &LineTextView::OnScrollBarAction);
    Refresh();
}

LineTextView::~LineTextView() = default;

void LineTextView::Refresh() {
    ForgetLayouts();
    longLineUtf8_.clear();
    top_ = {};
    anchor_ = cursor_ = {};
    shownRevision_ = lines_.Revision();
    UpdateScrollBar();
    viewport()->update();
}

bool LineTextView::Fits(TextPosition position) const {
    if (position.line >= lines_.Count()) {
        return position == TextPosition{} && lines_.Count() == 0;
    }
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
    SyncWithModel();
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- decoding and layout ----

bool LineTextView::IsUtf8(std::size_t line) const {
    const std::string_view bytes = lines_.Line(line);
    if (bytes.size() < kValidateOnceLength) {
        return LineBlocks::IsValidUtf8(bytes);
    }
    const auto found = longLineUtf8_.find(line);
    if (found != longLineUtf8_.end()) {
        return found->second;
    }
    return longLineUtf8_[line] = LineBlocks::IsValidUtf8(bytes);
}

std::shared_ptr<const BlockLayout> LineTextView::Layout(std::size_t line,
                                                        std::size_t blockStart) const {
    const TextPosition key{line, blockStart};
    const std::string_view bytes = lines_.Line(line);
    const std::size_t blockEnd = LineBlocks::BlockEndFrom(bytes, blockStart);
    const std::string_view block = bytes.substr(blockStart, blockEnd - blockStart);
    const bool utf8 = IsUtf8(line);
    // The bytes are compared too: the core may have replaced the lines without a refresh yet.
    const auto found = std::find_if(layouts_.begin(), layouts_.end(), [&](const CachedLayout& c) {
        return c.blockStart == key && c.utf8 == utf8 && c.bytes == block;
    });
    if (found != layouts_.end()) {
        return found->layout;
    }
    const qreal width = std::max(kMinTextWidth, qreal(viewport()->width() - 2 * kMargin));
    auto layout = std::make_shared<const BlockLayout>(block, utf8, font(), width, RowHeight());
    if (layouts_.size() >= kCachedLayouts) {
        layouts_.pop_front();
    }
    layouts_.push_back({key, std::string(block), utf8, layout});
    return layout;
}

void LineTextView::ForgetLayouts() { layouts_.clear(); }

int LineTextView::RowHeight() const { return std::max(1, fontMetrics().lineSpacing()); }

int LineTextView::RowsPerPage() const { return std::max(1, viewport()->height() / RowHeight()); }

// ---- rows ----

TextPosition LineTextView::EndPosition() const {
    if (lines_.Count() == 0) {
        return {};
    }
    const std::size_t last = lines_.Count() - 1;
    return {last, lines_.Line(last).size()};
}

LineTextView::Placed LineTextView::Place(TextPosition position) const {
    const std::size_t blockStart = LineBlocks::BlockStartAt(lines_.Line(position.line),
                                                            position.offset);
    auto layout = Layout(position.line, blockStart);
    const int row = layout->RowOf(position.offset - blockStart);
    return {blockStart, std::move(layout), row};
}

TextPosition LineTextView::RowStartOf(TextPosition position) const {
    if (lines_.Count() == 0) {
        return {};
    }
    const Placed placed = Place(position);
    return {position.line, placed.blockStart + placed.layout->RowStart(placed.row)};
}

std::optional<TextPosition> LineTextView::NextRow(TextPosition rowStart) const {
    if (lines_.Count() == 0) {
        return std::nullopt;
    }
    const Placed placed = Place(rowStart);
    if (placed.row + 1 < placed.layout->RowCount()) {
        return TextPosition{rowStart.line,
                            placed.blockStart + placed.layout->RowStart(placed.row + 1)};
    }
    if (const auto next = LineBlocks::NextBlockStart(lines_.Line(rowStart.line), placed.blockStart)) {
        return TextPosition{rowStart.line, *next};
    }
    if (rowStart.line + 1 < lines_.Count()) {
        return TextPosition{rowStart.line + 1, 0};
    }
    return std::nullopt;
}

std::optional<TextPosition> LineTextView::PreviousRow(TextPosition rowStart) const {
    if (lines_.Count() == 0) {
        return std::nullopt;
    }
    const Placed placed = Place(rowStart);
    if (placed.row > 0) {
        return TextPosition{rowStart.line,
                            placed.blockStart + placed.layout->RowStart(placed.row - 1)};
    }
    if (placed.blockStart > 0) {
        return RowStartOf({rowStart.line, placed.blockStart - 1});
    }
    if (rowStart.line > 0) {
        const std::size_t line = rowStart.line - 1;
        return RowStartOf({line, lines_.Line(line).size()});
    }
    return std::nullopt;
}

TextPosition LineTextView::MoveRows(TextPosition rowStart, long rows) const {
    for (; rows > 0; --rows) {
        const auto next = NextRow(rowStart);
        if (!next) {
            break;
        }
        rowStart = *next;
    }
    for (; rows < 0; ++rows) {
        const auto previous = PreviousRow(rowStart);
        if (!previous) {
            break;
        }
        rowStart = *previous;
    }
    return rowStart;
}

TextPosition LineTextView::AtXInRow(TextPosition rowStart, qreal x) const {
    if (lines_.Count() == 0) {
        return {};
    }
    const Placed placed = Place(rowStart);
    return {rowStart.line, placed.blockStart + placed.layout->OffsetAtX(placed.row, x)};
}

qreal LineTextView::XOf(TextPosition position) const {
    if (lines_.Count() == 0) {
        return 0;
    }
    const Placed placed = Place(position);
    return placed.layout->XOfOffset(position.offset - placed.blockStart);
}

TextPosition LineTextView::NextCharacter(TextPosition position) const {
    const std::string_view bytes = lines_.Line(position.line);
    if (position.offset == bytes.size()) {
        return position.line + 1 < lines_.Count() ? TextPosition{position.line + 1, 0} : position;
    }
    if (bytes[position.offset] == '\n') {
        return {position.line, position.offset + 1};
    }
    const Placed placed = Place(position);
    return {position.line,
            placed.blockStart + placed.layout->NextOffset(position.offset - placed.blockStart)};
}

TextPosition LineTextView::PreviousCharacter(TextPosition position) const {
    const std::string_view bytes = lines_.Line(position.line);
    if (position.offset == 0) {
        return position.line > 0
                   ? TextPosition{position.line - 1, lines_.Line(position.line - 1).size()}
                   : position;
    }
    if (bytes[position.offset - 1] == '\n') {
        return {position.line, position.offset - 1};
    }
    // The character before a forced break lies in the block before it.
    const Placed placed = Place({position.line, position.offset - 1});
    return {position.line,
            placed.blockStart + placed.layout->PreviousOffset(position.offset - placed.blockStart)};
}

TextPosition LineTextView::RowEndOf(TextPosition position) const {
    const Placed placed = Place(position);
    const bool lastRow = placed.row + 1 == placed.layout->RowCount();
    const std::size_t end =
        lastRow ? placed.layout->ByteCount() : placed.layout->RowStart(placed.row + 1);
    return {position.line, placed.blockStart + end};
}

TextPosition LineTextView::PositionAt(QPoint point) const {
    if (lines_.Count() == 0 || !Fits(top_)) {
        return {};
    }
    TextPosition row = top_;
    for (int k = point.y() / RowHeight(); k > 0; --k) {
        const auto next = NextRow(row);
        if (!next) {
            return EndPosition();
        }
        row = *next;
    }
    if (point.y() < 0) {
        row = MoveRows(row, -1);
    }
    return AtXInRow(row, point.x() - kMargin);
}

// ---- scrolling ----

// The last scroll place: the last row shown at the bottom of a full page.
TextPosition LineTextView::ComputeLastTop() const {
    if (lines_.Count() == 0) {
        return {};
    }
    return MoveRows(RowStartOf(EndPosition()), -(RowsPerPage() - 1));
}

int LineTextView::ValueOf(TextPosition position) const {
    const std::size_t length = lines_.Count() == 0 ? 0 : lines_.Line(position.line).size();
    const std::size_t step = length == 0 ? 0 : position.offset * scale_ / length;
    return static_cast<int>(position.line * scale_ + step);
}

TextPosition LineTextView::PositionFromValue(int value) const {
    if (lines_.Count() == 0 || value >= ValueOf(lastTop_)) {
        return lastTop_;
    }
    const auto steps = static_cast<std::size_t>(std::max(value, 0));
    const std::size_t line = steps / scale_;
    const std::size_t offset = steps % scale_ * lines_.Line(line).size() / scale_;
    return std::min(RowStartOf({line, offset}), lastTop_);
}

void LineTextView::UpdateScrollBar() {
    const std::size_t count = lines_.Count();
    scale_ = static_cast<int>(std::clamp<std::size_t>(INT_MAX / (count + 1), 1, kMaxStepsPerLine));
    lastTop_ = ComputeLastTop();
    top_ = std::min(top_, lastTop_);
    const long pageStep = static_cast<long>(RowsPerPage()) * scale_;
    syncingScrollBar_ = true;
    verticalScrollBar()->setRange(0, ValueOf(lastTop_));
    verticalScrollBar()->setPageStep(static_cast<int>(std::min<long>(pageStep, INT_MAX)));
    verticalScrollBar()->setSingleStep(scale_);
    verticalScrollBar()->setValue(ValueOf(top_));
    syncingScrollBar_ = false;
}

void LineTextView::SetTop(TextPosition top) {
    top_ = std::min(top, lastTop_);
    syncingScrollBar_ = true;
    verticalScrollBar()->setValue(ValueOf(top_));
    syncingScrollBar_ = false;
    viewport()->update();
}

void LineTextView::ScrollRows(long rows) { SetTop(MoveRows(top_, rows)); }

void LineTextView::ScrollToStart() {
    SyncWithModel();
    SetTop({});
}

void LineTextView::ScrollToEnd() {
    SyncWithModel();
    SetTop(lastTop_);
}

// Steps and pages move by rows; the scroll bar's own arithmetic knows nothing of wrapping.
void LineTextView::OnScrollBarAction(int action) {
    SyncWithModel();
    long rows = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: rows = 1; break;
    case QAbstractSlider::SliderSingleStepSub: rows = -1; break;
    case QAbstractSlider::SliderPageStepAdd: rows = RowsPerPage(); break;
    case QAbstractSlider::SliderPageStepSub: rows = -RowsPerPage(); break;
    default: return;
    }
    top_ = std::min(MoveRows(top_, rows), lastTop_);
    verticalScrollBar()->setSliderPosition(ValueOf(top_));
    viewport()->update();
}

void LineTextView::scrollContentsBy(int, int) {
    SyncWithModel();
    const int value = verticalScrollBar()->value();
    if (!syncingScrollBar_ && value != ValueOf(top_)) {
        top_ = PositionFromValue(value);
    }
    viewport()->update();
}

void LineTextView::Relayout() {
    ForgetLayouts();
    if (lines_.Count() > 0) {
        top_ = RowStartOf(top_);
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

void LineTextView::wheelEvent(QWheelEvent* event) {
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / kWheelStepAngle;
    wheelRemainder_ -= steps * kWheelStepAngle;
    ScrollRows(-static_cast<long>(steps) * QApplication::wheelScrollLines());
    event->accept();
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
    const Placed first = Place(top_);
    TextPosition block{top_.line, first.blockStart};
    int y = -first.row * rowHeight;
    while (y < viewport()->height()) {
        const auto layout = Layout(block.line, block.offset);
        const std::size_t blockEnd = block.offset + layout->ByteCount();
        const auto clipTo = [&](TextPosition p) {
            if (p.line != block.line) {
                return p.line < block.line ? std::size_t{0} : layout->ByteCount();
            }
            return std::clamp(p.offset, block.offset, blockEnd) - block.offset;
        };
        layout->Draw(painter, QPointF(kMargin, y), clipTo(selectedFrom), clipTo(selectedTo),
                     palette(), clip);
        y += layout->RowCount() * rowHeight;
        if (const auto next = LineBlocks::NextBlockStart(lines_.Line(block.line), block.offset)) {
            block.offset = *next;
        } else if (block.line + 1 < lines_.Count()) {
            block = {block.line + 1, 0};
        } else {
            break;
        }
    }
}

// ---- selection and keys ----

QString LineTextView::SelectedText() const {
    const TextPosition from = std::min(anchor_, cursor_);
    const TextPosition to = std::max(anchor_, cursor_);
    QString text;
    for (std::size_t line = from.line; line <= to.line && line < lines_.Count(); ++line) {
        const std::string_view bytes = lines_.Line(line);
        const std::size_t end = line == to.line ? std::min(to.offset, bytes.size()) : bytes.size();
        const std::size_t start = line == from.line ? std::min(from.offset, end) : 0;
        if (line != from.line) {
            text.append(QLatin1Char('\n'));
        }
        text.append(DecodeForScreen(bytes.substr(start, end - start), IsUtf8(line)));
    }
    return text;
}

void LineTextView::Copy() {
    SyncWithModel();
    if (anchor_ == cursor_) {
        return;
    }
    try {
        QApplication::clipboard()->setText(SelectedText());
    } catch (const std::bad_alloc&) {
        QApplication::beep();
    }
}

void LineTextView::SelectAll() {
    SyncWithModel();
    anchor_ = {};
    cursor_ = EndPosition();
    viewport()->update();
}

void LineTextView::MoveCursorTo(TextPosition position) {
    cursor_ = position;
    EnsureVisible(position);
    viewport()->update();
}

void LineTextView::EnsureVisible(TextPosition position) {
    const TextPosition row = RowStartOf(position);
    if (row < top_) {
        SetTop(row);
        return;
    }
    TextPosition shown = top_;
    for (int k = 1; k < RowsPerPage() && shown < row; ++k) {
        const auto next = NextRow(shown);
        if (!next) {
            break;
        }
        shown = *next;
    }
    if (shown < row) {
        SetTop(MoveRows(row, -(RowsPerPage() - 1)));
    }
}

bool LineTextView::ScrollByKey(QKeyEvent* event) {
    if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        ScrollToStart();
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        ScrollToEnd();
    } else if (event->matches(QKeySequence::MoveToNextLine)) {
        ScrollRows(1);
    } else if (event->matches(QKeySequence::MoveToPreviousLine)) {
        ScrollRows(-1);
    } else if (event->matches(QKeySequence::MoveToNextPage)) {
        ScrollRows(RowsPerPage());
    } else if (event->matches(QKeySequence::MoveToPreviousPage)) {
        ScrollRows(-RowsPerPage());
    } else {
        return false;
    }
    return true;
}

bool LineTextView::SelectByKey(QKeyEvent* event) {
    const auto byRows = [&](long rows) {
        const qreal x = XOf(cursor_);
        return AtXInRow(MoveRows(RowStartOf(cursor_), rows), x);
    };
    if (event->matches(QKeySequence::SelectNextChar)) {
        MoveCursorTo(NextCharacter(cursor_));
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        MoveCursorTo(PreviousCharacter(cursor_));
    } else if (event->matches(QKeySequence::SelectNextLine)) {
        MoveCursorTo(byRows(1));
    } else if (event->matches(QKeySequence::SelectPreviousLine)) {
        MoveCursorTo(byRows(-1));
    } else if (event->matches(QKeySequence::SelectNextPage)) {
        MoveCursorTo(byRows(RowsPerPage()));
    } else if (event->matches(QKeySequence::SelectPreviousPage)) {
        MoveCursorTo(byRows(-RowsPerPage()));
    } else if (event->matches(QKeySequence::SelectStartOfLine)) {
        MoveCursorTo(RowStartOf(cursor_));
    } else if (event->matches(QKeySequence::SelectEndOfLine)) {
        MoveCursorTo(RowEndOf(cursor_));
    } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
        MoveCursorTo({});
    } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
        MoveCursorTo(EndPosition());
    } else {
        return false;
    }
    return true;
}

void LineTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        Copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (lines_.Count() == 0 || !(SelectByKey(event) || ScrollByKey(event))) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LineTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const TextPosition position = PositionAt(event->position().toPoint());
    if (!event->modifiers().testFlag(Qt::ShiftModifier)) {
        anchor_ = position;
    }
    cursor_ = position;
    viewport()->update();
}

void LineTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        return;
    }
    const QPoint point = event->position().toPoint();
    if (point.y() < 0) {
        ScrollRows(-1);
    } else if (point.y() >= viewport()->height()) {
        ScrollRows(1);
    }
    const int bottom = std::max(0, viewport()->height() - 1);
    cursor_ = PositionAt({point.x(), std::clamp(point.y(), 0, bottom)});
    viewport()->update();
}

void LineTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    event->accept();
}

void LineTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("&Copy"), this, &LineTextView::Copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(anchor_ != cursor_);
    QAction* selectAll = menu.addAction(tr("Select &All"), this, &LineTextView::SelectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}
