// The keys a window answers as Help lists them, and the tables of keys widgets answer themselves.
#pragma once

#include <QKeyEvent>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>
#include <span>

class QAction;

// What a key does, and the names of the keys that do it.
struct KeyUse {
    QString text;
    QStringList keys;
};

// A place of the window and the keys it answers there.
struct KeyPlace {
    QString name;
    QList<KeyUse> uses;
};

// The uses of those actions that have shortcuts, in the order given.
QList<KeyUse> UsesOfActions(const QList<QAction*>& actions);

// A key a widget answers in its own key handling, the one table that both the handling and Help
// read. A null act leaves the key to the Qt widget, which answers it as text says.
template <class Widget> struct WidgetKey {
    QKeySequence::StandardKey key;
    const char* text;
    void (*act)(Widget&);
};

// Runs the act of the first key that event matches; false where none of its own answers it.
template <class Widget>
bool RunKey(std::span<const WidgetKey<Widget>> keys, Widget& widget, const QKeyEvent& event) {
    for (const WidgetKey<Widget>& key : keys) {
        if (event.matches(key.key)) {
            if (key.act == nullptr) {
                return false;
            }
            key.act(widget);
            return true;
        }
    }
    return false;
}

// The uses of keys, the keys of neighbours with the same text joined in one use.
template <class Widget> QList<KeyUse> UsesOfKeys(std::span<const WidgetKey<Widget>> keys) {
    QList<KeyUse> uses;
    for (const WidgetKey<Widget>& key : keys) {
        const QString text = QString::fromUtf8(key.text);
        if (uses.isEmpty() || uses.back().text != text) {
            uses.append({text, {}});
        }
        for (const QKeySequence& binding : QKeySequence::keyBindings(key.key)) {
            uses.back().keys << binding.toString(QKeySequence::NativeText);
        }
    }
    return uses;
}
