#pragma once
// ZIMAPMessage: one message of an open IMAP folder. Read like any message,
// but each piece of data is fetched from the server the first time it is
// needed and then kept: the fast items (flags, internal date, size), the
// ENVELOPE, the BODYSTRUCTURE, header fields in two fixed groups, the whole
// header, the body text. Flag changes go to the server at once with STORE;
// every other change raises, a server message is read-only. Made only by
// its folder; used by one thread at a time with its folder and store.

#include <QSet>
#include <initializer_list>

#include "ZMessage/mime/ZMessage.h"

class ZFetchProfileCondition;
class ZIMAPBodyStructure;
class ZIMAPEnvelope;
class ZIMAPFetchData;
class ZIMAPInternalDate;
class ZIMAPMessageFolder;
class ZIMAPProtocol;

class ZIMAPMessage : public ZMessage {
    Z_OBJECT(ZIMAPMessage)
public:
    ZIMAPMessage(const std::shared_ptr<ZFolder> &folder, const std::shared_ptr<ZIMAPMessageFolder> &host,
                 qint64 messageNumber, qint64 sequenceNumber);
    ~ZIMAPMessage() override;

    // The UID, asking the folder while it is unknown and the message is not
    // expunged; -1 for none. Never raises for an expunged message.
    qint64 UID();
    // The server's size, fetched with the fast items; 0 while it gave none.
    qint64 size() override;
    std::shared_ptr<ZFlags> flags() override;
    void setFlags(const std::shared_ptr<ZFlags> &flags) override;
    void addFlags(const std::shared_ptr<ZFlags> &flags) override;
    void removeFlags(const std::shared_ptr<ZFlags> &flags) override;

    ZInetAddressList fromAddresses() override;
    ZInetAddressList recipientsForType(RecipientType type) override;
    ZInetAddressList replyToAddresses() override;
    QString subject() override;
    bool getSentTimeIntervalSince1970(double *seconds, qint64 *offset) override;
    QString messageID() override;
    QString inReplyTo() override;
    bool getReceivedTimeIntervalSince1970(double *seconds, qint64 *offset) override;
    // From the BODYSTRUCTURE or from the content header fields, as the store
    // says; the fields are fetched as one group of seven.
    std::shared_ptr<ZContentType> contentType() override;
    // The disposition's filename before the type's name.
    QString fileName() override;
    QString encoding() override;
    QString contentDescription() override;
    std::shared_ptr<ZContentDisposition> contentDisposition() override;
    // Without a structure, the base's answer (which asks contentDisposition).
    QString disposition() override;
    QString contentID() override;
    QString contentMD5() override;
    std::optional<QStringList> contentLanguage() override;

    // The whole header (fetched once); single fields fetch only themselves.
    std::shared_ptr<ZHeaders> headers() override;
    QList<QByteArray> headersForName(const QString &name) override;
    QByteArray headerForName(const QString &name, const QString &delimiter = QString()) override;
    qint64 headerSize() override;
    QByteArray content() override;
    void writeToStream(const std::shared_ptr<ZStream> &stream,
                       const QStringList &ignoredHeaders = QStringList()) override;
    // Raise NSInternalInconsistencyException "ZIMAPMessage is read-only".
    void setHeader(const QByteArray &value, const QString &name,
                   ZHeaderFolding folding = ZHeaderFolding::Keep) override;
    void addHeader(const QByteArray &value, const QString &name,
                   ZHeaderFolding folding = ZHeaderFolding::Keep) override;
    void removeHeaderForName(const QString &name) override;
    void addHeaderLine(const QByteArray &line) override;

    using ZMessage::allowsContentLoading;
    using ZMessage::setAllowsContentLoading;
    // Keeps the whole message's bytes, fetched with others in one command,
    // as its own whole fetch would; nothing when its header or content is
    // loaded already or the data is null.
    void takeWholeMessage(const QByteArray &data);
    void flushHeadersCache();
    void flushContentCache();
    void flushCache();
    // flushCache and the fetched summaries too (envelope, body structure,
    // internal date): what a message needs no more once it is mirrored. The
    // UID, size, flags and sequence number stay, for the later steps of a sync.
    void flushFetchedItems();
    // Expunged also drops the sequence number to -1.
    void markExpunged(bool expunged);
    // True when the message lacks anything the condition asks for.
    bool matchesCondition(const ZFetchProfileCondition &condition) const;

