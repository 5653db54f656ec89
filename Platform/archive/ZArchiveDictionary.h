#pragma once
// ZArchiveDictionary: a dictionary of an archive as ordered key/value pairs.
// ZUnarchiver gives one for a dictionary whose keys are not all strings (a
// dictionary with string keys becomes a QVariantMap); ZArchiver writes one in
// the order of its entries. Value type; any thread.

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <utility>

struct ZArchiveDictionary {
    QList<std::pair<QVariant, QVariant>> entries;

    friend bool operator==(const ZArchiveDictionary &a, const ZArchiveDictionary &b)
    {
        return a.entries == b.entries;
    }
    friend bool operator!=(const ZArchiveDictionary &a, const ZArchiveDictionary &b)
    {
        return !(a == b);
    }
};
Q_DECLARE_METATYPE(ZArchiveDictionary)
