// Hears the accessibility events a screen reader would, with accessibility turned on offscreen.
#pragma once

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <vector>

// Only one lives at a time; accessibility is on while it lives.
class AccessibleEvents {
public:
    struct Event {
        QAccessible::Event type;
        QObject* object;
        // The caret's offset for a caret event, else -1.
        int cursor;
    };

    AccessibleEvents() {
        seen_ = &events_;
        previous_ = QAccessible::installUpdateHandler(&Record);
        Platform().setActive(true);
    }
    ~AccessibleEvents() {
        Platform().setActive(false);
        QAccessible::installUpdateHandler(previous_);
        seen_ = nullptr;
    }
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    // The caret places announced for object, in order.
    std::vector<int> CaretsOf(const QObject* object) const {
        std::vector<int> carets;
        for (const Event& event : events_) {
            if (event.object == object && event.type == QAccessible::TextCaretMoved) {
                carets.push_back(event.cursor);
            }
        }
        return carets;
    }
    // How many events of type were announced for object.
    int CountOf(const QObject* object, QAccessible::Event type) const {
        int count = 0;
        for (const Event& event : events_) {
            count += int(event.object == object && event.type == type);
        }
        return count;
    }

private:
    static QPlatformAccessibility& Platform() {
        return *QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static void Record(QAccessibleEvent* event) {
        int cursor = -1;
        if (event->type() == QAccessible::TextCaretMoved) {
            cursor = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        }
        seen_->push_back({event->type(), event->object(), cursor});
    }

    static inline std::vector<Event>* seen_ = nullptr;
    std::vector<Event> events_;
    QAccessible::UpdateHandler previous_ = nullptr;
};
