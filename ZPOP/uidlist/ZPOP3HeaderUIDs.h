#pragma once
// ZPOP3HeaderUIDs: UIDs for the messages of a server without UIDL, made from
// a digest of each message's header block (TOP n 0), so that the UID list
// recognises a message it has already received and nothing is downloaded
// twice. The same header block gives the same UID on every check; messages
// whose header blocks are byte for byte the same within one listing are
// told apart by their order. The form ("~hdr-" and 64 hexadecimal digits,
// "~<n>" added for the n-th repeat) cannot be mistaken for a short server
// UID. Pure functions; any thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

#include "ZPOP/protocol/ZPOP3Infos.h"

class ZPOP3HeaderUIDs {
public:
    // The UID of one header block.
    static QString UIDForHeaderData(const QByteArray &header);
    // One entry per (message number, header block), in the given order.
    static ZPOP3UIDInfoList UIDInfosForHeaders(const QList<std::pair<qint64, QByteArray>> &headers);
};
