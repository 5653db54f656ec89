#pragma once
// ZIMAPFetchUIDMessagesCommand: downloads the bodies of mirrored messages of
// one IMAP folder, named by UID (a null set: every message of the mirror
// folder), into their files in the mirror. A message whose file is already
// there is left alone; one the server expunged meanwhile is skipped; any
// other failure ends the run and leaves the files already written. While a
// body arrives the command is the connection's literal delegate, which
// feeds its byte counters; the delegate is cleared on every way out, since
// the connection goes back to the pool and serves other commands.
//
// fetch writes one message's file; the folder engine's body downloads use
// it too. A body is written under a hidden temporary name beside its file,
// synced, and only then renamed onto the message's name (and the folder
// synced), so a reader never sees part of a body under that name.
//
// On its job thread (or inline on its caller's), one run at a time.

#include <QString>
#include <memory>

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "ZIMAP/wire/ZIMAPResponseInputStream.h"

class ZIMAPMessage;
class ZOLocalMessage;
class ZSequenceSet;

class ZIMAPFetchUIDMessagesCommand : public ZIMAPAccountCommand, public ZIMAPLiteralProgressDelegate {
    Z_OBJECT(ZIMAPFetchUIDMessagesCommand)
public:
    // The set is copied; null: every message of the folder.
    ZIMAPFetchUIDMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                 const std::shared_ptr<const ZSequenceSet> &UIDs);

    const QString &folderName() const { return _fullName; }
    QString folderNameToSelect() const override { return _fullName; }
    QString errorTitle() const override;
    // The account commands' equality, the same folder name and UID set.
    bool isEqual(const ZObject &other) const override;

    // Writes the server message's bytes as the mirror message's file (its
    // temporaryPath with toTemporary, else its path). Nothing for a null or
    // expunged server message, nor when the file is there already; an empty
    // file of a message whose size is not 0 counts as missing and is
    // replaced. The file is 0600. Raises what the server message raised
    // (ZMessageRemovedException for one expunged while it arrived) or
    // NSGenericException for the file; the target is then as it was.
    static void fetch(const std::shared_ptr<ZOLocalMessage> &mirrored, const std::shared_ptr<ZIMAPMessage> &onServer,
                      bool toTemporary);

    // True when the body's file (its temporaryPath with toTemporary, else
    // its path) is there: any file, but an empty one only for an empty message.
    static bool hasBody(ZOLocalMessage &mirrored, bool toTemporary);

    // The connection's literal progress: the current message's bytes.
    void streamDidReadLiteralOfLength(ZIMAPResponseInputStream &stream, quint64 length,
                                      quint64 remainingLength) override;

protected:
    void doInvoke() override;

private:
    const QString _fullName;
    const std::shared_ptr<ZSequenceSet> _UIDSet;
};
