#pragma once
// The records of POP3 replies: the STAT answer (ZPOP3MailboxInfo), one LIST
// entry (ZPOP3ListInfo) and one UIDL entry (ZPOP3UIDInfo). Plain values the
// protocol hands to the store, the UID list and the account's commands;
// numbers a server did not give are -1. Immutable once made; any thread.

#include <QList>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZPOP3MailboxInfo : public ZObject {
    Z_OBJECT(ZPOP3MailboxInfo)
public:
    ZPOP3MailboxInfo() = default;
    ZPOP3MailboxInfo(qint64 numberOfMessages, qint64 totalSize);

    qint64 numberOfMessages() const { return _numberOfMessages; }
    qint64 totalSize() const { return _totalSize; }
    // "<number> <size>"
    QString description() const override;

private:
    qint64 _numberOfMessages = -1;
    qint64 _totalSize = -1;
};

class ZPOP3ListInfo : public ZObject {
    Z_OBJECT(ZPOP3ListInfo)
public:
    ZPOP3ListInfo() = default;
    ZPOP3ListInfo(qint64 messageNumber, qint64 size);

    qint64 messageNumber() const { return _messageNumber; }
    qint64 size() const { return _size; }
    // "<number> <size>"
    QString description() const override;

private:
    qint64 _messageNumber = -1;
    qint64 _size = -1;
};

class ZPOP3UIDInfo;
using ZPOP3UIDInfoList = QList<std::shared_ptr<ZPOP3UIDInfo>>;
using ZPOP3ListInfoList = QList<std::shared_ptr<ZPOP3ListInfo>>;

class ZPOP3UIDInfo : public ZObject {
    Z_OBJECT(ZPOP3UIDInfo)
public:
    ZPOP3UIDInfo() = default;
    // A real message (number above 0) never has a null UID: a missing one is
    // logged ("UID for message number %ld is not assigned") and stored as
    // the empty text.
    ZPOP3UIDInfo(qint64 messageNumber, const QString &UID);

    qint64 messageNumber() const { return _messageNumber; }
    const QString &UID() const { return _UID; }
    // "<number> <UID>"
    QString description() const override;

    // The first entry whose UID equals uid exactly; null when none or for a
    // null uid.
    static std::shared_ptr<ZPOP3UIDInfo> UIDInfoForUID(const QString &uid,
                                                       const ZPOP3UIDInfoList &infos);

private:
    qint64 _messageNumber = -1;
    QString _UID;
};
