/*
 * Converts a mail message to an .eml file wrapper and back. The message data becomes the contents
 * and the subject the file name, while the account identifier and corrected charset travel as file
 * attributes that the way back reads again. Sessions and identifiers are matched by a process-wide
 * set of functions, which has to be installed before a conversion for the account to be carried
 * over.
 */
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"

#include "Platform/core/ZException.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/mime/ZMessage.h"

#include <QCoreApplication>
#include <mutex>

namespace ostrel {

const QString ZAccountIDAttribute = QStringLiteral("AccountID");
const QString ZTextEncodingNameAttribute = QStringLiteral("TextEncodingName");

namespace {

struct ZMessageFileAccountsSlot {
    std::mutex mutex;
    ZMessageFileAccounts accounts; // guarded by mutex
};

ZMessageFileAccountsSlot &messageFileAccountsSlot()
{
    // Allocated once and never freed, so it stays usable while other static objects are destroyed
    // at exit.
    static auto *slot = new ZMessageFileAccountsSlot;
    return *slot;
}

} // namespace

ZMessageFileAccounts ZMessageFileAccounts::current()
{
    auto &slot = messageFileAccountsSlot();
    std::lock_guard lock(slot.mutex);
    // The copy is made under the lock, but callers run its functions after the lock is released,
    // so those may call current() or setCurrent() themselves without deadlock.
    return slot.accounts;
}

void ZMessageFileAccounts::setCurrent(const ZMessageFileAccounts &accounts)
{
    auto &slot = messageFileAccountsSlot();
    std::lock_guard lock(slot.mutex);
    slot.accounts = accounts;
}

QString untitledFileName()
{
    return QCoreApplication::translate("MessageEditor", "Untitled");
}

QString preferredFileNameWithName(const QString &name)
{
    QString preferred = name;
    // A slash would separate path components: "Q1/Q2" becomes "Q1:Q2".
    preferred.replace(u'/', u':');
    return preferred.isEmpty() ? untitledFileName() : preferred;
}

std::shared_ptr<ZFileWrapper> initMessageFileWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return nullptr;
    auto wrapper = ZFileWrapper::regularFileWrapperWithContents(
        message->data(), preferredFileNameWithName(message->subject()) + QStringLiteral(".eml"));
    QVariantMap attributes;
    const ZMessageFileAccounts accounts = ZMessageFileAccounts::current();
    if (accounts.identifierOfSession) {
        const QString identifier = accounts.identifierOfSession(message->session());
        // An unknown account leaves the attribute out, which message() reads back as an empty
        // identifier.
        if (!identifier.isEmpty())
            attributes.insert(ZAccountIDAttribute, identifier);
    }
    const QString charset = message->correctedCharset();
    if (!charset.isEmpty())
        attributes.insert(ZTextEncodingNameAttribute, charset);
    wrapper->setFileAttributes(attributes);
    return wrapper;
}

// Judges by kind and name alone, not by contents: a regular file "A.EML" passes, a directory of
// that name does not.
bool isMessageFile(const ZFileWrapper &wrapper)
{
    return wrapper.isRegularFile() &&
           zb::isEqualToStringCaseInsensitive(zb::pathExtension(wrapper.preferredFilename()),
                                              QStringLiteral("eml"));
}

// Raises an exception for a wrapper that isMessageFile() rejects, so check that first.
std::shared_ptr<ZMessage> message(const ZFileWrapper &wrapper)
{
    if (!isMessageFile(wrapper))
        ZException::raise(NSInternalInconsistencyException,
                          "Can't invoke -%@ on a file wrapper that does not wrap a message!",
                          QStringLiteral("message"));
    // Stays null without an identifier or a lookup function; the message is then built without a
    // session.
    std::shared_ptr<ZSession> session;
    const QString identifier = wrapper.fileAttributes().value(ZAccountIDAttribute).toString();
    const ZMessageFileAccounts accounts = ZMessageFileAccounts::current();
    if (!identifier.isEmpty() && accounts.sessionWithIdentifier)
        session = accounts.sessionWithIdentifier(identifier);
    auto result = std::make_shared<ZMessage>(session, wrapper.regularFileContents().value_or(QByteArray("")));
    const QString charset = wrapper.fileAttributes().value(ZTextEncodingNameAttribute).toString();
    // Set only when one was stored, so that an empty name never replaces the message's own charset
    // handling.
    if (!charset.isEmpty())
        result->setCorrectedCharset(charset);
    return result;
}

} // namespace ostrel
