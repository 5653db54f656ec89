/*
 * Loads the parts of a message through its folder when they are first asked for, and puts them
 * together again as bytes for writing. The public accessors first refuse an expunged message, then
 * load what is missing and let the base class answer. Loading the header also sets the flags from
 * the Status header; updateStatusHeader carries them the other way. Flags outlive a dropped
 * header, so a reload has to bring the header in line with them. After a rewrite setLocation must
 * be called, because later loads go by the offsets.
 */
#include "ZMbox/folder/ZMboxMessage.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMbox/file/ZMboxReader.h"
#include "ZMbox/file/ZMboxStatus.h"
#include "ZMbox/folder/ZMboxFolder.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/store/ZFolderNames.h"

const QString ZMboxStatusHeaderName = QStringLiteral("Status");

Z_DEFINE_CLASS(ZMboxMessage, ZMessage, 0) {}

ZMboxMessage::ZMboxMessage(const std::shared_ptr<ZMboxFolder> &folder, qint64 messageNumber,
                           const QByteArray &fromLine, quint64 headerOffset, quint64 contentOffset)
    : ZMessage(folder, messageNumber, QByteArray(), false),
      _fromLine(fromLine),
      _headerOffset(headerOffset),
      _contentOffset(contentOffset)
{
}

ZMboxMessage::ZMboxMessage(const std::shared_ptr<ZMessage> &message,
                           const std::shared_ptr<ZMboxFolder> &folder, qint64 messageNumber)
    : ZMessage(folder, messageNumber, QByteArray(), false)
{
    // Only the From line is taken over. The offsets stay 0, which marks the copy as lying in no
    // file.
    if (const auto mbox = std::dynamic_pointer_cast<ZMboxMessage>(message))
        _fromLine = mbox->fromLine();
    // The base copy writes a changed message out and reads it back, so the
    // copy holds bytes either way.
    const auto copy = ZMessage::messageWithMessage(message);
    setRawHeaders(copy->headers());
    setRawContent(copy->content());
    // Keeps the lazy loading from asking the folder for bytes at offset 0, which are not this
    // message's.
    _headersLoaded = _contentLoaded = true;
    noteLoadedParts();
    const auto flags = copy->flags();
    // Copied, so that a later flag change on one message does not show on the other.
    setOwnFlags(flags ? flags->copy() : ZFlags::flags());
}

ZMboxMessage::~ZMboxMessage() = default;

// Changes the place only; parts already loaded stay in memory until they are flushed.
void ZMboxMessage::setLocation(const ZMboxEntry &entry)
{
    _fromLine = entry.fromLine;
    _headerOffset = entry.headerOffset;
    _contentOffset = entry.contentOffset;
    _endOffset = entry.endOffset;
}

// Null once the folder is gone, so each caller has to cope with that.
std::shared_ptr<ZMboxFolder> ZMboxMessage::mboxFolder() const
{
    return std::dynamic_pointer_cast<ZMboxFolder>(folder());
}

void ZMboxMessage::checkNotRemoved() const
{
    if (isExpunged())
        throw ZException(ZMessageRemovedException, QStringLiteral("This message already removed"));
}

// Does not check for an expunged message; the public accessors do that before they come here.
void ZMboxMessage::loadHeaders()
{
    if (_headersLoaded)
        return;
    const auto folder = mboxFolder();
    const QByteArray data = folder ? folder->headerDataForMessage(*this) : QByteArray();
    const auto block = data.isNull() ? nullptr : ZHeaders::headersWithData(data, nullptr);
    setRawHeaders(block);
    // Set even when there is no header block, so the file is not asked again, and before
    // updateStatusHeader below, which calls back into this method and must return at once.
    _headersLoaded = true;
    noteLoadedParts();
    // No flags yet means a first load: "ROD" gives Seen and Deleted.
    if (!ZMessage::flags()) {
        const QByteArray status = block ? block->headerForName(ZMboxStatusHeaderName) : QByteArray();
        takeFlags(ZFlags::flagsWithSystemFlags(zmbox::systemFlagsForStatusValue(status.trimmed())));
    } else {
        // Flags changed before the header was dropped: the header read back
        // must say what the flags say, or the next write would lose them.
        const bool modified = folder && folder->modified();
        updateStatusHeader();
        // Reading back is no change, so the folder's modified mark is restored to what it was
        // before.
        if (folder)
            folder->setModified(modified);
    }
}

