/*
 * Collects the accessibility updates Qt sends into one function-local static list, because the
 * handler Qt accepts is a plain function pointer and can carry no recorder instance. The
 * constructor empties the list, installs the handler and then activates accessibility; the
 * destructor undoes this in reverse.
 */
#include "ZAccessibilityRecorder.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

QList<ZAccessibilityRecorder::Event> &recorded()
{
    static QList<ZAccessibilityRecorder::Event> events;
    return events;
}

void record(QAccessibleEvent *event)
{
    // The event belongs to its sender, so its fields are copied out. The object is held in a
    // QPointer, which turns null when the object dies, so the entry cannot dangle.
    recorded().append({event->type(), event->object(), event->child()});
}

QPlatformAccessibility *platformAccessibility()
{
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

} // namespace

ZAccessibilityRecorder::ZAccessibilityRecorder()
{
    recorded().clear();
    QAccessible::installUpdateHandler(record);
    if (QPlatformAccessibility *accessibility = platformAccessibility())
        accessibility->setActive(true);
}

ZAccessibilityRecorder::~ZAccessibilityRecorder()
{
    if (QPlatformAccessibility *accessibility = platformAccessibility())
        accessibility->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    recorded().clear();
}

const QList<ZAccessibilityRecorder::Event> &ZAccessibilityRecorder::events() const
{
    return recorded();
}

void ZAccessibilityRecorder::clear()
{
    recorded().clear();
}

bool ZAccessibilityRecorder::contains(const QObject *object, QAccessible::Event type, std::optional<int> child) const
{
    return std::any_of(recorded().cbegin(), recorded().cend(), [&](const Event &event) {
        return event.object == object && event.type == type && (!child || event.child == *child);
    });
}
