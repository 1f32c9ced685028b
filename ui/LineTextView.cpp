// The line view widget: painting, mouse and keys, selection and the scroll bar, over its rows.
#include "LineTextView.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <new>

#include "BlockLayout.h"
#include "LineBlocks.h"
#include "LineTextAccessible.h"

namespace {
constexpr int kMargin = 2;
constexpr qreal kMinTextWidth = 16;
constexpr int kWheelStepAngle = 120;
constexpr qreal kZoomFactor = 1.125;
} // namespace

LineTextView::LineTextView(QWidget* parent) : QAbstractScrollArea(parent) {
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
    shownRevision_ = lines_.Revision();
    UpdateScrollBar();
    viewport()->update();
    AnnounceCursor();
}

void LineTextView::MarkLines(std::size_t first, std::size_t count) {
    SyncWithModel();
    const std::size_t end = std::min(first + count, lines_.Count());
    if (first >= end) {
        return;
    }
    marked_ = {first, end};
    EnsureVisible({end - 1, 0});
    EnsureVisible({first, 0});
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

// ---- frame ----

void LineTextView::Reframe() {
    rows_.SetFrame(font(), std::max(kMinTextWidth, qreal(viewport()->width() - 2 * kMargin)),
                   RowHeight());
}

int LineTextView::RowHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

int LineTextView::RowsPerPage() const {
    return std::max(1, viewport()->height() / RowHeight());
}

// ---- places ----

TextPosition LineTextView::PositionAt(QPoint point) const {
    if (lines_.Count() == 0 || !Fits(top_)) {
        return {};
    }
    TextPosition row = top_;
    for (int k = point.y() / RowHeight(); k > 0; --k) {
        const auto next = rows_.NextRow(row);
        if (!next) {
            return rows_.EndPosition();
        }
        row = *next;
    }
    if (point.y() < 0) {
        row = rows_.MoveRows(row, -1);
    }
    return rows_.AtXInRow(row, point.x() - kMargin);
}

// ---- scrolling ----

// The last scroll place: the last row shown at the bottom of a full page.
TextPosition LineTextView::ComputeLastTop() const {
    if (lines_.Count() == 0) {
        return {};
    }
    return rows_.MoveRows(rows_.RowStartOf(rows_.EndPosition()), -(RowsPerPage() - 1));
}

int LineTextView::ValueOf(TextPosition position) const {
    const std::size_t length = lines_.Count() == 0 ? 0 : lines_.Line(position.line).size();
    return scroll_.ValueOf(position, length);
}

TextPosition LineTextView::PositionFromValue(int value) const {
    if (lines_.Count() == 0 || value >= ValueOf(lastTop_)) {
        return lastTop_;
    }
    const std::size_t line = scroll_.LineAt(value);
    const std::size_t offset = scroll_.OffsetAt(value, lines_.Line(line).size());
    return std::min(rows_.RowStartOf({line, offset}), lastTop_);
}

void LineTextView::UpdateScrollBar() {
    scroll_ = ScrollMap(lines_.Count());
    lastTop_ = ComputeLastTop();
    top_ = std::min(top_, lastTop_);
    syncingScrollBar_ = true;
    verticalScrollBar()->setRange(0, ValueOf(lastTop_));
    verticalScrollBar()->setPageStep(scroll_.StepsOfRows(RowsPerPage()));
    verticalScrollBar()->setSingleStep(scroll_.StepsPerLine());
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

void LineTextView::ScrollRows(long rows) {
    SetTop(rows_.MoveRows(top_, rows));
}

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
    case QAbstractSlider::SliderSingleStepAdd:
        rows = 1;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        rows = -1;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        rows = RowsPerPage();
        break;
    case QAbstractSlider::SliderPageStepSub:
        rows = -RowsPerPage();
        break;
    default:
        return;
    }
    top_ = std::min(rows_.MoveRows(top_, rows), lastTop_);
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
    Reframe();
    if (lines_.Count() > 0) {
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

void LineTextView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers().testFlag(kZoomWheelModifier)) {
        zoomWheelRemainder_ += event->angleDelta().y();
        const int steps = zoomWheelRemainder_ / kWheelStepAngle;
        zoomWheelRemainder_ -= steps * kWheelStepAngle;
        SetZoom(zoom_ + steps);
        event->accept();
        return;
    }
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / kWheelStepAngle;
    wheelRemainder_ -= steps * kWheelStepAngle;
    ScrollRows(-static_cast<long>(steps) * QApplication::wheelScrollLines());
    event->accept();
}

// ---- zoom ----

