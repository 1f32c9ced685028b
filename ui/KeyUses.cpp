// The uses of actions' shortcuts.
#include "KeyUses.h"

#include <QAction>

// Turns actions into entries for Help, one for each action that has shortcuts: its text without
// the & marks, and its shortcuts in the platform's notation.
QList<KeyUse> UsesOfActions(const QList<QAction*>& actions) {
    QList<KeyUse> uses;
    for (const QAction* action : actions) {
        if (action->shortcuts().isEmpty()) {
            continue;
        }
        KeyUse use{QString(action->text()).remove(u'&'), {}};
        for (const QKeySequence& key : action->shortcuts()) {
            use.keys << key.toString(QKeySequence::NativeText);
        }
        uses.append(use);
    }
    return uses;
}