    // --- For the folder: cached values, never a command.
    qint64 sequenceNumber() const { return _sequenceNumber; }
    void setSequenceNumber(qint64 number) { _sequenceNumber = number; }
    void incrementSequenceNumberBy(qint64 delta) { _sequenceNumber += delta; }
    void synchronizeMessageNumber() { setMessageNumber(_sequenceNumber); }
    qint64 cachedUID() const { return _UID; }
    void setCachedUID(qint64 uid) { _UID = uid; }
    qint64 cachedSize() const { return _size; }
    void setCachedSize(qint64 size) { _size = size; }
    const std::shared_ptr<ZFlags> &cachedFlags() const { return ownFlags(); }
    void setCachedFlags(const std::shared_ptr<ZFlags> &flags);
    void addCachedFlags(const std::shared_ptr<ZFlags> &flags);
    void removeCachedFlags(const std::shared_ptr<ZFlags> &flags);
    const std::shared_ptr<ZIMAPEnvelope> &cachedEnvelope() const { return _envelope; }
    void setCachedEnvelope(const std::shared_ptr<ZIMAPEnvelope> &envelope) { _envelope = envelope; }
    const std::shared_ptr<ZIMAPInternalDate> &cachedInternalDate() const { return _internalDate; }
    void setCachedInternalDate(const std::shared_ptr<ZIMAPInternalDate> &date) { _internalDate = date; }
    const std::shared_ptr<ZIMAPBodyStructure> &cachedBodyStructure() const { return _bodyStructure; }
    void setCachedBodyStructure(const std::shared_ptr<ZIMAPBodyStructure> &structure)
    {
        _bodyStructure = structure;
    }
    std::shared_ptr<ZHeaders> cachedHeaders() { return ZPart::headers(); }
    void setCachedHeaders(const std::shared_ptr<ZHeaders> &headers) { setRawHeaders(headers); }
    bool isHeaderLoaded(const QString &name) const;
    void setHeaderLoaded(const QString &name);
    bool isWholeHeaderLoaded() const { return _wholeHeaderLoaded; }
    void setWholeHeaderLoaded();
    // Merges fetched header bytes into the cached block (or makes it).
    void mergeHeaderData(const QByteArray &data);
    // The folder lets the message go.
    void detach();

private:
    std::shared_ptr<ZIMAPMessageFolder> host() const;
    std::shared_ptr<ZIMAPProtocol> protocol() const;
    void checkExpunged() const;
    // FETCH by this message's sequence number; only this message's replies.
    QList<std::shared_ptr<ZIMAPFetchData>> fetchItems(const QString &itemText) const;
    QByteArray firstBodyData(const QList<std::shared_ptr<ZIMAPFetchData>> &replies) const;
    void storeFlags(const QString &item, const std::shared_ptr<ZFlags> &flags);
    void loadFastItems();
    void loadEnvelope();
    void loadBodyStructure();
    void loadHeadersIfNeeded(const QStringList &names);
    void loadHeaders();
    void loadContent();
    void loadHeadersAndContent();
    void keepWholeMessage(const QByteArray &data);
    bool hasLoadedContent() const { return _contentLoaded; }
    // Whether to answer from the envelope, loading it when the store says so.
    bool useEnvelope();
    // Whether to answer from the body structure, loading it when the store
    // says so; else the content fields needed are loaded (with their group).
    bool useBodyStructure(std::initializer_list<QString> neededFields);
    ZInetAddressList envelopeAddresses(const QByteArray &data);

    std::weak_ptr<ZIMAPMessageFolder> _host;
    qint64 _sequenceNumber;
    std::shared_ptr<ZIMAPEnvelope> _envelope;
    std::shared_ptr<ZIMAPInternalDate> _internalDate;
    std::shared_ptr<ZIMAPBodyStructure> _bodyStructure;
    qint64 _size = -1;
    qint64 _UID = -1;
    QSet<QString> _loadedHeaderNames; // lower-cased
    bool _wholeHeaderLoaded = false;
    bool _contentLoaded = false;
    // Set while the base writes a message whose content may not be loaded:
    // then nothing at all is fetched.
    bool _fetchesSuppressed = false;
};
