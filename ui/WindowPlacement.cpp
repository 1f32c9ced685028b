// Window placement: kept inside the screen's available area, tool windows clear of the controls.
#include "WindowPlacement.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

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

QRect PlaceToolWindow(const QRect& mainFrame, const QRect& viewArea, QSize outer,
                      const QRect& available) {
    constexpr int kGap = 8;
    constexpr int kNarrowest = 240;
    outer = outer.boundedTo(available.size());
    const int top = std::clamp(mainFrame.top(), available.top(),
                               available.top() + available.height() - outer.height());
    const int rightStart = mainFrame.left() + mainFrame.width() + kGap;
    const int roomRight = available.left() + available.width() - rightStart;
    const int roomLeft = mainFrame.left() - kGap - available.left();
    const auto beside = [&](bool right, int width) {
        const int x = right ? rightStart : mainFrame.left() - kGap - width;
        return QRect(x, top, width, outer.height());
    };
    if (roomRight >= outer.width()) {
        return beside(true, outer.width());
    }
    if (roomLeft >= outer.width()) {
        return beside(false, outer.width());
    }
    // Narrower beside the window rather than over its text.
    if (std::max(roomRight, roomLeft) >= kNarrowest) {
        return roomRight >= roomLeft ? beside(true, roomRight) : beside(false, roomLeft);
    }
    const QRect over = viewArea.intersected(available);
    const QSize size = outer.boundedTo(over.size());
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
    const QRect outer = PlaceToolWindow(main.frameGeometry(), viewArea, wanted.grownBy(frame),
                                        main.screen()->availableGeometry());
    // The client's place, which a window manager keeps as it adds its frame around.
    tool.setGeometry(outer.marginsRemoved(frame));
    tool.show();
}

} // namespace WindowPlacement
