// Making a cache element from a message of any store or from a message
// file, and what an IMAP message must have fetched first.
#include "Ostrel/mirror/cache/ZOCacheElement.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "Ostrel/mirror/cache/ZOCachedMessage.h"
#include "Ostrel/mirror/cache/ZOMessageFiles.h"
#include "Platform/core/ZLog.h"
#include "ZIMAP/fetch/ZIMAPFetchItems.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/codecs/ZMessageDateTime.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolder.h"
#include "ZPOP/store/ZPOP3Message.h"

namespace {

using Field = ZOCacheElement::Field;

// The headers in field order, and whether all of a name are joined by ",".
struct CachedHeader {
    // Points to the exported constant instead of copying it, so filling this table at start-up
    // does not depend on those strings having been initialised already.
    const QString *name;
    bool joined;
};
// Row i fills field firstHeaderField + i, so the rows must keep the order of the Field enum from
// Date to XPriority. From is row 2 and Date is field 3, which gives field 5. A row moved alone
// would store one header's value under another's name.
const CachedHeader cachedHeaders[ZOCacheElement::headerFieldCount] = {
    {&ZStrDate, false},        {&ZStrSubject, false},   {&ZStrFrom, true},      {&ZStrSender, true},
    {&ZStrReplyTo, true},      {&ZStrTo, true},         {&ZStrCc, true},        {&ZStrBcc, true},
    {&ZStrContentType, false}, {&ZStrMessageID, false}, {&ZStrInReplyTo, false}, {&ZStrReferences, false},
    {&ZStrXPriority, false},
};

// A negative size, or one of 0x7fffffff or more, becomes the unknown marker, so the largest size
// kept is 0x7ffffffe.
quint32 clampedHeaderSize(qint64 size)
{
    return size >= 0 && size < qint64(ZOCacheElement::unknownHeaderSize) ? quint32(size)
                                                                         : ZOCacheElement::unknownHeaderSize;
}

// Saturates instead of wrapping: 5 GiB is kept as 0xffffffff, where a plain cast would leave 1
// GiB. A negative size, meaning not known, becomes 0.
quint32 clampedSize(qint64 size)
{
    return size <= 0 ? 0 : size > qint64(0xffffffffu) ? 0xffffffffu : quint32(size);
}

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The bytes before the first NUL of a header value (null stays null).
QByteArray beforeNul(const QByteArray &value)
{
    // A value that starts with a NUL comes back empty but not null, so the header still counts as
    // present.
    const qsizetype nul = value.indexOf('\0');
    return nul < 0 ? value : value.left(nul);
}

} // namespace

std::shared_ptr<ZFetchProfile> ZOCacheElement::fetchProfileForMessage(const std::shared_ptr<ZMessage> &message)
{
    // The cast gives null both for a null message and for one of another store. The next test lets
    // only the null message go on, and each !imap below then asks for everything.
    auto *imap = dynamic_cast<ZIMAPMessage *>(message.get());
    if (message && !imap)
        return nullptr;
    QStringList items;
    if (!imap || imap->cachedUID() < 0)
        items << ZFetchProfileItemUID;
    if (!imap || imap->cachedSize() < 0)
        items << ZFetchProfileItemSize;
    if (!imap || !imap->cachedFlags())
        items << ZFetchProfileItemFlags;
    if (!imap || !imap->cachedInternalDate())
        items << ZFetchProfileItemInternalDate;
    QStringList headers;
    // With the whole header loaded no single header can be missing, so the names are checked one
    // by one only when it is not.
    if (!imap || !imap->isWholeHeaderLoaded()) {
        for (const CachedHeader &header : cachedHeaders)
            if (!imap || !imap->isHeaderLoaded(*header.name))
                headers << *header.name;
    }
    // Null tells elementWithMessage that no round trip is needed.
    if (items.isEmpty() && headers.isEmpty())
        return nullptr;
    auto profile = std::make_shared<ZFetchProfile>();
    if (!items.isEmpty())
        profile->setItems(items);
    if (!headers.isEmpty())
        profile->setHeaderNames(headers);
    return profile;
}

