// The form's places at any size: the view's growth, the controls' shift, the digits' fit.
#include "FormLayout.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <algorithm>

// The client needs no more height than the controls and the shortest view: below the
// components' height the view gives up its own before the client scrolls, so that only the view's
// scroll bar stands at the right as long as it can.
FormLayout::FormLayout(QWidget& client, QAbstractScrollArea& view)
    : client_(client), view_(view), formViewHeight_(view.height()),
      formHeight_(client.minimumHeight()), componentsHeight_(client.minimumHeight()) {
    for (QWidget* child : client.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != &view) {
            controls_.emplace_back(child, child->pos());
        }
    }
    client_.setMinimumHeight(componentsHeight_ - (formViewHeight_ - kMinViewHeight));
}

int FormLayout::ShortenView(int pixels) const {
    return std::clamp(pixels, 0, std::max(0, formViewHeight_ - kMinViewHeight));
}

// The view takes what the visible client has beyond the form's size, and gives up what it lacks
// of the components' height, down to its shortest; the controls keep their distance to its
// bottom edge.
void FormLayout::Apply(QSize visible, int left) {
    const int gained = std::max(0, visible.height() - formHeight_);
    const int lacking = std::clamp(componentsHeight_ - visible.height(), 0,
                                   std::max(0, formViewHeight_ - kMinViewHeight));
    const int viewHeight = formViewHeight_ + gained - lacking;
    view_.setGeometry(left, 0, visible.width(), viewHeight);
    // Two bars side by side would each scroll something else; the view still takes the wheel.
    const bool clientScrolls = visible.height() < client_.minimumHeight();
    view_.setVerticalScrollBarPolicy(clientScrolls ? Qt::ScrollBarAlwaysOff
                                                   : Qt::ScrollBarAlwaysOn);
    for (const auto& [control, place] : controls_) {
        control->move(place.x(), place.y() + viewHeight - formViewHeight_);
    }
}

namespace {

// Pixels that edit lacks to show digits digits whole.
int DigitsLacking(const QLineEdit& edit, int digits) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    const QRect inner = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    // The line edit keeps a few pixels beside its text and the caret.
    const int room = inner.width() - margins.left() - margins.right() - 4;
    return edit.fontMetrics().horizontalAdvance(QString(digits, u'0')) - room;
}

// The free pixels left of box in its row of the form, a gap kept.
int RoomLeftOf(const QWidget& box) {
    constexpr int kGap = 8;
    int left = 0;
    for (const QWidget* sibling :
         box.parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool sameRow =
            sibling->y() < box.y() + box.height() && box.y() < sibling->y() + sibling->height();
        if (sibling != &box && sameRow && sibling->x() + sibling->width() <= box.x()) {
            left = std::max(left, sibling->x() + sibling->width() + kGap);
        }
    }
    return std::max(0, box.x() - left);
}

} // namespace

void WidenForDigits(QLineEdit& edit, int digits) {
    edit.setTextMargins(-1, 0, -1, 0);
    QWidget& box = *edit.parentWidget();
    const int widening = std::clamp(DigitsLacking(edit, digits), 0, RoomLeftOf(box));
    if (widening == 0) {
        return;
    }
    box.setGeometry(box.x() - widening, box.y(), box.width() + widening, box.height());
    for (QWidget* part : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (part->x() > edit.x()) {
            part->move(part->x() + widening, part->y());
        }
    }
    edit.resize(edit.width() + widening, edit.height());
}
