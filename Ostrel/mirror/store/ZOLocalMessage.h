#pragma once
// ZOLocalMessage: one message of an IMAP account's offline mirror, standing
// for one element of its folder's message cache. What a list, threading,
// rules and search need (size, flags, dates, corrected charset and the
// thirteen cached headers, through which the base's subject, addresses,
// Message-ID, References and X-Priority are read) comes from the element
// without opening the file; the full header block and the body are read from
// the message file on first use and kept until flushed. Read-only as a MIME
// entity: flags and the charset change through the folder (so the cache
// tells every folder object of the directory); header changes raise.
// Registered with the run time with "POP3UID" and "size", by which the local
// store's index finds the POP3 UID and size of a mirror message copied in.
//
// Any thread: loading and flushing run under one of 32 striped mutexes chosen
// by the object's address; summary values rely on the cache's lock. Once
// expunged, every value raises ZMessageRemovedException; once its folder
// object is gone, NSInternalInconsistencyException "Folder not found".

#include <QByteArray>
#include <memory>

#include "Ostrel/mirror/cache/ZOCachedMessage.h"
#include "ZMessage/mime/ZMessage.h"

class ZOCacheElement;
class ZOLocalFolder;
class ZOMessageCache;

class ZOLocalMessage : public ZMessage, public ZOCachedMessage {
    Z_OBJECT(ZOLocalMessage)
public:
    ZOLocalMessage(const std::shared_ptr<ZFolder> &folder, qint64 messageNumber,
                   const std::shared_ptr<ZOCacheElement> &element);

    const std::shared_ptr<ZOCacheElement> &cacheElement() const { return _cacheElement; }
    std::shared_ptr<ZOCacheElement> copyOfCacheElement() const override;

    // The message file in the folder's "Message" directory; its name in
    // ".TemporaryItems" (null without UID).
    QString path() const;
    QString temporaryPath() const;
    // -1 when none.
    qint64 UID() const;
    qint64 temporaryUID() const;
    QString POP3UID() const;

    qint64 size() override;
    std::shared_ptr<ZFlags> flags() override;
    void setFlags(const std::shared_ptr<ZFlags> &flags) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags) override;
    QString correctedCharset() const override;
    void setCorrectedCharset(const QString &charset) override;
    bool getSentTimeIntervalSince1970(double *seconds, qint64 *offset) override;
    bool getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset) override;
    // The cached headers from the element; any other from the file.
    QList<QByteArray> headersForName(const QString &name) override;
    QByteArray headerForName(const QString &name, const QString &delimiter = QString()) override;

    // Null (and tried again next time) when the file cannot be read.
    std::shared_ptr<ZHeaders> headers() override;
    QByteArray content() override;
    // Without names to leave out: the file's bytes (else the temporary
    // file's) as they are; nothing when neither can be read.
    void writeToStream(const std::shared_ptr<ZStream> &stream,
                       const QStringList &ignoredHeaders = QStringList()) override;
    // Raise NSInternalInconsistencyException "ZOLocalMessage is read-only".
    void setHeader(const QByteArray &, const QString &, ZHeaderFolding = ZHeaderFolding::Keep) override;
    void addHeader(const QByteArray &, const QString &, ZHeaderFolding = ZHeaderFolding::Keep) override;
    void removeHeaderForName(const QString &) override;
    void addHeaderLine(const QByteArray &) override;

    // After the file was written or replaced: the next access reads it anew.
    void flushHeadersCache();
    void flushContentCache();
    void flushCache();
    // Its folder object is gone: every operation needing it raises.
    void detachFromFolder() { setFolder(nullptr); }

    // Same folder directory and equal elements (by UID, temporary UID or
    // file name).
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

private:
    std::shared_ptr<ZOLocalFolder> mirrorFolder() const;
    // The folder's cache; raises "Folder not found" without a folder.
    std::shared_ptr<ZOMessageCache> cache() const;
    void checkExpunged() const;

    std::shared_ptr<ZOCacheElement> _cacheElement;
    bool _headersLoaded = false; // under the message's lock
    bool _contentLoaded = false; // under the message's lock
};
