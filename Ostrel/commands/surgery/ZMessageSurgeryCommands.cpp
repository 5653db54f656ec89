/*
 * Saves attachments to disk, appends enclosed messages to a folder, and joins the fragments of
 * split messages. Each doInvoke() goes through messages(), calls loadMessages() before it reads
 * content, and skips a message that was removed meanwhile instead of failing. Extract and combine
 * hand their results to ZIMAPRoad when the destination belongs to an IMAP account and to the
 * folder itself otherwise. Combine works in two passes: it first sorts the messages into groups by
 * id and number, then checks and joins each group, so the order in which fragments were chosen
 * does not matter. The file helpers below serve the save, and the number and header helpers serve
 * the combine.
 */
#include "Ostrel/commands/surgery/ZMessageSurgeryCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <limits>

#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZError.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMessageHandler.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZAttachmentSaveCommand, ZMessageCommand, 0) {}
Z_DEFINE_CLASS(ZMessageExtractCommand, ZMessageCommand, 0) {}
Z_DEFINE_CLASS(ZMessageCombineCommand, ZMessageCommand, 0) {}

namespace {

// Two null folders are the same, and null against a folder is not.
bool surgerySameFolder(const std::shared_ptr<ZFolder> &a, const std::shared_ptr<ZFolder> &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

// Writes the bytes into the file just reserved at the path: never through a
// link put at the name meanwhile, owner read and write only.
bool surgeryWriteReserved(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    // There is no O_CREAT: the file must still exist from the reservation, and if it has vanished
    // the open fails instead of making a new one. O_NOFOLLOW makes the open fail when the last
    // path component is a link.
    const int fd = ::open(native.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The mode is set through the descriptor before any byte is written, so it applies to the
    // opened file whatever happens to the name.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    // write() may take fewer bytes than offered, so the loop resumes at done. With 10 bytes and a
    // first write of 4, the second call offers the 6 from offset 4. Empty contents skip the loop
    // and leave an empty file.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted call wrote nothing and is simply repeated; ok stays true.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    // close() stands first in the expression so that the descriptor is released even after a
    // failed write. Its own result counts too, because some file systems report a write error only
    // then.
    return ::close(fd) == 0 && ok;
}

// The attachment's own name as the mail decodes it (else the wrapper's),
// its last path component only, made safe.
QString surgeryAttachmentName(ZAttachmentHandler &handler, qint64 index, const ZFileWrapper &wrapper)
{
    QString name = handler.fileNameAtIndex(index);
    if (name.isEmpty())
        name = wrapper.preferredFilename();
    // A name such as "../../notes.txt" becomes "notes.txt", so directories named in the mail have
    // no effect on where the file goes.
    name = name.section(u'/', -1);
    return zb::ZSanitizeFileName(name);
}

// Throws a generic exception, which saveAttachmentsInMessage() does not swallow: a failed
// attachment ends the whole command.
[[noreturn]] void surgeryCouldNotSave(const QString &path)
{
    throw ZException(NSGenericException,
                     zFormat(ZLocalizedString("Command", "Could not save the attachment \"%@\"."), path));
}

// A folder attachment under "name", else the first free "name N".
QString surgeryWriteFolder(ZFileWrapper &wrapper, const QString &directory, const QString &name)
{
    for (qint64 number = 1; number <= zb::maxNumberedAttempts; ++number) {
        // The first attempt uses the plain name and numbering starts at 2: "Photos", "Photos 2",
        // "Photos 3".
        const QString candidate = number < 2 ? name : zFormat(QStringLiteral("%@ %ld"), name, number);
        wrapper.setPreferredFilename(candidate);
        QString error;
        const QString written = wrapper.writeIntoFolder(directory, &error);
        if (!written.isNull())
            return written;
        // Tells a taken name from a real failure. If something exists at the candidate, the next
        // number is tried; if nothing does, another number would not help and the loop ends. The
        // link test is needed because exists() follows links and answers false for a dangling one.
        if (!QFileInfo::exists(directory + u'/' + candidate) && !QFileInfo(directory + u'/' + candidate).isSymLink()) {
            ZLog("%@: %@", QStringLiteral("-[ZAttachmentSaveCommand _doSaveAttachmentsInMessage:]"), error);
            break;
        }
    }
    surgeryCouldNotSave(directory + u'/' + name);
}

// What "integerValue" reads: leading blanks, a sign, the digits that
// follow; 0 without digits, the largest value when they do not fit.
qint64 surgeryIntegerValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed.at(i) == u'-' || trimmed.at(i) == u'+'))
        negative = trimmed.at(i++) == u'-';
    qint64 value = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give a wrong
    // value, so the range is limited to ASCII. Reading stops at the first other character: "12abc"
    // gives 12.
    for (; i < trimmed.size() && trimmed.at(i).isDigit() && trimmed.at(i).unicode() < 128; ++i) {
        const int digit = trimmed.at(i).unicode() - '0';
        // Tests before multiplying, so the product cannot overflow. After 922337203685477580 a 7
        // still fits and gives the largest qint64, while an 8 saturates. A negative number
        // saturates at the smallest value.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Decides for each header field which side supplies it when fragments are joined: true takes it
// from the enclosed message, false from the first fragment's own headers. Both loops in
// combinePartialMessages() ask this same question, so no field name is taken from both sides.
bool surgeryKeepsEnclosed(const QByteArray &name)
{
    // A line without a name is kept from the enclosed headers and dropped from the outer ones.
    if (name.isEmpty())
        return true;
    const QByteArray lower = name.toLower();
    return lower.startsWith("content-") || lower == "subject" || lower == "message-id" || lower == "encrypted" ||
           lower == "mime-version";
}

} // namespace

// --- Save

ZAttachmentSaveCommand::ZAttachmentSaveCommand(const ZMessageList &messages, const ZFolderList &folders,
                                               const QString &directory)
    : ZMessageCommand(messages, folders), _directory(directory)
{
}

QString ZAttachmentSaveCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while saving attachments.");
}

