// The fetches of a message: each asks only for what is missing, by the
// message's sequence number, and keeps what comes back. Content goes out as
// BODY.PEEK on IMAP4rev1 servers so that reading does not mark it seen.

#include "ZIMAP/message/ZIMAPMessage.h"

#include "Platform/core/ZRange.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZIMAP/fetch/ZIMAPBodyStructure.h"
#include "ZIMAP/fetch/ZIMAPEnvelope.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"

// The command carries _sequenceNumber, so the folder must keep that number current as messages are
// expunged; a stale one would fetch another message's data. The result may be empty, and loaders
// then leave their item unset.
QList<std::shared_ptr<ZIMAPFetchData>> ZIMAPMessage::fetchItems(const QString &itemText) const
{
    // Tested before protocol() is called, so a suppressed fetch does not need the folder either.
    if (_fetchesSuppressed)
        return {};
    const auto replies = protocol()->fetch(QString::number(_sequenceNumber), itemText, ZIMAPNumbering::Sequence);
    QList<std::shared_ptr<ZIMAPFetchData>> own;
    // A server may mix in FETCH data about other messages. When message 5 is asked for and a flag
    // change for 7 arrives as well, the reply for 7 is left out here.
    for (const auto &reply : replies)
        if (reply && reply->messageNumber() == _sequenceNumber)
            own << reply;
    return own;
}

// Takes the first non-null data in reply order, from a BODY or an RFC822 item. Empty data that is
// not null counts as found, so an empty body is kept as loaded, while null tells the callers that
// nothing came.
QByteArray ZIMAPMessage::firstBodyData(const QList<std::shared_ptr<ZIMAPFetchData>> &replies) const
{
    for (const auto &reply : replies)
        for (const auto &item : reply->dataItems()) {
            if (const auto body = std::dynamic_pointer_cast<ZIMAPBody>(item); body && !body->data().isNull())
                return body->data();
            if (const auto rfc = std::dynamic_pointer_cast<ZIMAPRFC822>(item); rfc && !rfc->data().isNull())
                return rfc->data();
        }
    return QByteArray();
}

void ZIMAPMessage::loadFastItems()
{
    QStringList items;
    if (!ownFlags())
        items << QStringLiteral("FLAGS");
    if (!_internalDate)
        items << QStringLiteral("INTERNALDATE");
    // -1 marks a size not yet fetched; 0 is a real value and is not asked for again.
    if (_size == -1)
        items << QStringLiteral("RFC822.SIZE");
    if (items.isEmpty())
        return;
    // IMAP wants parentheses around several items. With the flags already known this sends
    // "(INTERNALDATE RFC822.SIZE)"; with just the flags missing it sends "FLAGS".
    const QString text = items.size() == 1 ? items.first() : "(" + items.join(' ') + ")";
    for (const auto &reply : fetchItems(text)) {
        if (const auto flags = reply->dataItem<ZFlags>())
            setCachedFlags(flags);
        if (const auto date = reply->dataItem<ZIMAPInternalDate>())
            _internalDate = date;
        if (const auto size = reply->dataItem<ZIMAPRFC822Size>())
            _size = size->size();
    }
}

// When no reply holds an envelope the member stays null, so the next question that wants it asks
// the server again.
void ZIMAPMessage::loadEnvelope()
{
    for (const auto &reply : fetchItems(QStringLiteral("ENVELOPE")))
        if (const auto envelope = reply->dataItem<ZIMAPEnvelope>())
            _envelope = envelope;
}

void ZIMAPMessage::loadBodyStructure()
{
    for (const auto &reply : fetchItems(QStringLiteral("BODYSTRUCTURE")))
        if (const auto structure = reply->dataItem<ZIMAPBodyStructure>())
            _bodyStructure = structure;
}

// Fetches the names not yet loaded in one command and merges the lines into the cached block,
// leaving fields from earlier fetches in place.
void ZIMAPMessage::loadHeadersIfNeeded(const QStringList &names)
{
    QStringList missing;
    for (const QString &name : names)
        if (!isHeaderLoaded(name))
            missing << name;
    // A suppressed call must return before the names are marked below; otherwise they would count
    // as loaded and be missing for good.
    if (missing.isEmpty() || _fetchesSuppressed)
        return;
    const QString joined = missing.join(' ');
    const bool rev1 = protocol()->isRev1();
    // For Subject and To the rev1 item reads "BODY.PEEK[HEADER.FIELDS (Subject To)]".
    const QString item = rev1 ? QStringLiteral("BODY.PEEK[HEADER.FIELDS (%1)]").arg(joined)
                              : QStringLiteral("RFC822.HEADER.LINES (%1)").arg(joined);
    for (const auto &reply : fetchItems(item))
        for (const auto &data : reply->dataItems()) {
            QByteArray bytes;
            if (const auto body = std::dynamic_pointer_cast<ZIMAPBody>(data))
                bytes = body->data();
            else if (const auto rfc = std::dynamic_pointer_cast<ZIMAPRFC822>(data))
                bytes = rfc->data();
            if (!bytes.isNull())
                mergeHeaderData(bytes);
        }
    // Absent fields count as loaded too, so they are not asked again.
    for (const QString &name : missing)
        setHeaderLoaded(name);
}

