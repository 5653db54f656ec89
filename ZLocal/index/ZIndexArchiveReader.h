#pragma once
// ZIndexArchiveReader: reads the entries of a message index file in the one
// form this system writes (a little-endian typedstream archive: an array of
// the marker string and current elements with plain flags) straight into
// elements, without the generic unarchiver's variants and label table:
// opening a folder of many messages spends most of its time there.
//
// It gives nothing for any archive it does not know in every detail (other
// element versions, user flags, a reference to an object other than flags,
// a type string written differently, a header cache that is not canonical,
// damage of any kind); the caller then reads the archive with the generic
// unarchiver, which gives the same elements or says what is wrong. Entries
// come back in order, the marker left out; no entry is filtered.

#include <QByteArrayView>
#include <QList>
#include <memory>
#include <optional>

class ZIndexElement;

class ZIndexArchiveReader {
public:
    static std::optional<QList<std::shared_ptr<ZIndexElement>>> elementsWithData(QByteArrayView data);
};
