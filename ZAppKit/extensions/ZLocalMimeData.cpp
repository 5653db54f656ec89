/*
 * Keeps local objects in a table beside QMimeData's own formats.
 */
#include "ZAppKit/extensions/ZLocalMimeData.h"

ZLocalMimeData::ZLocalMimeData() = default;

ZLocalMimeData::~ZLocalMimeData() = default;

void ZLocalMimeData::setObject(const QString &type, const QVariant &object)
{
    if (object.isValid())
        m_objects.insert(type, object);
    else
        m_objects.remove(type);
}

QVariant ZLocalMimeData::object(const QString &type) const
{
    return m_objects.value(type);
}

// Local types answer true here although formats(), which is not overridden, does not list them.
bool ZLocalMimeData::hasFormat(const QString &type) const
{
    return m_objects.contains(type) || QMimeData::hasFormat(type);
}
