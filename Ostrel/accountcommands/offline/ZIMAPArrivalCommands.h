#pragma once
// The two server steps that make a replayed copy, move or append happen
// once across a crash: ZIMAPUIDNextCommand reads a folder's UIDNEXT before
// the step is sent, and ZIMAPArrivalSearchCommand looks, after a restart,
// among the messages at or above that UID for the ones the step may have
// made: by Message-ID and INTERNALDATE (to the second), and by size too
// when a message has no Message-ID, and then by its header lines where the
// message's bytes are known. A date alone never identifies one.
//
// Inline on the replaying thread, on the store handed in; results are read
// after invoke.

#include <QList>
#include <QString>
#include <optional>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Platform/core/ZDate.h"

class ZIMAPUIDNextCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPUIDNextCommand)
public:
    ZIMAPUIDNextCommand(std::shared_ptr<ZObject> account, const QString &folderName);

    // The folder's UIDNEXT; 1 for a folder the server does not have (yet)
    // or that reports none, so that a later search looks at everything.
    qint64 UIDNext() const { return _UIDNext; }
    // Whether the server answered for the folder: it is there.
    bool exists() const { return _exists; }
    QString folderNameToSelect() const override { return _fullName; }

protected:
    void doInvoke() override;

private:
    const QString _fullName;
    qint64 _UIDNext = 1;
    bool _exists = false;
};

class ZIMAPArrivalSearchCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPArrivalSearchCommand)
public:
    struct Wanted {
        QString messageID;          // empty: none
        std::optional<ZDate> date;  // none: cannot be identified
        qint64 size = -1;           // used without a Message-ID; -1: unknown
        QByteArray headerDigest;    // used without a Message-ID; empty: not compared
    };
    ZIMAPArrivalSearchCommand(std::shared_ptr<ZObject> account, const QString &folderName, qint64 firstUID,
                              QList<Wanted> wanted);

    // What tells apart messages of one size and second that have no
    // Message-ID: a digest of their header lines as read from the bytes
    // (the server's copy is read the same way). Empty without a header.
    static QByteArray headerDigestOfMessage(const QByteArray &bytes);

    // Per wanted message, in order: the UID of the one server message that
    // matches it, or -1 (none, several, or not identifiable). A server
    // message answers one wanted message at most.
    QList<qint64> foundUIDs() const { return _found; }
    QString folderNameToSelect() const override { return _fullName; }

protected:
    void doInvoke() override;

private:
    const QString _fullName;
    const qint64 _firstUID;
    const QList<Wanted> _wanted;
    QList<qint64> _found;
};
