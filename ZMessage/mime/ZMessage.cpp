/*
 * Builds, copies, flags and writes whole messages on top of the part class. Two pieces of state
 * steer most of it: the modified bit, and whether the body is null while it may still be loaded.
 * Together they decide if a message is copied and written as stored or put through the writer.
 * Flag changes go through the virtual flag methods, so a subclass that overrides these is reached
 * from the convenience calls too. Replies and forwards are new messages filled from the envelope
 * accessors of the original; saveChanges() marks a message modified and then completes its
 * headers.
 */
#include "ZMessage/mime/ZMessage.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMutableFlags.h"

Z_DEFINE_CLASS(ZMessage, ZPart, 0) {}

namespace {

// A null entry or a null address never matches, so withoutAddresses() keeps the null entries of
// its list. Order and repeats within the list are kept as well.
bool containsAddress(const ZInetAddressList &list, const std::shared_ptr<ZInetAddress> &address)
{
    for (const auto &each : list)
        if (each && address && each->isEqual(*address)) return true;
    return false;
}

} // namespace

ZInetAddressList ZMessage::withoutAddresses(const ZInetAddressList &list,
                                            const ZInetAddressList &removed)
{
    ZInetAddressList result;
    for (const auto &each : list)
        if (!containsAddress(removed, each)) result.append(each);
    return result;
}

// --- Making messages.

ZMessage::ZMessage(const std::shared_ptr<ZSession> &session, const QByteArray &messageData)
    : ZPart(messageData), _flags(std::make_shared<ZMutableFlags>()), _session(session),
      _modified(messageData.isNull())
{
    noteLoadedParts();
}

ZMessage::ZMessage(const std::shared_ptr<ZSession> &session,
                   const std::shared_ptr<ZHeaders> &headers, const QByteArray &content)
    : ZPart(headers, content), _flags(std::make_shared<ZMutableFlags>()), _session(session)
{
    // The modified bit keeps its default of false here even when the content is null, unlike in
    // the constructor that takes message bytes.
    noteLoadedParts();
}

ZMessage::~ZMessage() = default;

std::shared_ptr<ZMessage> ZMessage::messageWithMessage(const std::shared_ptr<ZMessage> &source)
{
    if (!source) return std::make_shared<ZMessage>();
    const auto headers = source->headers();
    const QByteArray content = source->content();
    // A changed message, or one whose body is still on a server, has no
    // bytes to copy as they are: write it out and read it back.
    const bool rewrite =
        source->isModified() || (content.isNull() && source->allowsContentLoading());
    const auto copy = rewrite ? std::make_shared<ZMessage>(source->session(), source->data())
                              : std::make_shared<ZMessage>(source->session(), headers, content);
    // The copy gets a mutable flags object of its own: changing its flags leaves the source alone,
    // and the flag mutators, which act only on a ZMutableFlags, work on it whatever kind the
    // source had.
    const auto flags = source->flags();
    copy->_flags = flags ? std::static_pointer_cast<ZFlags>(flags->mutableCopy())
                         : std::make_shared<ZMutableFlags>();
    copy->_expunged = source->isExpunged();
    copy->_allowsContentLoading = source->allowsContentLoading();
    // The constructor taking bytes sets this bit when the bytes are null, so it is cleared for
    // both ways of copying.
    copy->_modified = false;
    copy->noteLoadedParts();
    return copy;
}

void ZMessage::noteLoadedParts()
{
    // The qualified calls ask the part itself and bypass the overrides of store messages, so the
    // bits tell what is held in memory.
    _isHeadersLoaded = ZPart::headers() != nullptr;
    _isContentLoaded = !ZPart::content().isNull();
}

// --- Flags.

std::shared_ptr<ZFlags> ZMessage::flags()
{
    return _flags;
}

void ZMessage::setFlags(const std::shared_ptr<ZFlags> &flags)
{
    // Asks the virtual flags(), not the member, so a subclass's object is the one changed. When
    // that is null or not a ZMutableFlags, the call does nothing.
    if (const auto own = std::dynamic_pointer_cast<ZMutableFlags>(this->flags()))
        own->setFlags(flags.get());
}

void ZMessage::addFlags(const std::shared_ptr<ZFlags> &flags)
{
    if (const auto own = std::dynamic_pointer_cast<ZMutableFlags>(this->flags()))
        own->addFlags(flags.get());
}