bool ZAttachmentSaveCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *peer = dynamic_cast<const ZAttachmentSaveCommand *>(&other);
    return !peer || &other == this || peer->_directory == _directory;
}

void ZAttachmentSaveCommand::doInvoke()
{
    const ZMessageList &all = messages();
    for (qsizetype i = 0; i < all.size() && !hasAborted(); ++i) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Saving attachments (%lu/%lu)..."),
                                        quint64(i + 1), quint64(all.size()));
        saveAttachmentsInMessage(all.at(i));
    }
}

// Files written before an abort or a removal stay on disk, and the result still reports them. It
// is true as soon as one attachment was written, not when all were.
bool ZAttachmentSaveCommand::saveAttachmentsInMessage(const std::shared_ptr<ZMessage> &message)
{
    bool wrote = false;
    try {
        loadMessages(ZMessageList{message});
        const auto handler = ZAttachmentHandler::handlerWithPart(message);
        const qint64 count = handler->numberOfParts();
        for (qint64 i = 0; i < count && !hasAborted(); ++i) {
            const std::shared_ptr<ZFileWrapper> wrapper = ostrel::fileWrapper(handler->partAtIndex(i));
            // A part that yields no wrapper is passed over without an error.
            if (!wrapper)
                continue;
            const QString name = surgeryAttachmentName(*handler, i, *wrapper);
            // A folder attachment does its own numbering in surgeryWriteFolder(), which returns
            // after a successful write and throws otherwise, so wrote can be set without a test.
            if (wrapper->isDirectory()) {
                surgeryWriteFolder(*wrapper, _directory, name);
                wrote = true;
                continue;
            }
            const QString path = _directory + u'/' + name;
            const std::optional<QByteArray> contents = wrapper->regularFileContents();
            if (!contents)
                continue;
            ZError error;
            // The name is claimed first and the bytes follow. The path that comes back may carry a
            // number, so the write must use reserved and not path.
            const QString reserved = zb::pwl_createNumberedFileUsingPath(path, &error);
            if (reserved.isNull()) {
                ZLog("%@: %@", QStringLiteral("-[ZAttachmentSaveCommand _doSaveAttachmentsInMessage:]"),
                     error.localizedDescription());
                surgeryCouldNotSave(path);
            }
            if (!surgeryWriteReserved(reserved, *contents))
                surgeryCouldNotSave(reserved);
            wrote = true;
        }
    } catch (const ZException &e) {
        // A removed message ends its own save quietly, and doInvoke() goes on to the next one. The
        // exceptions from surgeryCouldNotSave() have another name and pass through.
        if (e.name() != ZMessageRemovedException)
            throw;
    }
    return wrote;
}

// --- Extract

ZMessageExtractCommand::ZMessageExtractCommand(const ZMessageList &messages, const ZFolderList &folders,
                                               const std::shared_ptr<ZFolder> &toFolder)
    : ZMessageCommand(messages, folders), _toFolder(toFolder)
{
}

QString ZMessageExtractCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while extracting messages.");
}

