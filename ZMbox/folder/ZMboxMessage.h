#pragma once
// ZMboxMessage: one message of an mbox file, located by offsets: its From
// line, where its header starts and where its body starts. The header (and
// with it the flags, from the Status header) and the body are read from the
// file on first use and can be dropped again. Flag changes go through the
// folder, which keeps them in the Status header in memory until the file is
// rewritten. The header mutators do nothing: the message is as the file has
// it, apart from its Status header.
//
// Used by the folder's thread. The folder is a weak back reference.

#include <QByteArray>
#include <memory>

#include "ZMessage/mime/ZMessage.h"

class ZHeaders;
class ZMboxFolder;
struct ZMboxEntry;

extern const QString ZMboxStatusHeaderName; // "Status"

class ZMboxMessage : public ZMessage {
    Z_OBJECT(ZMboxMessage)
public:
    // A message of the folder's file (fromLine without line end; a content
    // offset of 0: no empty line).
    ZMboxMessage(const std::shared_ptr<ZMboxFolder> &folder, qint64 messageNumber,
                 const QByteArray &fromLine, quint64 headerOffset, quint64 contentOffset);
    // A copy of another message for the folder: its header block, body and
    // flags, and its From line when it is an mbox message. Not in any file
    // until written.
    ZMboxMessage(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMboxFolder> &folder,
                 qint64 messageNumber);
    ~ZMboxMessage() override;

    // Null for a message not read from a file.
    const QByteArray &fromLine() const { return _fromLine; }
    quint64 headerOffset() const { return _headerOffset; }
    quint64 contentOffset() const { return _contentOffset; }
    // Where the next message starts; 0 when not known.
    quint64 endOffset() const { return _endOffset; }
    // Where the message now lies (after a rewrite).
    void setLocation(const ZMboxEntry &entry);

    // Each raises ZMessageRemovedException once the message is expunged.
    std::shared_ptr<ZHeaders> headers() override;
    QByteArray content() override;
    std::shared_ptr<ZFlags> flags() override;
    void setFlags(const std::shared_ptr<ZFlags> &flags) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags) override;

    // The message keeps what the file has: these change nothing.
    void setHeader(const QByteArray &value, const QString &name,
                   ZHeaderFolding folding = ZHeaderFolding::Keep) override;
    void addHeader(const QByteArray &value, const QString &name,
                   ZHeaderFolding folding = ZHeaderFolding::Keep) override;
    void removeHeaderForName(const QString &name) override;
    void addHeaderLine(const QByteArray &line) override;

    // Sets the Status header in memory from the flags; marks the folder
    // modified when its value changed.
    void updateStatusHeader();
    // Takes the flags as they are, without the folder (reading the Status
    // header, and the folder's own flag operations).
    void takeFlags(const std::shared_ptr<ZFlags> &flags) { setOwnFlags(flags); }

    // The bytes the message is written with: its header lines (the Status
    // header as it stands) with CR LF, an empty line and the body. A message
    // of the file without empty line gives its lines as they are.
    QByteArray rfc822Data();

    void flushHeadersCache();
    void flushContentCache();
    void flushCache();

private:
    void checkNotRemoved() const;
    void loadHeaders();
    std::shared_ptr<ZMboxFolder> mboxFolder() const;

    QByteArray _fromLine;
    quint64 _headerOffset = 0;
    quint64 _contentOffset = 0;
    quint64 _endOffset = 0;
    // Loaded into the part (a message without empty line has no header).
    bool _headersLoaded = false;
    bool _contentLoaded = false;
};
