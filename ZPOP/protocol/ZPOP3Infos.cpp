/*
 * Holds the constructors and text forms of the POP3 reply records, plus a linear search that finds
 * a UID record by its id.
 */
#include "ZPOP/protocol/ZPOP3Infos.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZPOP3MailboxInfo, ZObject, 0) {}
Z_DEFINE_CLASS(ZPOP3ListInfo, ZObject, 0) {}
Z_DEFINE_CLASS(ZPOP3UIDInfo, ZObject, 0) {}

ZPOP3MailboxInfo::ZPOP3MailboxInfo(qint64 numberOfMessages, qint64 totalSize)
    : _numberOfMessages(numberOfMessages), _totalSize(totalSize)
{
}

QString ZPOP3MailboxInfo::description() const
{
    return zFormat("%ld %ld", _numberOfMessages, _totalSize);
}

ZPOP3ListInfo::ZPOP3ListInfo(qint64 messageNumber, qint64 size)
    : _messageNumber(messageNumber), _size(size)
{
}

QString ZPOP3ListInfo::description() const
{
    return zFormat("%ld %ld", _messageNumber, _size);
}

ZPOP3UIDInfo::ZPOP3UIDInfo(qint64 messageNumber, const QString &UID)
    : _messageNumber(messageNumber), _UID(UID)
{
    // A number of -1 keeps its null UID, while number 7 with a null UID is stored with an empty,
    // non-null text.
    if (_messageNumber > 0 && _UID.isNull()) {
        ZLog("UID for message number %ld is not assigned", _messageNumber);
        _UID = QStringLiteral("");
    }
}

QString ZPOP3UIDInfo::description() const
{
    return zFormat("%ld %@", _messageNumber, _UID);
}

std::shared_ptr<ZPOP3UIDInfo> ZPOP3UIDInfo::UIDInfoForUID(const QString &uid,
                                                          const ZPOP3UIDInfoList &infos)
{
    // Qt compares a null QString equal to an empty one, so without this check a null uid would
    // match a record whose UID is empty.
    if (uid.isNull())
        return nullptr;
    for (const auto &info : infos)
        if (info && info->UID() == uid)
            return info;
    return nullptr;
}
