#pragma once
// ZPOP3CheckMailCommand: the mail check of a POP3 account. It reads the
// server's UIDL list, lets the account's UID list split it under the
// leave-on-server settings into what to download and what to delete, runs
// the download filters over the new messages, downloads the wanted ones
// into the local Inbox (junk test, incoming rules), deletes on the server
// what the filters or the settings ask for, records all of it in the UID
// list, files the filter report when filter logging is on, and sets the
// account's last-check figures and the new-mail notice.
//
// A failure to connect ends the check at once. Any later failure ends the
// message loops only: the folder and the connection are closed, the UID
// list written (what was downloaded stays recorded; policy deletions are
// forgotten only after a run without failure), the report filed and the
// figures and notice posted before it is raised. A message removed
// meanwhile is passed over. Job admission reads its family's bit
// (ZCommandFamily::POP3CheckMail).
//
// Runs on one job thread; abort() from any thread aborts the store, which
// makes the next server step fail.

#include "Ostrel/accountcommands/mail/ZPOP3AccountCommand.h"
#include "ZPOP/protocol/ZPOP3Protocol.h"

class ZPOP3CheckMailCommand : public ZPOP3AccountCommand, public ZPOP3RetrieveProgress {
    Z_OBJECT(ZPOP3CheckMailCommand)
public:
    explicit ZPOP3CheckMailCommand(std::shared_ptr<ZObject> account);

    QString errorTitle() const override;
    ZCommandScope commandScope() const override;

    // The POP3 protocol's progress while it retrieves a message.
    void protocolDidRetrieveDataOfLength(ZPOP3Protocol &protocol, quint64 length) override;

protected:
    void doInvoke() override;
};