std::shared_ptr<ZHeaders> ZMboxMessage::headers()
{
    checkNotRemoved();
    loadHeaders();
    return ZMessage::headers();
}

QByteArray ZMboxMessage::content()
{
    checkNotRemoved();
    if (!_contentLoaded) {
        const auto folder = mboxFolder();
        setRawContent(folder ? folder->contentDataForMessage(*this) : QByteArray());
        _contentLoaded = true;
        noteLoadedParts();
    }
    return ZMessage::content();
}

std::shared_ptr<ZFlags> ZMboxMessage::flags()
{
    checkNotRemoved();
    loadHeaders();
    return ZMessage::flags();
}

void ZMboxMessage::setFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkNotRemoved();
    // The folder makes the change and tells its observers; without a folder the call does nothing.
    if (const auto folder = mboxFolder())
        folder->setFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

void ZMboxMessage::addFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkNotRemoved();
    if (const auto folder = mboxFolder())
        folder->addFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

void ZMboxMessage::removeFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkNotRemoved();
    if (const auto folder = mboxFolder())
        folder->removeFlags(flags, {std::static_pointer_cast<ZMessage>(shared_from_this())});
}

void ZMboxMessage::setHeader(const QByteArray &, const QString &, ZHeaderFolding) {}
void ZMboxMessage::addHeader(const QByteArray &, const QString &, ZHeaderFolding) {}
void ZMboxMessage::removeHeaderForName(const QString &) {}
void ZMboxMessage::addHeaderLine(const QByteArray &) {}

void ZMboxMessage::updateStatusHeader()
{
    loadHeaders();
    // The base version is used on purpose: the override would refuse an expunged message.
    const std::shared_ptr<ZFlags> flags = ZMessage::flags();
    const QByteArray value = zmbox::statusValueForFlags(flags.get());
    const auto block = ZMessage::headers();
    if (!block)
        return; // no header to keep it in (a message without empty line)
    const QByteArray old = block->headerForName(ZMboxStatusHeaderName);
    // Null is compared apart from the text, since a missing header and an empty one both trim to
    // nothing. An unchanged value must not mark the folder modified, or closing would rewrite the
    // file for nothing.
    if (old.isNull() == value.isNull() && old.trimmed() == value)
        return;
    if (value.isNull())
        block->removeHeaderForName(ZMboxStatusHeaderName);
    else
        block->setHeader(value, ZMboxStatusHeaderName);
    if (const auto folder = mboxFolder())
        folder->setModified(true);
}

QByteArray ZMboxMessage::rfc822Data()
{
    // Raises for an expunged message; the folder's write loops catch that and leave the message
    // out.
    const auto block = headers();
    if (!block) {
        // No empty line: keep its lines as the file has them.
        const auto folder = mboxFolder();
        return folder && !_fromLine.isNull() ? folder->linesDataForMessage(*this) : QByteArray();
    }
    auto stream = std::make_shared<ZDataOutputStream>();
    writeHeaderLines(*stream, QStringList());
    QByteArray data = stream->data();
    data.append(content());
    return data;
}

// A copy that is in no file yet has nothing to load back: it keeps its bytes.
void ZMboxMessage::flushHeadersCache()
{
    // A header read from a file follows its From line, so its offset cannot be 0.
    if (_headerOffset == 0)
        return;
    // The flags are left in place; loadHeaders finds them and puts them back into the Status
    // header.
    setRawHeaders(nullptr);
    _headersLoaded = false;
    noteLoadedParts();
}

void ZMboxMessage::flushContentCache()
{
    if (_headerOffset == 0)
        return;
    setRawContent(QByteArray());
    _contentLoaded = false;
    noteLoadedParts();
}

void ZMboxMessage::flushCache()
{
    flushHeadersCache();
    flushContentCache();
}
