// The form's places at any size: the view's growth, the controls' shift, the digits' fit.
#include "FormLayout.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>
#include <algorithm>

FormLayout::FormLayout(QWidget& client, QWidget& view)
    : client_(client), view_(view), formViewHeight_(view.height()),
      formHeight_(client.minimumHeight()), formMinimumHeight_(client.minimumHeight()) {
    // Only direct children are kept, as deeper widgets move with their parents. Places are read
    // once, here, so the controls must already stand where the form puts them, and must stay alive
    // for Apply.
    for (QWidget* child : client.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != &view) {
            controls_.emplace_back(child, child->pos());
        }
    }
}

int FormLayout::ShortenView(int pixels) {
    // The limit comes from the form's own view height, so a second call replaces the first and
    // does not add to it. A view of 300 asked for 250 gives up 180 and keeps 120.
    shortenedBy_ = std::clamp(pixels, 0, std::max(0, formViewHeight_ - kMinViewHeight));
    client_.setMinimumHeight(formMinimumHeight_ - shortenedBy_);
    return shortenedBy_;
}

// Below the form's size nothing moves: the client scrolls.
void FormLayout::Apply(QSize visible, int left) {
    // For a form of 480 with a view of 300 and 30 taken off, a visible height of 500 gains 50: the
    // view becomes 320 and the controls move down by 20.
    const int gained = std::max(0, visible.height() - (formHeight_ - shortenedBy_));
    const int viewHeight = formViewHeight_ - shortenedBy_ + gained;
    view_.setGeometry(left, 0, visible.width(), viewHeight);
    for (const auto& [control, place] : controls_) {
        control->move(place.x(), place.y() + viewHeight - formViewHeight_);
    }
}

namespace {

bool DigitsFit(const QLineEdit& edit, int digits) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    const QRect inner = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    // The line edit keeps a few pixels beside its text and the caret.
    const int room = inner.width() - margins.left() - margins.right() - 4;
    return edit.fontMetrics().horizontalAdvance(QString(digits, u'0')) <= room;
}

} // namespace

void FitDigits(QLineEdit& edit, int digits) {
    constexpr int kNarrowestStretch = 70;
    constexpr int kSmallestPixels = 6;
    edit.setTextMargins(-1, 0, -1, 0);
    QFont font = edit.font();
    // Each try is set on edit because DigitsFit measures the edit's own font. The stretch reached
    // here stays in font while the loop below takes off pixels; at the smallest size the loop
    // stops, whether the digits fit or not.
    for (int stretch = 100; !DigitsFit(edit, digits) && stretch > kNarrowestStretch;) {
        stretch -= 5;
        font.setStretch(stretch);
        edit.setFont(font);
    }
    for (int pixels = QFontInfo(font).pixelSize();
         !DigitsFit(edit, digits) && pixels > kSmallestPixels;) {
        font.setPixelSize(--pixels);
        edit.setFont(font);
    }
}
