#pragma once
// Switches Qt's accessibility on, as a screen reader's arrival does, and
// records the events the widgets send, for the life of the recorder. One
// recorder at a time; main thread only.

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <optional>

class ZAccessibilityRecorder {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        int child;
    };

    ZAccessibilityRecorder();
    ~ZAccessibilityRecorder();
    ZAccessibilityRecorder(const ZAccessibilityRecorder &) = delete;
    ZAccessibilityRecorder &operator=(const ZAccessibilityRecorder &) = delete;

    const QList<Event> &events() const;
    void clear();
    // Whether an event of the type was sent for the object (and the child,
    // when one is given: -1 is the object itself).
    bool contains(const QObject *object, QAccessible::Event type, std::optional<int> child = std::nullopt) const;
};
