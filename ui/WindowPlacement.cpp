// Window placement: kept inside the screen's available area, tool windows clear of the controls.
#include "WindowPlacement.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace WindowPlacement {

QScreen& HomeScreen() {
    return *QGuiApplication::primaryScreen();
}

QRect KeepInside(const QRect& outer, const QRect& area) {
    const QSize size = outer.size().boundedTo(area.size());
    const int x = std::clamp(outer.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(outer.y(), area.top(), area.top() + area.height() - size.height());
    return {QPoint(x, y), size};
}

namespace {

constexpr int kGap = 8;
constexpr int kNarrowest = 200;
constexpr int kShortest = 160;

// Places in a strip of the screen, tried in turn: at top, then below each other window in the
// strip; each as large as outer or as the strip allows, clear of every other window.
std::vector<QRect> PlacesIn(const QRect& strip, int top, QSize outer,
                            const std::vector<QRect>& others, bool alignRight) {
    std::vector<int> tops{top};
    for (const QRect& other : others) {
        tops.push_back(other.bottom() + 1 + kGap);
    }
    std::vector<QRect> places;
    const auto add = [&](int left, int right, int y) {
        const int width = std::min(outer.width(), right - left);
        const int height = std::min(outer.height(), strip.bottom() + 1 - y);
        const QRect place(alignRight ? right - width : left, y, width, height);
        const bool clear = std::ranges::none_of(
            others, [&](const QRect& other) { return place.intersects(other); });
        if (clear && width >= std::min(kNarrowest, strip.width()) &&
            height >= std::min(kShortest, strip.height())) {
            places.push_back(place);
        }
    };
    for (const int y : tops) {
        if (y < strip.top() || y > strip.bottom()) {
            continue;
        }
        add(strip.left(), strip.right() + 1, y);
        // Beside each other window in the strip, on the side the strip keeps free.
        for (const QRect& other : others) {
            if (alignRight && other.left() - kGap > strip.left()) {
                add(strip.left(), std::min(other.left() - kGap, strip.right() + 1), y);
            }
        }
    }
    return places;
}

// The first place of the whole size, else the largest.
std::optional<QRect> Best(const std::vector<QRect>& places, QSize outer) {
    if (places.empty()) {
        return std::nullopt;
    }
    for (const QRect& place : places) {
        if (place.size() == outer) {
            return place;
        }
    }
    return *std::ranges::max_element(places, {}, [](const QRect& place) {
        return static_cast<long>(place.width()) * place.height();
    });
}

} // namespace

QRect PlaceToolWindow(const QRect& mainFrame, const QRect& viewArea, QSize outer,
                      const QRect& available, const std::vector<QRect>& others) {
    outer = outer.boundedTo(available.size());
    const int top = std::clamp(mainFrame.top(), available.top(),
                               available.top() + available.height() - outer.height());
    const int rightStart = mainFrame.left() + mainFrame.width() + kGap;
    const QRect right(rightStart, available.top(),
                      available.left() + available.width() - rightStart, available.height());
    const QRect left(available.left(), available.top(), mainFrame.left() - kGap - available.left(),
                     available.height());
    std::vector<QRect> beside;
    for (const QRect& strip : {right, left}) {
        if (strip.width() >= kNarrowest) {
            const std::vector<QRect> places = PlacesIn(strip, top, outer, others, strip == left);
            beside.insert(beside.end(), places.begin(), places.end());
        }
    }
    // Narrower beside the window rather than over its text.
    if (const std::optional<QRect> place = Best(beside, outer)) {
        return *place;
    }
    // Over the view, each takes at most half its width, so that another has room beside it.
    const QRect over = viewArea.intersected(available);
    const QSize half(std::max(std::min(kNarrowest, over.width()), (over.width() - kGap) / 2),
                     over.height());
    const QSize size = outer.boundedTo(half);
    if (const std::optional<QRect> place =
            Best(PlacesIn(over, over.top(), size, others, true), size)) {
        return *place;
    }
    return {QPoint(over.left() + over.width() - size.width(), over.top()), size};
}

// The tool's frame is known only once a window manager has framed it; the main window's frame,
// from the same manager, stands for it until then.
void ShowToolWindow(QWidget& tool, QSize wanted, const QWidget& main, const QWidget& view) {
    // Creates the platform window, which knows the frame once it is framed.
    tool.winId();
    QMargins frame = tool.windowHandle()->frameMargins();
    if (frame.isNull() && main.windowHandle() != nullptr) {
        frame = main.windowHandle()->frameMargins();
    }
    const QWidget* visible = &view;
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(&view)) {
        visible = area->viewport();
    }
    const QRect viewArea(visible->mapToGlobal(QPoint(0, 0)), visible->size());
    std::vector<QRect> others;
    for (const QWidget* other : main.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != &tool && other->windowType() == Qt::Window && other->isVisible()) {
            others.push_back(other->frameGeometry());
        }
    }
    const QRect outer = PlaceToolWindow(main.frameGeometry(), viewArea, wanted.grownBy(frame),
                                        main.screen()->availableGeometry(), others);
    // The client's place, which a window manager keeps as it adds its frame around.
    tool.setGeometry(outer.marginsRemoved(frame));
    tool.show();
}

} // namespace WindowPlacement
