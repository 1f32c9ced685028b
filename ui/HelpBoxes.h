// The Help menu's boxes: the keyboard shortcuts, read from the actions that hold them, and About.
#pragma once

#include <QList>
#include <QString>

class QAction;
class QWidget;

namespace HelpBoxes {

// A table of each action that has a shortcut, in the order given, with its shortcuts.
QString ShortcutsText(const QList<QAction*>& actions);
void ShowShortcuts(QWidget& window, const QList<QAction*>& actions);
// The program's name and version, and each library it uses with its licence.
QString AboutText();
void ShowAbout(QWidget& window);

} // namespace HelpBoxes
