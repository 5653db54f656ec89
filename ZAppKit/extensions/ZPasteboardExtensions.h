#pragma once
// Objects on the clipboard for readers in this process, and type tests of
// clipboard and drag contents. Setting an object makes the clipboard's
// contents a ZLocalMimeData (keeping the ordinary formats already there when
// they are ours); reading answers the object only while the clipboard still
// holds the contents that carried it, so anything put there since by another
// program or another part of this one makes the answer empty.
// Main thread only.

#include <QClipboard>
#include <QString>
#include <QVariant>

class QMimeData;

namespace zak {

// False for an empty object or type.
bool setObject(QClipboard::Mode pasteboard, const QVariant &object, const QString &type);
// Empty for an empty type, a type never set, or contents replaced since.
QVariant objectForType(QClipboard::Mode pasteboard, const QString &type);
// The same for drag contents.
QVariant objectForType(const QMimeData *data, const QString &type);
// True when the contents offer the type (ordinary or local).
bool isAvailableType(const QMimeData *data, const QString &type);

} // namespace zak
