#pragma once
// A message as a file wrapper: its RFC 822 bytes in a regular file named
// after the subject ("/" made ":", "Untitled" when empty) with the
// extension "eml", and the file attributes "AccountID" (the account the
// message belongs to) and "TextEncodingName" (its corrected charset), which
// live in the wrapper, not in the bytes; and the message read back from
// such a wrapper. Accounts are reached through ZMessageFileAccounts, which
// the accounts register once they exist; until then a message belongs to
// no account. Any thread, for wrappers and messages of one owner.

#include <QString>
#include <functional>
#include <memory>

class ZFileWrapper;
class ZMessage;
class ZSession;

namespace ostrel {

extern const QString ZAccountIDAttribute;        // "AccountID"
extern const QString ZTextEncodingNameAttribute; // "TextEncodingName"

// The two questions the message files ask of the accounts.
struct ZMessageFileAccounts {
    // The identifier of the account that is the session; empty for none.
    std::function<QString(const std::shared_ptr<ZSession> &)> identifierOfSession;
    // The account with the identifier; null for none.
    std::function<std::shared_ptr<ZSession>(const QString &)> sessionWithIdentifier;

    static ZMessageFileAccounts current();
    // Registered by the accounts; empty functions stand for "no account".
    static void setCurrent(const ZMessageFileAccounts &accounts);
};

// The localized "Untitled".
QString untitledFileName();
// A name from mail as a wrapper's preferred name: every "/" made ":",
// "Untitled" when empty. Not yet safe for the disk (writeIntoFolder is).
QString preferredFileNameWithName(const QString &name);

// The wrapper; null for a null message.
std::shared_ptr<ZFileWrapper> initMessageFileWithMessage(const std::shared_ptr<ZMessage> &message);
// A regular-file wrapper whose preferred name has the extension "eml", any
// case.
bool isMessageFile(const ZFileWrapper &wrapper);
// A new message of the wrapper's bytes, in the account its "AccountID"
// names (none when absent or unknown), its corrected charset from
// "TextEncodingName". Raises NSInternalInconsistencyException "Can't invoke
// -message on a file wrapper that does not wrap a message!" otherwise.
std::shared_ptr<ZMessage> message(const ZFileWrapper &wrapper);

} // namespace ostrel