bool ZMessageExtractCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *peer = dynamic_cast<const ZMessageExtractCommand *>(&other);
    return !peer || &other == this || surgerySameFolder(peer->_toFolder, _toFolder);
}

void ZMessageExtractCommand::doInvoke()
{
    const auto imap = IMAPAccountOfFolder(_toFolder);
    // Stays true until one append to the IMAP folder has returned. Messages that enclose nothing,
    // or that were removed, do not use it up.
    bool create = true;
    const ZMessageList &all = messages();
    for (qsizetype i = 0; i < all.size() && !hasAborted(); ++i) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Extracting messages (%lu/%lu)..."),
                                        quint64(i + 1), quint64(all.size()));
        try {
            loadMessages(ZMessageList{all.at(i)});
            const ZMessageList enclosed = ZMessageHandler::handlerWithPart(all.at(i))->messages();
            if (enclosed.isEmpty())
                continue;
            if (imap) {
                ZIMAPRoad::appendMessages(*this, enclosed, _toFolder, create, imap);
                create = false;
            } else {
                _toFolder->appendMessages(enclosed);
            }
        } catch (const ZException &e) {
            // The removed message is skipped, and the loop continues with the next.
            if (e.name() == ZMessageRemovedException)
                continue;
            if (isFolderNotFound(e, _toFolder)) {
                // Without the destination, no later message could be stored either. The abort ends
                // the command without an error and also keeps the flush below from running.
                abort();
                break;
            }
            throw;
        }
    }
    if (!hasAborted())
        ZIMAPRoad::flushQueuedUpdateMessagesCommands();
}

// --- Combine

ZMessageCombineCommand::ZMessageCombineCommand(const ZMessageList &messages, const ZFolderList &folders,
                                               const std::shared_ptr<ZFolder> &toFolder)
    : ZMessageCommand(messages, folders), _toFolder(toFolder)
{
}

QString ZMessageCombineCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while combining partial messages.");
}

bool ZMessageCombineCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *peer = dynamic_cast<const ZMessageCombineCommand *>(&other);
    return !peer || &other == this || surgerySameFolder(peer->_toFolder, _toFolder);
}

// Messages without a content type, an id or a number are not fragments and are passed over
// silently. Finished groups are joined in the order of their ids, because QMap iterates by key,
// and are appended together in one call.
void ZMessageCombineCommand::doInvoke()
{
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Combining partial messages..."));
    QMap<QString, ZMessageList> groups;
    for (const auto &message : messages()) {
        if (hasAborted())
            break;
        try {
            const std::shared_ptr<ZContentType> type = message->contentType();
            if (!type)
                continue;
            const QString id = type->parameterForName(QStringLiteral("id"));
            const QString numberText = type->parameterForName(QStringLiteral("number"));
            if (id.isNull() || numberText.isNull())
                continue;
            const qint64 number = surgeryIntegerValue(numberText);
            // The bound must hold before the padding below, since the number comes from the mail
            // and sets the length of the list. Text without digits reads as 0 and is skipped here,
            // as is a saturated huge number.
            if (number < 1 || number > maxFragmentNumber) {
                ZLog("partial message of id '%@' with number '%@' skipped", id, numberText);
                continue;
            }
            ZMessageList &group = groups[id];
            // Pads with null up to the slot needed. If number 3 comes first, the group becomes
            // null, null, message; number 1 then fills slot 0, and slot 1 stays null until number
            // 2 turns up.
            while (group.size() < number)
                group << nullptr;
            // A second message with the same id and number replaces the earlier one.
            group[number - 1] = message;
        } catch (const ZException &e) {
            if (e.name() != ZMessageRemovedException)
                throw;
        }
    }

    ZMessageList rebuilt;
    for (const ZMessageList &group : std::as_const(groups))
        if (const auto message = combinePartialMessages(group))
            rebuilt << message;
    // With nothing rebuilt, the destination is not touched at all, so no IMAP folder is created
    // for an empty result.
    if (rebuilt.isEmpty())
        return;
    try {
        if (const auto imap = IMAPAccountOfFolder(_toFolder)) {
            ZIMAPRoad::appendMessages(*this, rebuilt, _toFolder, true, imap);
            if (!hasAborted())
                ZIMAPRoad::flushQueuedUpdateMessagesCommands();
        } else {
            _toFolder->appendMessages(rebuilt);
        }
    } catch (const ZException &e) {
        // A missing destination ends the command quietly here too; other exceptions go on to the
        // caller.
        if (!isFolderNotFound(e, _toFolder))
            throw;
    }
}

