// A first, unwrapped rendering of the byte model.
#include "LineTextView.h"

#include <QPainter>
#include <QScrollBar>

namespace {
QString DecodeForScreen(std::string_view bytes) {
    QString utf8 = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (!utf8.contains(QChar::ReplacementCharacter)) {
        return utf8;
    }
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace

LineTextView::LineTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    lines_.Append("");
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
}

void LineTextView::Refresh() {
    UpdateScrollBar();
    viewport()->update();
}

void LineTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    const int lineHeight = fontMetrics().lineSpacing();
    const auto first = static_cast<std::size_t>(verticalScrollBar()->value());
    int y = fontMetrics().ascent();
    for (std::size_t i = first; i < lines_.Count() && y - lineHeight < viewport()->height(); ++i) {
        painter.drawText(2, y, DecodeForScreen(lines_.Line(i)));
        y += lineHeight;
    }
}

void LineTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

void LineTextView::UpdateScrollBar() {
    const int lineHeight = fontMetrics().lineSpacing();
    const int visible = lineHeight > 0 ? viewport()->height() / lineHeight : 1;
    const auto count = static_cast<int>(std::min<std::size_t>(lines_.Count(), INT32_MAX));
    verticalScrollBar()->setRange(0, std::max(0, count - visible));
    verticalScrollBar()->setPageStep(visible);
}
