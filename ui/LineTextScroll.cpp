// The line view's scrolling: the scroll place as the scroll bar's value, steps and pages by
// rows, and the wheel.
#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "LineTextView.h"

namespace {
// Keeps the scroll place as a text position, top_, and treats the scroll bar's value as its image
// through scroll_. Steps, pages and the wheel move top_ by rows and then write the value; dragging
// goes the other way, through scrollContentsBy and PositionFromValue. syncingScrollBar_ marks
// values the view writes itself, so that they are not read back into top_. lastTop_ bounds each
// new top_, so UpdateScrollBar must run after lines, width or font change.
constexpr int kWheelStepAngle = 120;
} // namespace

// The last scroll place: the last row shown at the bottom of a full page.
TextPosition LineTextView::ComputeLastTop() const {
    if (lines_.Count() == 0) {
        return {};
    }
    // With 40 rows to a page this goes 39 rows back from the last row.
    return rows_.MoveRows(rows_.RowStartOf(rows_.EndPosition()), -(RowsPerPage() - 1));
}

int LineTextView::ValueOf(TextPosition position) const {
    const std::size_t length = lines_.Count() == 0 ? 0 : lines_.Line(position.line).size();
    return scroll_.ValueOf(position, length);
}

TextPosition LineTextView::PositionFromValue(int value) const {
    // The end is tested first, so that the bar's bottom value gives exactly lastTop_.
    if (lines_.Count() == 0 || value >= ValueOf(lastTop_)) {
        return lastTop_;
    }
    const std::size_t line = scroll_.LineAt(value);
    const std::size_t offset = scroll_.OffsetAt(value, lines_.Line(line).size());
    // A value can fall inside a row, while top_ has to be a row's start.
    return std::min(rows_.RowStartOf({line, offset}), lastTop_);
}

void LineTextView::UpdateScrollBar() {
    // The order matters: ValueOf reads scroll_, top_ is bounded by lastTop_, and the range must be
    // set before the value, which the bar cuts to it.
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
    // The bar signals an action before it takes over the slider position, so this replaces its own
    // step.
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

void LineTextView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers().testFlag(kZoomWheelModifier)) {
        zoomWheelRemainder_ += event->angleDelta().y();
        // Qt counts eighths of a degree, so a usual notch of 15 degrees gives 120. Smaller turns
        // add up: two of 70 make one step and leave 20.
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
