/*
 * Puts objects on the clipboard inside a ZLocalMimeData and reads them back by casting the
 * contents to that class, so contents of another class answer an empty value.
 */
#include "ZAppKit/extensions/ZPasteboardExtensions.h"

#include "Platform/core/ZThread.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"

#include <QGuiApplication>

namespace zak {

bool setObject(QClipboard::Mode pasteboard, const QVariant &object, const QString &type)
{
    zAssertMainThread("zak::setObject");
    if (!object.isValid() || type.isEmpty())
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // Add to our own contents; anything else (another program's) is replaced.
    if (auto *local = qobject_cast<ZLocalMimeData *>(
            const_cast<QMimeData *>(clipboard->mimeData(pasteboard)))) {
        // Changed in place, without setMimeData, so the other formats and objects stay and the
        // clipboard emits no change signal.
        local->setObject(type, object);
        return true;
    }
    auto *data = new ZLocalMimeData;
    data->setObject(type, object);
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data, pasteboard);
    return true;
}

QVariant objectForType(QClipboard::Mode pasteboard, const QString &type)
{
    zAssertMainThread("zak::objectForType");
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? objectForType(clipboard->mimeData(pasteboard), type) : QVariant();
}

QVariant objectForType(const QMimeData *data, const QString &type)
{
    // The cast also gives null for null data, so both cases end in an empty QVariant.
    const auto *local = qobject_cast<const ZLocalMimeData *>(data);
    return local && !type.isEmpty() ? local->object(type) : QVariant();
}

bool isAvailableType(const QMimeData *data, const QString &type)
{
    return data && data->hasFormat(type);
}

} // namespace zak
