#pragma once
// ZLocalMessage: a message of a local folder, standing for one index
// element and so for one message file. It is read-only and light: headers
// and body are read from the file on first use, the nine summary header
// fields come from the element's header cache without opening the file, and
// flags, sizes, POP3 UID and received date live in the index and are read
// and changed through the folder. Once its element is expunged its data
// operations raise ZMessageRemovedException ("This message already
// removed").
//
// Any thread: loading and dropping headers and body happen under one of 32
// striped spin locks chosen by the object's address; flags and sizes are
// guarded by the index. No two message locks are held together.

#include <QByteArray>
#include <memory>

#include "ZLocal/index/ZIndexElement.h"
#include "ZMessage/mime/ZMessage.h"

class ZFile;
class ZLocalFolder;

class ZLocalMessage : public ZMessage, public ZIndexElementCarrier {
    Z_OBJECT(ZLocalMessage)
public:
    ZLocalMessage(const std::shared_ptr<ZFolder> &folder, qint64 messageNumber,
                  const ZIndexElement::Ref &element);

    ZIndexElement::Ref internalID() const override { return _internalID; }
    // Through the folder's index, under its lock; a message whose folder is
    // gone copies its element as it stands.
    ZIndexElement::Ref copyOfInternalID() const override;
    // Still answer once expunged (the file itself is gone then).
    std::shared_ptr<ZFile> file() const;
    QString POP3UID() const;

    std::shared_ptr<ZHeaders> headers() override;
    QByteArray content() override;
    qint64 size() override;
    QList<QByteArray> headersForName(const QString &name) override;
    QByteArray headerForName(const QString &name, const QString &delimiter = QString()) override;
    // A local message cannot be changed in place: these do nothing.
    void setHeader(const QByteArray &, const QString &, ZHeaderFolding = ZHeaderFolding::Keep) override {}
    void addHeader(const QByteArray &, const QString &, ZHeaderFolding = ZHeaderFolding::Keep) override {}
    void removeHeaderForName(const QString &) override {}
    void addHeaderLine(const QByteArray &) override {}
    // Without names to leave out: the file's bytes as they are.
    void writeToStream(const std::shared_ptr<ZStream> &stream,
                       const QStringList &ignoredHeaders = QStringList()) override;

    std::shared_ptr<ZFlags> flags() override;
    void setFlags(const std::shared_ptr<ZFlags> &flags) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags) override;
    bool getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset) override;
    // Kept in the index element, read and changed through the folder, so
    // every message object of the file sees one value.
    QString correctedCharset() const override;
    void setCorrectedCharset(const QString &charset) override;

    void flushHeadersCache();
    void flushContentCache();
    void flushCache();

    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

private:
    std::shared_ptr<ZLocalFolder> localFolder() const;
    void checkExpunged() const;

    ZIndexElement::Ref _internalID;
    bool _headersLoaded = false; // under the message's lock
    bool _contentLoaded = false; // under the message's lock
};
