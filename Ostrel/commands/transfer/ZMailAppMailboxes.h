#pragma once
// ZMailAppMailboxes: finds the mailboxes of the system mail application in
// a data directory the user chose, and what one mailbox holds.
//
// A mailbox is a directory with the extension "mbox" (a bundle) holding one
// file per message with the extension "emlx" in a directory "Messages"
// somewhere inside it, or a single mbox file named "mbox". The data may lie
// in a version directory "V5", "V4", "V3" or "V2" of the data directory (the
// first that exists is searched). The mail application's IMAP account
// directories ("IMAP-...", "AosIMAP-...") are passed over, and so is every
// directory directly inside a bundle that is not a bundle itself. Symbolic
// links to directories are never followed, so a walk always ends.
//
// An object is one search, run as a job (selector "searchMailboxes", abort
// selector "abort"), so the quit aborts it and waits for it like any other
// background work. It is made on the main thread, searches on the job's
// thread, and hands its rows to the completion function on that thread
// (only when not aborted); abort may come from any thread. The static
// functions are pure walks of the file system: any thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

#include "Platform/runtime/ZObject.h"

struct ZMailboxRow {
    bool selected = false;
    // The path below the searched base, ".mbox" taken off every component
    // ("Mailboxes/Work.mbox/Sub.mbox" shows as "Mailboxes/Work/Sub").
    QString displayName;
    QString bundlePath;
    friend bool operator==(const ZMailboxRow &, const ZMailboxRow &) = default;
};

class ZMailAppMailboxes : public ZObject {
    Z_OBJECT(ZMailAppMailboxes)
public:
    using Completion = std::function<void(const QList<ZMailboxRow> &rows)>;

    // directory: the data directory, already resolved.
    ZMailAppMailboxes(const QString &directory, Completion completion);

    // The job's work: walks the base and, unless aborted, calls the
    // completion with the rows sorted by display name.
    void searchMailboxes();
    void abort() { _aborted = true; }
    bool hasAborted() const { return _aborted; }
    // Whether searchMailboxes has returned (a job aborted before it started
    // never runs it: ask the job whether it executed).
    bool hasFinished() const { return _finished; }

    // The first of "V5" ... "V2" inside the directory that is a directory,
    // else the directory itself.
    static QString searchBase(const QString &directory);
    // Every bundle below the base with its check-box state, sorted by
    // display name (the locale's order); nothing when aborted meanwhile.
    static std::optional<QList<ZMailboxRow>> findMailboxes(const QString &base, const std::atomic<bool> &aborted);
    // The path relative to the base with ".mbox" taken off every component;
    // "." and ".." components are dropped, and a path that is not below
    // the base gives its last component.
    static QString displayNameOfBundle(const QString &base, const QString &bundlePath);
    // Whether a bundle's box starts on: walking the bundle (not entering
    // nested bundles), the first regular file named "mbox" decides (on when
    // it is not empty), or the first regular file with the extension
    // "emlx" (on); off when there is neither.
    static bool initialSelectionOfBundle(const QString &bundlePath);
    // The message files of the bundle's "Messages" directories (nested
    // bundles are not entered), by the number their names begin with.
    static QStringList emlxFilesAtMboxBundlePath(const QString &bundlePath);
    // The first regular file named "mbox" in the bundle (nested bundles are
    // not entered); null when there is none.
    static QString mboxFileAtMboxBundlePath(const QString &bundlePath);

private:
    const QString _directory;
    const Completion _completion;
    std::atomic<bool> _aborted{false};
    std::atomic<bool> _finished{false};
};
