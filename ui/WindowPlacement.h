// Where the program's windows go on the screen: the main window, its dialogs and its tool windows.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QScreen;
class QWidget;

namespace WindowPlacement {

// The screen the main window and its dialogs open on.
QScreen& HomeScreen();
// outer moved, and shrunk where it must be, so that it lies inside area.
QRect KeepInside(const QRect& outer, const QRect& area);
// Where a tool window of outer size goes: beside mainFrame, to its right, else to its left,
// where available has room, at mainFrame's top or below another tool window there, narrowed to
// the room where that is less but not too narrow; else over viewArea only, at most half as wide,
// beside or below the other tool windows there. It never covers the main window's controls, nor
// another tool window unless even the narrowest place over the view would.
QRect PlaceToolWindow(const QRect& mainFrame, const QRect& viewArea, QSize outer,
                      const QRect& available, const std::vector<QRect>& others = {});
// Shows tool at its wanted size, placed as PlaceToolWindow says beside main or over view's
// visible part, clear of main's other tool windows on show.
void ShowToolWindow(QWidget& tool, QSize wanted, const QWidget& main, const QWidget& view);

} // namespace WindowPlacement
