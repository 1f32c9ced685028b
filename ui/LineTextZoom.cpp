// The line view's zoom and fixed-width font: their actions and the font they set.
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <cmath>

#include "LineTextView.h"

namespace {
constexpr qreal kZoomFactor = 1.125;
} // namespace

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