void ZMessage::removeFlags(const std::shared_ptr<ZFlags> &flags)
{
    if (const auto own = std::dynamic_pointer_cast<ZMutableFlags>(this->flags()))
        own->removeFlags(flags.get());
}

bool ZMessage::containsFlags(const std::shared_ptr<ZFlags> &flags)
{
    const auto own = this->flags();
    return own && own->containsFlags(flags.get());
}

bool ZMessage::containsSystemFlags(quint32 systemFlags)
{
    const auto own = flags();
    return own && own->containsSystemFlags(systemFlags);
}

bool ZMessage::containsUserFlag(const QString &name)
{
    const auto own = flags();
    return own && own->containsUserFlag(name);
}

void ZMessage::addSystemFlags(quint32 systemFlags)
{
    addFlags(ZFlags::flagsWithSystemFlags(systemFlags));
}

void ZMessage::removeSystemFlags(quint32 systemFlags)
{
    removeFlags(ZFlags::flagsWithSystemFlags(systemFlags));
}

void ZMessage::addUserFlag(const QString &name)
{
    addFlags(ZFlags::flagsWithUserFlag(name));
}

void ZMessage::removeUserFlag(const QString &name)
{
    removeFlags(ZFlags::flagsWithUserFlag(name));
}

// --- Replies, forwards, saving and writing.

std::shared_ptr<ZMessage> ZMessage::replyToAll(bool all)
{
    const auto reply = std::make_shared<ZMessage>(session());
    const QString original = subject();
    if (original.isNull())
        reply->setSubject(QStringLiteral("Re: "));
    else if (original.startsWith(QLatin1String("Re:"), Qt::CaseInsensitive))
        reply->setSubject(original);
    else
        reply->setSubject(QStringLiteral("Re: ") + original);

    const ZInetAddressList to = replyToAddresses();
    reply->setRecipients(to, To);
    if (all) {
        // Each address is placed once across the lists. With replies going to A, an original To of
        // A, B and a Cc of B, C, the first step adds B to Cc and the second only C.
        const ZInetAddressList otherTo = withoutAddresses(recipientsForType(To), to);
        reply->addRecipients(otherTo, Cc);
        reply->addRecipients(withoutAddresses(withoutAddresses(recipientsForType(Cc), to), otherTo),
                             Cc);
    }

    const QString id = messageID();
    if (!id.isEmpty()) {
        reply->setInReplyTo(id);
        // The chain is the original's references followed by its own ID: references a, b and ID c
        // give a, b, c. Without an ID the reply gets neither threading header.
        QStringList chain = references().value_or(QStringList());
        chain.append(id);
        reply->setReferences(chain);
    }
    return reply;
}

std::shared_ptr<ZMessage> ZMessage::forward()
{
    const auto forwarded = std::make_shared<ZMessage>(session());
    const QString original = subject();
    if (original.isNull())
        forwarded->setSubject(QStringLiteral("Fwd: "));
    else if (original.startsWith(QLatin1String("Fwd:"), Qt::CaseInsensitive))
        forwarded->setSubject(original);
    else
        forwarded->setSubject(QStringLiteral("Fwd: ") + original);
    // Only the session and the subject are carried over; recipients, body and threading headers
    // are left unset.
    return forwarded;
}

void ZMessage::saveChanges()
{
    // Set before the headers are completed, so the message already counts as modified while
    // updateHeaders() runs, and still does if that throws.
    _modified = true;
    updateHeaders();
}

void ZMessage::updateHeaders()
{
    ZPart::updateHeaders();
    setHeader(QByteArray("1.0"), ZStrMIMEVersion);
}

void ZMessage::writeToStream(const std::shared_ptr<ZStream> &stream,
                             const QStringList &ignoredHeaders)
{
    // Null and empty differ here: an empty body is a loaded one and does not by itself call for
    // the part writer.
    const QByteArray body = content();
    if (isModified() || (body.isNull() && allowsContentLoading()))
        writeWithPartWriter(stream, ignoredHeaders);
    else
        // Unchanged: as stored (or through the writer when its content was
        // replaced without saveChanges, so the change is not lost).
        ZPart::writeToStream(stream, ignoredHeaders);
}
