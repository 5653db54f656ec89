/*
 * Loads the parts of a POP3 message when they are first asked for and keeps them in the base
 * class. The accessors for flags, size, headers and content first refuse an expunged message;
 * headers then tries the header alone and, if the server refuses that, fetches the whole message
 * through loadContent, which content uses as well. The folder does the server work, so without it
 * nothing more is loaded.
 */
#include "ZPOP/store/ZPOP3Message.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZPOP/store/ZPOP3Folder.h"

// The local store keeps a downloaded message's server UID and size beside it
// and asks for them by name, since it lies beside this library, not above it.
Z_DEFINE_CLASS(ZPOP3Message, ZMessage, 0)
{
    cls.addMethod("UID", &ZPOP3Message::UIDString);
    cls.addMethod("size", &ZPOP3Message::size);
}

ZPOP3Message::ZPOP3Message(const std::shared_ptr<ZPOP3Folder> &folder, qint64 messageNumber,
                           qint64 size, const QString &UID)
    : ZMessage(folder, messageNumber, QByteArray(), true), _size(size), _UID(UID)
{
    setAllowsContentLoading(true);
}

ZPOP3Message::~ZPOP3Message() = default;

std::shared_ptr<ZPOP3Folder> ZPOP3Message::pop3Folder() const
{
    return std::dynamic_pointer_cast<ZPOP3Folder>(folder());
}

void ZPOP3Message::checkNotExpunged() const
{
    if (isExpunged()) ZException::raise(ZMessageRemovedException, "This message already removed");
}

// May be the largest qint64: the folder puts that in for a negative size in LIST.
qint64 ZPOP3Message::size()
{
    checkNotExpunged();
    return _size;
}

std::shared_ptr<ZFlags> ZPOP3Message::flags()
{
    checkNotExpunged();
    return ZMessage::flags();
}

void ZPOP3Message::setFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkNotExpunged();
    ZMessage::setFlags(flags);
}

void ZPOP3Message::addFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkNotExpunged();
    ZMessage::addFlags(flags);
}

void ZPOP3Message::removeFlags(const std::shared_ptr<ZFlags> &flags)
{
    checkNotExpunged();
    ZMessage::removeFlags(flags);
}

// The folder passes a refused TOP on unconverted, which is what lets this method recognise it and
// turn to RETR. With content loading switched off that way is closed, and the refusal becomes a
// ZMessagingException.
std::shared_ptr<ZHeaders> ZPOP3Message::headers()
{
    checkNotExpunged();
    if (isHeadersLoaded()) return ZMessage::headers();
    const auto f = pop3Folder();
    if (!f) return ZMessage::headers();
    try {
        setRawHeaders(
            ZHeaders::headersWithData(f->headerDataWithMessageNumber(messageNumber()), nullptr));
        noteLoadedParts();
    } catch (const ZException &e) {
        if (!zb::isName(e, ZProtocolCommandFailedException)) throw;
        // No TOP on this server: the whole message brings the header too.
        if (!allowsContentLoading())
            zb::raise(
                ZMessagingException, &e, "%@",
                zFormat(ZLocalizedString("Service", "%@ Protocol Error: %@"), "POP", e.reason()));
        loadContent();
    }
    return ZMessage::headers();
}

// With content loading off nothing is sent, and the base class answers with what it holds.
QByteArray ZPOP3Message::content()
{
    checkNotExpunged();
    if (!isContentLoaded() && allowsContentLoading()) loadContent();
    return ZMessage::content();
}

void ZPOP3Message::loadContent()
{
    const auto f = pop3Folder();
    if (!f) return;
    setRawMessageData(f->messageDataWithMessageNumber(messageNumber()));
    noteLoadedParts();
}

// noteLoadedParts follows each change of the raw parts, here as in the loading methods above.
void ZPOP3Message::flushHeadersCache()
{
    setRawHeaders(nullptr);
    noteLoadedParts();
}

void ZPOP3Message::flushContentCache()
{
    setRawContent(QByteArray());
    flushContentHandler();
    noteLoadedParts();
}

void ZPOP3Message::flushCache()
{
    flushHeadersCache();
    flushContentCache();
}
