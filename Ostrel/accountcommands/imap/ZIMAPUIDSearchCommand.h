#pragma once
// ZIMAPUIDSearchCommand: finds, within a UID set of an IMAP folder (null:
// the whole folder), the messages with a Message-ID and an internal date,
// as the replay of the offline log looks for the server's copy of a
// message appended or copied offline. The server searches a window of
// days around the date; the internal dates it then reports decide, to the
// second, unless the Message-ID alone found at most one message. A folder
// renumbered since the mirror was made fails with "UIDVALIDITY mismatch".
//
// On its job thread (or inline on its caller's), one run at a time;
// results are read after invoke.

#include <QList>
#include <QString>
#include <optional>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Platform/core/ZDate.h"

class ZSequenceSet;

class ZIMAPUIDSearchCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPUIDSearchCommand)
public:
    // An empty or null Message-ID, or no date: no condition of that kind.
    ZIMAPUIDSearchCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                          const std::shared_ptr<const ZSequenceSet> &UIDs, const QString &messageID,
                          const std::optional<ZDate> &date);

    // -1 until a search ran, then the folder's UIDVALIDITY.
    qint64 UIDValidity() const { return _UIDValidity; }
    // In the server's order; empty before a run or when nothing matched.
    QList<qint64> matchedUIDs() const { return _matchedUIDs; }
    QString folderNameToSelect() const override { return _fullName; }
    QString errorTitle() const override;
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    const QString _fullName;
    const std::shared_ptr<ZSequenceSet> _UIDSet;
    const QString _messageID;
    const std::optional<ZDate> _date;
    qint64 _UIDValidity = -1;
    QList<qint64> _matchedUIDs;
};
