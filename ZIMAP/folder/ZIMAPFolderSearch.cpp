// Searching an open ZIMAPFolder on the server and finding messages by UID.
#include "ZIMAP/folder/ZIMAPFolder.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/text/ZStringEncoding.h"
#include "ZIMAP/folder/ZIMAPMessageTable.h"
#include "ZIMAP/folder/ZIMAPSearchKeys.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZMimeCharsetManager.h"
#include "ZMessage/search/ZSearchTerm.h"
#include "ZMessage/service/ZArgument.h"

void ZIMAPFolder::appendSearchKeys(ZArgument &argument, const ZSearchTerm &term) const
{
    // The first outgoing charset that holds every text of the term; ASCII
    // (lossy) when none does.
    ZStringEncoding encoding = NSASCIIStringEncoding;
    const ZMimeCharsetManager &charsets = ZMimeCharsetManager::sharedMimeCharsetManager();
    for (const QString &name : charsets.mimeCharsetNames()) {
        const ZStringEncoding candidate = charsets.stringEncodingForMimeCharsetName(name);
        if (candidate != ZNoStringEncoding && zimap::canBeConvertedToEncoding(term, candidate)) {
            if (candidate != NSASCIIStringEncoding) {
                argument.addAtom(QStringLiteral("CHARSET"));
                argument.addAString(name);
            }
            encoding = candidate;
            break;
        }
    }
    argument.appendArgument(zimap::searchKeyArgumentUsingEncoding(term, encoding));
}

QList<qint64> ZIMAPFolder::UIDsMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term,
                                                  const std::shared_ptr<ZSequenceSet> &UIDSet)
{
    checkOpened();
    if (UIDSet && UIDSet->isEmpty())
        return {};
    auto argument = ZArgument::argument();
    if (term)
        appendSearchKeys(*argument, *term);
    if (UIDSet) {
        argument->addAtom(QStringLiteral("UID"));
        argument->addAtom(UIDSet->descriptionWithoutReverseRanges());
    } else if (!term) {
        argument->addAtom(QStringLiteral("ALL"));
    }
    return protocol()->searchWithArgument(argument, ZIMAPNumbering::UID);
}

ZMessageList ZIMAPFolder::messagesMatchingSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    checkOpened();
    auto argument = ZArgument::argument();
    if (term) {
        try {
            appendSearchKeys(*argument, *term);
        } catch (const ZException &e) {
            if (e.name() != ZSearchException)
                throw;
            return ZFolder::messagesMatchingSearchTerm(term);
        }
    } else {
        argument->addAtom(QStringLiteral("ALL"));
    }
    ZMessageList found;
    for (qint64 number : protocol()->searchWithArgument(argument, ZIMAPNumbering::Sequence)) {
        if (auto message = _table->messageWithSequenceNumber(number))
            found << message;
        else
            ZLog("Message for message number %lld not found", number);
    }
    return found;
}

std::shared_ptr<ZIMAPMessage> ZIMAPFolder::messageWithUID(qint64 uid)
{
    checkOpened();
    if (auto message = _table->messageWithUID(uid))
        return message;
    const QList<qint64> hits = protocol()->search(QString(), "UID " + QString::number(uid), ZIMAPNumbering::Sequence);
    const auto message = hits.isEmpty() ? nullptr : _table->messageWithSequenceNumber(hits.first());
    if (!message)
        return nullptr;
    if (message->cachedUID() != -1 && message->cachedUID() != uid)
        ZException::raise(NSInternalInconsistencyException, "UID of message %lld is already set to %lld (%lld)",
                          message->sequenceNumber(), message->cachedUID(), uid);
    _table->takeUID(message, uid);
    return message;
}