ZOCacheElement::Ref ZOCacheElement::elementWithMessage(const std::shared_ptr<ZMessage> &message)
{
    auto element = std::make_shared<ZOCacheElement>();
    if (!message)
        return element;
    // A mirror message copied into another folder: its summary as its cache
    // has it, taken under that cache's lock.
    if (auto *cached = dynamic_cast<ZOCachedMessage *>(message.get())) {
        // Without a summary the message is read like any other further down.
        if (const Ref summary = cached->copyOfCacheElement()) {
            // The views point into the summary's buffer, which must stay alive until setStrings
            // has taken the bytes. FileName is left null, because the name belongs to the source
            // folder's file, and the new element's UID stays -1.
            std::array<QByteArrayView, fieldCount> fields;
            fields[size_t(Field::POP3UID)] = summary->view(Field::POP3UID);
            for (int i = firstHeaderField; i < fieldCount; ++i)
                fields[size_t(i)] = summary->view(Field(i));
            const QByteArray charset = message->correctedCharset().toUtf8();
            // The null test is needed because constData() of a null QByteArray points to a static
            // empty string: without it, no charset would be stored as an empty one.
            fields[size_t(Field::CorrectedCharset)] =
                charset.isNull() ? QByteArrayView() : QByteArrayView(charset.constData(), charset.size());
            element->setStrings(fields);
            element->_headerSize = summary->_headerSize;
            element->_size = summary->_size;
            // Flags, like the charset above, come from the message itself and not from the
            // summary.
            element->setFlags(message->flags());
            double seconds;
            element->_sentTimeInterval =
                summary->getSentTimeIntervalSince1970(&seconds, nullptr) ? seconds : unknownTime;
            element->_receivedTimeInterval =
                summary->getReceivedTimeIntervalSince1970(&seconds, nullptr) ? seconds : unknownTime;
            return element;
        }
    }
    // An IMAP message: one round trip for what it lacks; after it only what
    // the message holds is read, never a command.
    if (const auto profile = message ? fetchProfileForMessage(message) : nullptr)
        if (const auto folder = message->folder())
            folder->fetchItemsInProfile(*profile, {message});
    // A message without a folder gets no fetch and is read with what it already holds.
    element->takeFromMessage(*message);
    return element;
}

