// Appending messages of any store, or literals the caller made, to a
// ZIMAPFolder: one MULTIAPPEND where it can, else one APPEND per message
// with the APPENDUID answers gathered into one.
#include "ZIMAP/folder/ZIMAPFolder.h"

#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/append/ZMessageLiteral.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

namespace {
// A message up to this size (or of unknown size) keeps its rendering when it
// fits; a larger one is rendered again while it is sent.
constexpr quint64 maxBufferedLiteralBytes = 8192;
} // namespace

bool ZIMAPFolder::prepareForAppend(const std::shared_ptr<ZMessage> &message, ZIMAPAppendMessage &prepared)
{
    if (!message)
        return false;
    try {
        const qint64 size = message->size();
        // The literal logs and swallows the writer's failure: keep it to
        // tell a removed message from one that cannot be read.
        auto failure = std::make_shared<std::optional<ZException>>();
        const auto literal = ZMessageLiteral::initWithMessage(
            [message, failure](ZStream &stream) {
                try {
                    message->writeToStream(std::shared_ptr<ZStream>(&stream, [](ZStream *) {}));
                } catch (const ZException &e) {
                    *failure = e;
                    throw;
                }
            },
            size <= qint64(maxBufferedLiteralBytes) ? maxBufferedLiteralBytes : 0);
        if (!literal) {
            if (*failure)
                throw **failure;
            ZException::raise(NSInternalInconsistencyException, "The message could not be written");
        }
        prepared.literal = std::shared_ptr<ZLiteral>(literal);
        const std::shared_ptr<ZFlags> flags = message->flags();
        prepared.flagList = flags ? flagListWithFlags(flags) : QString();
        prepared.date = message->receivedDate();
        if (!prepared.date)
            prepared.date = message->receivedHeaderDate();
        if (!prepared.date)
            prepared.date = message->sentDate();
    } catch (const ZException &e) {
        if (zb::isName(e, ZMessageRemovedException))
            return false;
        throw;
    }
    return true;
}

void ZIMAPFolder::appendMessages(const ZMessageList &messages)
{
    appendMessages(messages, nullptr);
}

void ZIMAPFolder::appendMessages(const ZMessageList &messages, std::shared_ptr<ZIMAPAppendUID> *appendUID)
{
    appendPrepared(
        messages.size(),
        [&](qsizetype i, ZIMAPAppendMessage &prepared) { return prepareForAppend(messages[i], prepared); }, appendUID);
}

void ZIMAPFolder::appendLiterals(const QList<std::shared_ptr<ZLiteral>> &literals,
                                 const QList<std::shared_ptr<ZFlags>> &flags, const QList<std::optional<ZDate>> &dates,
                                 std::shared_ptr<ZIMAPAppendUID> *appendUID)
{
    for (const auto &literal : literals)
        if (!literal)
            ZException::raise(NSInvalidArgumentException, "Cannot append a nil literal");
    appendPrepared(
        literals.size(),
        [&](qsizetype i, ZIMAPAppendMessage &prepared) {
            const std::shared_ptr<ZFlags> flagsOfLiteral = flags.value(i);
            prepared.flagList = flagsOfLiteral ? flagListWithFlags(flagsOfLiteral) : QString();
            prepared.date = dates.value(i);
            prepared.literal = literals[i];
            return true;
        },
        appendUID);
}

void ZIMAPFolder::appendPrepared(qsizetype count, const AppendPreparer &prepare,
                                 std::shared_ptr<ZIMAPAppendUID> *appendUID)
{
    if (appendUID)
        appendUID->reset();
    if (count == 0)
        return;
    const std::shared_ptr<ZIMAPProtocol> p = protocol();
    // The engine sends a single message as a plain APPEND.
    if (count > 1 && !p->supportsMULTIAPPEND()) {
        appendOneByOne(count, prepare, appendUID);
        return;
    }
    QList<ZIMAPAppendMessage> all;
    for (qsizetype i = 0; i < count; ++i) {
        ZIMAPAppendMessage prepared;
        if (prepare(i, prepared))
            all << std::move(prepared);
    }
    if (all.isEmpty())
        return;
    try {
        p->multiappend(_fullName, all, appendUID);
    } catch (const ZException &e) {
        raiseWhenMissing(e, *this);
        throw;
    }
}

void ZIMAPFolder::appendOneByOne(qsizetype count, const AppendPreparer &prepare,
                                 std::shared_ptr<ZIMAPAppendUID> *appendUID)
{
    const std::shared_ptr<ZIMAPProtocol> p = protocol();
    const bool gathers = appendUID && p->supportsUIDPLUS();
    ZMutableSequenceSet UIDs;
    qint64 lastValidity = -1;
    for (qsizetype i = 0; i < count; ++i) {
        ZIMAPAppendMessage prepared;
        if (!prepare(i, prepared))
            continue;
        std::shared_ptr<ZIMAPAppendUID> answer;
        try {
            p->append(_fullName, prepared, gathers ? &answer : nullptr);
        } catch (const ZException &e) {
            raiseWhenMissing(e, *this);
            throw;
        }
        if (!answer)
            continue;
        // UIDs of an earlier validity mean nothing any more.
        if (answer->UIDValidity() != lastValidity) {
            lastValidity = answer->UIDValidity();
            UIDs.removeAllNumbers();
        }
        if (!answer->UIDSet()->isEmpty())
            UIDs.appendNumber(answer->UIDSet()->firstNumber());
    }
    // Without a single answer (every message removed, or none answered)
    // there is nothing to report.
    if (gathers && lastValidity != -1)
        *appendUID = std::make_shared<ZIMAPAppendUID>(lastValidity, &UIDs);
}
