#pragma once
// ZIMAPMessageFolder: what an IMAP message needs of the folder that made it.
// The IMAP folder implements it; a message keeps a weak reference, which
// the folder drops when it lets its messages go (then every operation that
// needs the server raises ZFolderClosedException).

#include <QString>
#include <memory>

class ZFlags;
class ZIMAPMessage;
class ZIMAPProtocol;

class ZIMAPMessageFolder {
public:
    virtual ~ZIMAPMessageFolder() = default;
    // The engine of the open folder; raises as a closed folder does.
    virtual std::shared_ptr<ZIMAPProtocol> checkedProtocol() = 0;
    // The store's choice of answering from ENVELOPE / BODYSTRUCTURE rather
    // than from header fields.
    virtual bool shouldUseEnvelope() = 0;
    virtual bool shouldUseBodyStructure() = 0;
    // The flags as a STORE flag list, written against the folder's flags.
    virtual QString flagListWithFlags(const std::shared_ptr<ZFlags> &flags) = 0;
    // The message's UID, asking the server when it is unknown; -1 for none.
    virtual qint64 UIDForMessage(const std::shared_ptr<ZIMAPMessage> &message) = 0;
    // The flags a message keeps of what the server sent: the folder may
    // leave out keywords past its bound. These flags unchanged by default.
    virtual std::shared_ptr<ZFlags> flagsWithinFolderBound(const std::shared_ptr<ZFlags> &flags)
    {
        return flags;
    }
};
