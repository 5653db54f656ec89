#pragma once
// ZPOP3Message: a message of a POP3 maildrop, by its server number (fixed
// while the folder is open), its LIST size and its UIDL string. The header
// is loaded with TOP n 0 on first use, the whole message with RETR when
// content loading is allowed; flags exist only in memory. A server message
// cannot be changed: the header mutators do nothing. Once expunged, its
// flags, size, headers and content raise ZMessageRemovedException.

#include <QString>
#include <memory>

#include "ZMessage/mime/ZMessage.h"

class ZPOP3Folder;

class ZPOP3Message : public ZMessage {
    Z_OBJECT(ZPOP3Message)
public:
    ZPOP3Message(const std::shared_ptr<ZPOP3Folder> &folder, qint64 messageNumber, qint64 size,
                 const QString &UID);
    ~ZPOP3Message() override;

    const QString &UID() const { return _UID; }
    QString UIDString() const { return _UID; }
    qint64 size() override;
    // Whether content() may send RETR (switched off while only headers are
    // needed, e.g. while download filters run).
    using ZMessage::allowsContentLoading;
    using ZMessage::setAllowsContentLoading;

    std::shared_ptr<ZFlags> flags() override;
    void setFlags(const std::shared_ptr<ZFlags> &flags) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags) override;

    std::shared_ptr<ZHeaders> headers() override;
    QByteArray content() override;
    void flushHeadersCache();
    void flushContentCache();
    void flushCache();

    void setHeader(const QByteArray &, const QString &, ZHeaderFolding) override {}
    void addHeader(const QByteArray &, const QString &, ZHeaderFolding) override {}
    void removeHeaderForName(const QString &) override {}
    void addHeaderLine(const QByteArray &) override {}

private:
    void checkNotExpunged() const;
    std::shared_ptr<ZPOP3Folder> pop3Folder() const;
    void loadContent();

    qint64 _size;
    QString _UID;
};