void LineTextView::AddFontActions() {
    struct Item {
        const char* name;
        const char* text;
        QList<QKeySequence> keys;
        int step;
    };
    const Item items[] = {
        {"ZoomIn", "Zoom &In", {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)}, 1},
        {"ZoomOut", "Zoom &Out", {QKeySequence::ZoomOut}, -1},
        {"ActualSize", "&Actual Size", {QKeySequence(Qt::CTRL | Qt::Key_0)}, 0},
    };
    for (const Item& item : items) {
        auto* action = new QAction(tr(item.text), this);
        action->setObjectName(QString::fromLatin1(item.name));
        action->setShortcuts(item.keys);
        connect(action, &QAction::triggered, this,
                [this, step = item.step] { SetZoom(step == 0 ? 0 : zoom_ + step); });
        zoomActions_.append(action);
    }
    fixedWidthAction_ = new QAction(tr("&Fixed-Width Font"), this);
    fixedWidthAction_->setObjectName(QStringLiteral("FixedWidthFont"));
    fixedWidthAction_->setCheckable(true);
    connect(fixedWidthAction_, &QAction::toggled, this,
            [this](bool fixed) { SetFixedWidth(fixed); });
}

void LineTextView::SetZoom(int steps) {
    zoom_ = std::clamp(steps, kMinZoom, kMaxZoom);
    ApplyFont();
}

void LineTextView::SetFixedWidth(bool fixed) {
    fixedWidth_ = fixed;
    fixedWidthAction_->setChecked(fixed);
    ApplyFont();
}

// Each step scales the window's font size by the same factor; step 0 of the window's own font
// takes that font again. The fixed-width font takes the window's size. The font change lays the
// rows out anew from the top line.
void LineTextView::ApplyFont() {
    if (zoom_ == 0 && !fixedWidth_) {
        setFont(QFont());
        return;
    }
    const QFont windowFont =
        parentWidget() != nullptr ? parentWidget()->font() : QApplication::font(this);
    QFont font = fixedWidth_ ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : windowFont;
    const qreal factor = std::pow(kZoomFactor, zoom_);
    if (windowFont.pointSizeF() > 0) {
        font.setPointSizeF(windowFont.pointSizeF() * factor);
    } else {
        font.setPixelSize(std::max(1, qRound(windowFont.pixelSize() * factor)));
    }
    setFont(font);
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
    int y = -first.row * rowHeight;
    while (y < viewport()->height()) {
        const auto layout = rows_.Layout(block.line, block.offset);
        const std::size_t blockEnd = block.offset + layout->ByteCount();
        if (block.line >= marked_.first && block.line < marked_.second) {
            painter.fillRect(QRect(0, y, viewport()->width(), layout->RowCount() * rowHeight),
                             markColour);
        }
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
    return TextBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

QString LineTextView::TextBetween(TextPosition from, TextPosition to) const {
    QString text;
    for (std::size_t line = from.line; line <= to.line && line < lines_.Count(); ++line) {
        const std::string_view bytes = lines_.Line(line);
        const std::size_t end = line == to.line ? std::min(to.offset, bytes.size()) : bytes.size();
        const std::size_t start = line == from.line ? std::min(from.offset, end) : 0;
        if (line != from.line) {
            text.append(QLatin1Char('\n'));
        }
        text.append(DecodeForScreen(bytes.substr(start, end - start), rows_.IsUtf8(line)));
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
    cursor_ = rows_.EndPosition();
    viewport()->update();
    AnnounceCursor();
}

void LineTextView::MoveCursorTo(TextPosition position) {
    cursor_ = position;
    EnsureVisible(position);
    viewport()->update();
    AnnounceCursor();
}

void LineTextView::Select(TextPosition anchor, TextPosition cursor) {
    SyncWithModel();
    if (Fits(anchor) && Fits(cursor)) {
        anchor_ = anchor;
        MoveCursorTo(cursor);
    }
}

void LineTextView::ScrollTo(TextPosition position) {
    SyncWithModel();
    if (Fits(position)) {
        EnsureVisible(position);
    }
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
    const qreal right = rows_.RowStartOf(after) == row ? rows_.XOf(after) : left + 1;
    return {QPoint(kMargin + int(left), y), QSize(std::max(1, int(right - left)), RowHeight())};
}

// Screen readers follow the caret and the selection through the view's accessible text.
void LineTextView::AnnounceCursor() {
    if (!QAccessible::isActive()) {
        return;
    }
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this);
    QAccessibleTextInterface* text = self != nullptr ? self->textInterface() : nullptr;
    if (text == nullptr) {
        return;
    }
    const int cursor = text->cursorPosition();
    int start = cursor;
    int end = cursor;
    if (text->selectionCount() > 0) {
        text->selection(0, &start, &end);
    }
    QAccessibleTextSelectionEvent selection(this, start, end);
    selection.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&selection);
    QAccessibleTextCursorEvent moved(this, cursor);
    QAccessible::updateAccessibility(&moved);
}

void LineTextView::EnsureVisible(TextPosition position) {
    const TextPosition row = rows_.RowStartOf(position);
    if (row < top_) {
        SetTop(row);
        return;
    }
    TextPosition shown = top_;
    for (int k = 1; k < RowsPerPage() && shown < row; ++k) {
        const auto next = rows_.NextRow(shown);
        if (!next) {
            break;
        }
        shown = *next;
    }
    if (shown < row) {
        SetTop(rows_.MoveRows(row, -(RowsPerPage() - 1)));
    }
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
    AnnounceCursor();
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
    AnnounceCursor();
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
    // The commands its window offers here.
    if (!actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(actions());
    }
    menu.exec(event->globalPos());
}