// A gap inside the group shows as a null slot, but fragments missing at the end leave no slot and
// are found by comparing the size with the stated total. With numbers 1 to 3 present and a total
// of 5, the last check reports 2 missing.
bool ZMessageCombineCommand::isValidPartialMessages(const ZMessageList &group)
{
    const qint64 n = group.size();
    if (n == 0)
        return false;
    QString id;
    std::optional<qint64> total;
    for (qint64 k = 0; k < n; ++k) {
        const std::shared_ptr<ZMessage> &fragment = group.at(k);
        if (!fragment) {
            if (id.isNull())
                ZLog("The No. %ld partial message not found", k + 1);
            else
                ZLog("The No. %ld partial message of id '%@' not found", k + 1, id);
            return false;
        }
        // Once both id and total are known, the remaining rounds just look for null slots.
        if (!id.isNull() && total)
            continue;
        const std::shared_ptr<ZContentType> type = fragment->contentType();
        if (!type)
            continue;
        if (id.isNull())
            id = type->parameterForName(QStringLiteral("id"));
        // The total is taken from the first fragment that states one, so fragments may omit it.
        // Values in later fragments are not compared with it.
        if (!total) {
            const QString text = type->parameterForName(QStringLiteral("total"));
            if (!text.isNull())
                total = surgeryIntegerValue(text);
        }
    }
    if (!total) {
        ZLog("Total number of partial messages of id '%@' not found", id);
        return false;
    }
    // More fragments than the total allows is an error in the group itself. A total without digits
    // reads as 0 and is rejected here as well.
    if (*total < n) {
        ZLog("Illegal partial messages of id '%@' found (total number: %ld, fragments: %lu)", id, *total,
             quint64(n));
        return false;
    }
    if (*total > n) {
        ZLog("%ld partial messages of id '%@' not found", *total - n, id);
        return false;
    }
    return true;
}

std::shared_ptr<ZMessage> ZMessageCombineCommand::combinePartialMessages(const ZMessageList &group)
{
    if (group.isEmpty())
        return nullptr;
    try {
        ZMessageList present;
        // The group may hold null slots, which are left out of the list to load. The group itself
        // keeps them for the check that follows.
        for (const auto &fragment : group)
            if (fragment)
                present << fragment;
        loadMessages(present);
        // From here on no slot is null and the group runs from 1 to the total, which the code
        // below relies on when it uses the fragments without testing them.
        if (!isValidPartialMessages(group))
            return nullptr;

        const std::shared_ptr<ZMessage> &first = group.first();
        // The first fragment's body begins with the headers of the original message. They are
        // parsed off, and bodyRange then marks where the text after them starts; a zero length
        // gives an empty start.
        const QByteArray firstBody = first->content();
        ZRange bodyRange;
        const auto enclosed = ZHeaders::headersWithData(firstBody, &bodyRange);
        QByteArray body = bodyRange.length > 0 ? firstBody.mid(bodyRange.location, bodyRange.length) : QByteArray();

        const auto headers = ZHeaders::headers();
        const auto enclosedLines = enclosed->allHeadersEnumerator();
        // Enclosed fields go in first, as whole lines. For example, the Subject comes from here,
        // while From and To in the enclosed part are ignored in favour of the outer ones.
        for (auto line = enclosedLines ? enclosedLines->nextHdr() : std::nullopt; line;
             line = enclosedLines->nextHdr())
            if (surgeryKeepsEnclosed(QByteArray(line->name())))
                headers->addHeaderLine(line->line());
        const std::shared_ptr<ZHeaders> outer = first->headers();
        const auto outerLines = outer ? outer->allHeadersEnumerator() : nullptr;
        // The complement of the loop above: the first fragment's own Content-Type, which describes
        // a fragment, is left out, and fields such as From or Date are carried over.
        for (auto line = outerLines ? outerLines->nextHdr() : std::nullopt; line; line = outerLines->nextHdr()) {
            const QByteArray name(line->name());
            if (!surgeryKeepsEnclosed(name))
                headers->addHeader(line->value(), QString::fromLatin1(name));
        }
        // Later fragments add their whole content in number order with nothing in between; their
        // own headers are not used.
        for (qsizetype k = 1; k < group.size(); ++k)
            body += group.at(k)->content();
        return std::make_shared<ZMessage>(nullptr, headers, body);
    } catch (const ZException &e) {
        // A fragment removed during the load or the join gives up this group alone, and the caller
        // goes on with the next.
        if (e.name() == ZMessageRemovedException)
            return nullptr;
        throw;
    }
}