void ZIMAPMessage::loadHeaders()
{
    const bool rev1 = protocol()->isRev1();
    const QByteArray data =
        firstBodyData(fetchItems(rev1 ? QStringLiteral("BODY.PEEK[HEADER]") : QStringLiteral("RFC822.HEADER")));
    // Null data leaves the header marked as not loaded, so a later call tries again.
    if (data.isNull())
        return;
    // The whole header replaces the cached block. Merging it would repeat fields that were fetched
    // singly before.
    setRawHeaders(ZHeaders::headersWithData(data));
    setWholeHeaderLoaded();
}

void ZIMAPMessage::loadContent()
{
    const bool rev1 = protocol()->isRev1();
    // RFC822.TEXT marks the message seen: put that back afterwards.
    const bool wasSeen = rev1 || containsSystemFlags(ZFlags::Seen);
    const QByteArray data =
        firstBodyData(fetchItems(rev1 ? QStringLiteral("BODY.PEEK[TEXT]") : QStringLiteral("RFC822.TEXT")));
    if (!data.isNull()) {
        setRawContent(data);
        _contentLoaded = true;
    }
    // On a rev1 server wasSeen is true whatever the flags say, so this step is reached only after
    // a fetch without PEEK.
    if (!wasSeen)
        removeSystemFlags(ZFlags::Seen);
}

void ZIMAPMessage::loadHeadersAndContent()
{
    const bool rev1 = protocol()->isRev1();
    // The flag has to be read before the fetch, since the fetch itself can set it.
    const bool wasSeen = rev1 || containsSystemFlags(ZFlags::Seen);
    const QByteArray data =
        firstBodyData(fetchItems(rev1 ? QStringLiteral("BODY.PEEK[]") : QStringLiteral("RFC822")));
    keepWholeMessage(data);
    if (!wasSeen)
        removeSystemFlags(ZFlags::Seen);
}

void ZIMAPMessage::keepWholeMessage(const QByteArray &data)
{
    if (data.isNull())
        return;
    ZRange bodyRange;
    // The constructor fills bodyRange while it parses, so it must run before the content is cut
    // out. With location 300 and length 700 in 1000 bytes, the content is the last 700.
    setRawHeaders(std::make_shared<ZHeaders>(data, &bodyRange));
    setWholeHeaderLoaded();
    setRawContent(data.mid(bodyRange.location, bodyRange.length));
    _contentLoaded = true;
}

void ZIMAPMessage::takeWholeMessage(const QByteArray &data)
{
    // One loaded half is enough to refuse the data, so neither half is replaced under a caller
    // that has already read it.
    if (!_wholeHeaderLoaded && !_contentLoaded)
        keepWholeMessage(data);
}

// --- Readers that load first.

std::shared_ptr<ZHeaders> ZIMAPMessage::headers()
{
    checkExpunged();
    if (!_wholeHeaderLoaded)
        loadHeaders();
    return ZPart::headers();
}

QList<QByteArray> ZIMAPMessage::headersForName(const QString &name)
{
    checkExpunged();
    loadHeadersIfNeeded({name});
    // The base's block is read on purpose: this class's own headers() would fetch the whole header
    // for one field.
    const auto block = ZPart::headers();
    return block ? block->headersForName(name) : QList<QByteArray>();
}

QByteArray ZIMAPMessage::headerForName(const QString &name, const QString &delimiter)
{
    checkExpunged();
    loadHeadersIfNeeded({name});
    const auto block = ZPart::headers();
    // Unlike headersForName, which returns the values as stored, this one removes the line
    // folding.
    return block ? zm::unfoldedData(block->headerForName(name, delimiter)) : QByteArray();
}

qint64 ZIMAPMessage::headerSize()
{
    checkExpunged();
    // A block of singly fetched fields would give too small a size, so the whole header is needed
    // first.
    if (!_wholeHeaderLoaded)
        loadHeaders();
    return ZPart::headerSize();
}

QByteArray ZIMAPMessage::content()
{
    checkExpunged();
    // When loading is not allowed, the answer is whatever the base holds at that moment.
    if (!_contentLoaded && allowsContentLoading())
        loadContent();
    return ZPart::content();
}

void ZIMAPMessage::writeToStream(const std::shared_ptr<ZStream> &stream, const QStringList &ignoredHeaders)
{
    if (allowsContentLoading()) {
        // One command brings both halves. When either is already held, this is skipped, as it
        // would transfer that half twice.
        if (!_wholeHeaderLoaded && !_contentLoaded)
            loadHeadersAndContent();
        ZMessage::writeToStream(stream, ignoredHeaders);
        return;
    }
    _fetchesSuppressed = true;
    try {
        ZMessage::writeToStream(stream, ignoredHeaders);
    } catch (...) {
        // The flag is cleared on this path too; left set, it would keep the message from fetching
        // anything later.
        _fetchesSuppressed = false;
        throw;
    }
    _fetchesSuppressed = false;
}
