// The Help menu's boxes: the keyboard shortcuts, read from the actions and key tables that hold
// them, and About.
#pragma once

#include <QList>
#include <QString>

#include "KeyUses.h"

class QWidget;

namespace HelpBoxes {

// A list of each place, in the order given, with the keys it answers.
void ShowShortcuts(QWidget& window, const QList<KeyPlace>& places);
// The program's name and version, and each library it uses with its licence.
QString AboutText();
void ShowAbout(QWidget& window);

} // namespace HelpBoxes
