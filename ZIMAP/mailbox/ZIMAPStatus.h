#pragma once
// ZIMAPStatus: a STATUS reply (RFC 3501 7.2.4): the mailbox and its counts,
// each -1 when the reply did not give it; several replies of one command
// merge into the last. The parser never raises; a malformed reply is logged
// ("*** STATUS parse error: ...") and gives null. Immutable: any thread.

#include <QString>
#include <QStringList>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZIMAPResponse;

class ZIMAPStatus : public ZObject {
    Z_OBJECT(ZIMAPStatus)
public:
    ZIMAPStatus() = default;
    // The items a STATUS command asks for when the caller names none:
    // MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN.
    static QStringList defaultItems();
    // Cursor after the key: mailbox "(" item number ... ")". With a previous
    // status, takes its mailbox when this reply has none (or an empty one)
    // and its value of every count this reply did not give.
    static std::shared_ptr<ZIMAPStatus> initWithResponse(ZIMAPResponse *response,
                                                         const ZIMAPStatus *previousStatus = nullptr);

    const QString &mailbox() const { return _mailbox; }
    qint64 MESSAGES() const { return _messages; }
    qint64 RECENT() const { return _recent; }
    qint64 UIDNEXT() const { return _uidNext; }
    qint64 UIDVALIDITY() const { return _uidValidity; }
    qint64 UNSEEN() const { return _unseen; }
    QString description() const override;

private:
    QString _mailbox;
    qint64 _messages = -1;
    qint64 _recent = -1;
    qint64 _uidNext = -1;
    qint64 _uidValidity = -1;
    qint64 _unseen = -1;
};
