#pragma once
// ZScriptingFacade: what scripts may ask of the program, without the bus
// (ZScriptingService puts it on the session bus). Check mail and send
// queued mail go through the account actions; GetURL turns a mailto URL into
// a new message (ostrel::mailToDraft) and opens it in a visible composer:
// nothing here ever sends, the user presses Send. The files a script
// attaches are read by a job (ZScriptedDraftJob), never on the main thread.
// Elements are named by
// key, as the application's scripting keys name them: "accounts",
// "mailAccounts", "popAccounts", "localAccounts" (account identifiers, in
// the account list's order), "messageEditors", "messageViewers" (display
// names, front to back) and "signatures" (identifiers). Main thread only.

#include "Ostrel/desktop/scripting/ZScriptedAttachment.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class ZAccount;
class ZAccountActions;
class ZComposerScripting;
class ZMailAccount;
class ZMessage;
struct ZMailToDraft;

// What went wrong, as the bus reports it: an error name and its text. A
// null name is no error.
struct ZScriptingError {
    QString name;
    QString text;
    explicit operator bool() const { return !name.isNull(); }
};

struct ZScriptingSignature {
    QString identifier;
    QString name;
};

class ZScriptingFacade {
public:
    // The error names.
    static const QString noSuchAccountError;  // an account identifier names no account
    static const QString noSuchPropertyError; // an account property that is not there or read only
    static const QString invalidValueError;   // a property value of the wrong kind
    static const QString scriptError;         // GetURL: "<number>: <text>"
    static const QString noMailAccountError;  // GetURL without a mail account to write from
    static const QString noSuchMessageEditorError; // an index of no composer

    struct Pieces {
        ZAccountActions *actions = nullptr;
        std::function<std::shared_ptr<ZMailAccount>()> currentMailAccount;
        // Opens the new message in a visible composer for the account.
        std::function<void(const std::shared_ptr<ZMessage> &, const std::shared_ptr<ZMailAccount> &)> editMessage;
        // The open composer and viewer windows' names, front to back.
        std::function<QStringList()> messageEditors;
        std::function<QStringList()> messageViewers;
        std::function<QList<ZScriptingSignature>()> signatures;
        // The composers' side; none: every composer call fails.
        ZComposerScripting *composers = nullptr;
    };

    explicit ZScriptingFacade(Pieces pieces);

    // The main bundle's CFBundleShortVersionString.
    QString version() const;

    // The elements of a key; empty for a key that is none of the above.
    QStringList elements(const QString &key) const;
    // One element (its identifier or name); null for none, an index out of
    // range and an unknown key.
    QString elementAtIndex(const QString &key, qint64 index) const;
    QString elementWithName(const QString &key, const QString &name) const;
    // Any account's identifier for the four account keys (the kind is not
    // tested), a signature's for "signatures".
    QString elementWithUniqueID(const QString &key, const QString &identifier) const;

    // The accounts named (identifiers), or with none every mail account
    // included in send and receive all; accounts that are not mail
    // accounts are dropped, offline ones are checked too. An identifier of
    // no account fails before anything is posted.
    ZScriptingError checkMail(const QStringList &accountIdentifiers, bool sendQueuedMail);
    ZScriptingError sendQueuedMail(const QStringList &accountIdentifiers);

    // Opens the composer; a null url is "none given". The answer goes to
    // done (may be empty), on the main thread: at once when no file is
    // attached or the URL or the account fails, else once a job has read
    // the files. Files are attached all or none: a path that is no readable
    // regular file, or a file over ostrel::maxScriptedAttachmentBytes(),
    // answers its script error and opens nothing.
    using Reply = std::function<void(const ZScriptingError &)>;
    void getURL(const QString &url, const QStringList &attaching, const Reply &done);
    // The new message a draft describes: recipients, subject, the allowed
    // headers, and the body text and attachments (a multipart of the body,
    // a line break and the files when there are files). files holds what
    // was read of the draft's attachments, in their order. Any thread.
    static std::shared_ptr<ZMessage> messageForDraft(const ZMailToDraft &draft,
                                                     const QList<ZScriptedAttachment> &files = {});

    // Account properties: "accountName" (settable), "uniqueID", "path";
    // for mail accounts also "isActive", "shouldAutoCheck" (both settable),
    // "lastChecked" (ISO 8601 in UTC, empty before the first check),
    // "lastNew", "lastJunk". A change that modifies the account saves the
    // account list ("Accounts").
    QVariant accountProperty(const QString &identifier, const QString &key, ZScriptingError *error) const;
    ZScriptingError setAccountProperty(const QString &identifier, const QString &key, const QVariant &value);

    // Composers, by index in the "messageEditors" elements (see
    // ZComposerScripting).
    QVariant messageEditorProperty(qint64 index, const QString &key, ZScriptingError *error) const;
    ZScriptingError setMessageEditorProperty(qint64 index, const QString &key, const QVariant &value);
    ZScriptingError sendMessageEditor(qint64 index, bool sendLater);
    qint64 makeMessageEditor(const QString &accountIdentifier, ZScriptingError *error);

private:
    QList<std::shared_ptr<ZAccount>> accountsForKey(const QString &key) const;
    ZScriptingError mailAccountsNamed(const QStringList &identifiers, QList<std::shared_ptr<ZMailAccount>> *accounts) const;

    Pieces m_pieces;
    // Gone with the facade: a job's late answer then opens nothing.
    std::shared_ptr<bool> m_lifetime = std::make_shared<bool>(true);
};
