#pragma once
// ZPOP3UpdateRemoteCommand: brings a POP3 account's Remote folder up to
// date. The Remote folder lists, header only and marked Seen, every message
// still on the server; the user reserves entries for download
// ("ReceptionReservation") or for deletion on the server
// ("DeletionReservation"). The command downloads the reserved ones into the
// local Inbox (junk test, incoming rules, the new-mail notice) and marks
// their entries "Received", deletes the others on the server, adds an entry
// for each message new on the server ("Received" when the UID list has it)
// and removes the entries whose messages are gone. It reads the UID list
// but never changes it.
//
// A Remote folder that vanished ends the command silently. The first
// failure is raised after the connection was closed and the stale entries
// removed. Runs on one job thread; abort() from any thread aborts the
// store.

#include "Ostrel/accountcommands/mail/ZPOP3AccountCommand.h"

extern const QString ZReceptionReservationFlag; // "ReceptionReservation"
extern const QString ZDeletionReservationFlag;  // "DeletionReservation"
extern const QString ZReceivedFlag;             // "Received"

class ZPOP3UpdateRemoteCommand : public ZPOP3AccountCommand {
    Z_OBJECT(ZPOP3UpdateRemoteCommand)
public:
    explicit ZPOP3UpdateRemoteCommand(std::shared_ptr<ZObject> account);

    QString errorTitle() const override;

protected:
    void doInvoke() override;
};