// Fills sizes, flags, strings and times, but leaves the UID and the modification time alone. It
// replaces the whole string buffer with no file name in it, so a caller that wants a name must set
// it afterwards.
void ZOCacheElement::takeFromMessage(ZMessage &message)
{
    auto *imap = dynamic_cast<ZIMAPMessage *>(&message);
    const std::shared_ptr<ZHeaders> imapHeaders = imap ? imap->cachedHeaders() : nullptr;
    auto headerValue = [&](const QString &name, const QString &delimiter) {
        if (!imap)
            return beforeNul(message.headerForName(name, delimiter));
        // The held IMAP headers are unfolded here. When the message holds none, each header value
        // is null.
        return imapHeaders ? beforeNul(zm::unfoldedData(imapHeaders->headerForName(name, delimiter)))
                           : QByteArray();
    };

    QByteArray pop3uid;
    if (imap) {
        // A size is taken only from a whole header, since a message with just some headers loaded
        // cannot tell how long the full block is.
        _headerSize = imap->isWholeHeaderLoaded() ? clampedHeaderSize(imap->headerSize()) : unknownHeaderSize;
        _size = clampedSize(imap->cachedSize());
        setFlags(imap->cachedFlags());
    } else {
        // A plain ZMessage, as elementWithContentsOfFile makes, matches neither class: its size
        // stays 0 here and it has no POP3 UID.
        if (auto *pop3 = dynamic_cast<ZPOP3Message *>(&message)) {
            pop3uid = pop3->UID().toUtf8();
            _size = clampedSize(pop3->size());
        } else if (auto *local = dynamic_cast<ZLocalMessage *>(&message)) {
            pop3uid = local->POP3UID().toUtf8();
            _size = clampedSize(local->size());
        }
        _headerSize = clampedHeaderSize(message.headerSize());
        setFlags(message.flags());
    }

    // Owns the bytes that the views in fields point to, so it must outlive the setStrings call.
    std::array<QByteArray, fieldCount> values;
    values[size_t(Field::POP3UID)] = pop3uid;
    values[size_t(Field::CorrectedCharset)] = message.correctedCharset().toUtf8();
    // Two Cc headers holding a and b are stored as "a,b"; for a header that is not joined, such as
    // Subject, a null delimiter is passed.
    for (int i = 0; i < headerFieldCount; ++i)
        values[size_t(firstHeaderField + i)] =
            headerValue(*cachedHeaders[i].name, cachedHeaders[i].joined ? QStringLiteral(",") : QString());
    std::array<QByteArrayView, fieldCount> fields;
    // Null values are skipped so that their views stay null and the field is stored as none, not
    // as an empty string.
    for (int i = 0; i < fieldCount; ++i)
        if (!values[size_t(i)].isNull())
            fields[size_t(i)] = QByteArrayView(values[size_t(i)].constData(), values[size_t(i)].size());
    // Must come before the Date is read below, because view looks into the buffer filled here.
    setStrings(fields);

    double seconds = 0;
    const QByteArrayView date = view(Field::Date);
    // For an IMAP message the Date just stored is parsed here, without asking the message; other
    // messages give their own sent time. A missing or unparsable date counts as not sent.
    const bool sent = imap ? !date.isNull() && ZParseMessageDateTime(date.data(), quint64(date.size()), &seconds,
                                                                     nullptr)
                           : message.getSentTimeIntervalSince1970(&seconds, nullptr);
    _sentTimeInterval = sent ? seconds : unknownTime;

    // The arrival: the store's date, the first Received line's date, the
    // sent date, or now. An IMAP message is asked only what it holds.
    if (imap && imap->cachedInternalDate())
        _receivedTimeInterval = imap->cachedInternalDate()->timeIntervalSince1970();
    else if (!imap && message.getReceivedTimeIntervalSince1970(&seconds, nullptr))
        _receivedTimeInterval = seconds;
    else if ((!imap || imap->isHeaderLoaded(ZStrReceived))
             && message.getReceivedHeaderTimeIntervalSince1970(&seconds, nullptr))
        _receivedTimeInterval = seconds;
    else
        _receivedTimeInterval = sent ? _sentTimeInterval : now();
}

// Builds the element from the parsed bytes, then overwrites what only the file can tell: header
// size, name, modification time and size. The order matters, as takeFromMessage sets or clears
// some of these.
ZOCacheElement::Ref ZOCacheElement::elementWithContentsOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    // readAll cannot report a failure itself and may return the part read so far, so the error is
    // checked before a cut message is summarised.
    if (file.error() != QFileDevice::NoError)
        return nullptr;
    file.close();
    auto message = std::make_shared<ZMessage>(nullptr, bytes);
    auto element = std::make_shared<ZOCacheElement>();
    element->takeFromMessage(*message);
    // Measured on the bytes: a file added by hand may end its lines with LF
    // alone, which the message's count (CR LF each) would overstate, and then
    // its body could not be found.
    ZRange header;
    ZHeaders::getHeaderRange(&header, nullptr, bytes);
    // Replaces the size set by takeFromMessage. Ten header lines ended by LF alone would otherwise
    // be counted ten bytes too long.
    element->_headerSize = clampedHeaderSize(header.length);
    // Takes what follows the last slash: "cur/7.eml" gives "7.eml", and a path without a slash is
    // kept whole, since lastIndexOf returns -1 and mid starts at 0. From here on the element is of
    // the file name kind, with temporary UID -1.
    element->setFileName(QFile::encodeName(path.mid(path.lastIndexOf(u'/') + 1)));
    double time = 0;
    qint64 size = 0;
    int error = 0;
    // Failing to read the attributes does not lose the message: the failure is logged and the
    // element is returned with time and size 0.
    if (!ostrel::messageFileAttributes(path, &time, &size, &error)) {
        ZLog("%@: %@", QStringLiteral("-[ZOCacheElement initWithContentsOfFile:]"),
             QString::fromLocal8Bit(std::strerror(error)));
        time = 0;
        size = 0;
    }
    element->_lastModifiedTimeInterval = time;
    element->_size = clampedSize(size);
    return element;
}
