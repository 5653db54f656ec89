#pragma once
// ABAddressBook: the address book on a folder of vCard files, one card (or
// a few) per ".vcf" file, as a sync tool keeps them. Reading takes the
// current snapshot (ZABSnapshot), which never changes, so searches on job
// threads need no lock beyond the moment of taking it. The book reads the
// folder when it is made, and again, on a job thread, a moment after the
// folder changes (ABDatabaseChangedExternallyNotification follows, on the
// main thread, when a card changed). Saving and removing cards write the
// files atomically, mode 0600, swap in the new snapshot and post
// ABDatabaseChangedNotification on the writing thread.
//
// The folder comes from the settings (ZABPreferences.h) and is made (0700)
// when it is missing. Files larger than maxFileBytes are not read (logged),
// hidden files and links are passed over, and the cards' own faults are
// logged and read around (ZVCardReader, ZABSnapshot).
//
// Any thread. m_snapshotMutex guards m_snapshot only; m_updateLock is held
// by one reading of the folder or one write at a time, never while a
// notification is posted (a re-entrant use raises).

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ABGroup;
class ABPerson;
class ABRecord;
class ABSearchElement;
class ZABSnapshot;
struct ZABFileEntry;

extern const QString ABDatabaseChangedNotification;           // "ABDatabaseChangedNotification"
extern const QString ABDatabaseChangedExternallyNotification; // "ABDatabaseChangedExternallyNotification"

class ABAddressBook : public ZObject {
    Z_OBJECT(ABAddressBook)
public:
    static constexpr qint64 maxFileBytes = 32 << 20;
    // How long the folder must be quiet before it is read again.
    static constexpr int rereadDelayMs = 300;

    using People = QList<std::shared_ptr<ABPerson>>;
    using Groups = QList<std::shared_ptr<ABGroup>>;
    using Records = QList<std::shared_ptr<ABRecord>>;

    // The book on the folder the settings name at its first use; null when
    // they name none (logged once). Made once, never freed.
    static std::shared_ptr<ABAddressBook> sharedAddressBook();
    // A book on the folder, read now, watched when the process has an event
    // loop.
    static std::shared_ptr<ABAddressBook> addressBookWithFolder(const QString &folder);

    struct Token; // lets only the factories construct
    ABAddressBook(const Token &, const QString &folder);
    ~ABAddressBook() override;

    QString folderPath() const { return m_folder; }
    std::shared_ptr<const ZABSnapshot> snapshot() const;

    People people() const;
    Groups groups() const;
    std::shared_ptr<ABRecord> recordForUniqueId(const QString &uniqueId) const;
    // The card the settings name as the user's own; null when none.
    std::shared_ptr<ABPerson> me() const;
    Records recordsMatchingSearchElement(const std::shared_ptr<ABSearchElement> &element) const;
    People membersOf(const ABGroup &group) const;
    Groups subgroupsOf(const ABGroup &group) const;
    Groups parentGroupsOf(const ABRecord &record) const;

    // Writes the record's card into the folder: over the card with its
    // identifier, else into a new file named by it ("<UID>.vcf", or a hash
    // of it when the UID cannot be a file name). Refuses a card read in part
    // and a file that holds another card read in part: writing would lose
    // what was left out. False with the reason in *error (when given).
    bool saveRecord(const std::shared_ptr<ABRecord> &record, QString *error = nullptr);
    bool removeRecord(const std::shared_ptr<ABRecord> &record, QString *error = nullptr);

    // Reads again what changed in the folder; true when something did, and
    // then the change is announced. Called by the folder watcher's job.
    bool rereadFolder();

    // Names and searches for the program (ABAddressBookInetAddresses.cpp).
    qint64 ZAB_defaultNameOrdering() const;
    qint64 ZAB_defaultNameSorting() const;
    // Mailboxes of the cards whose full name, nickname or (for companies)
    // organization matches; nothing when no card does. Comparisons 0, 1, 6,
    // 9, 10 (others raise NSInvalidArgumentException).
    std::optional<ZInetAddressList> personInetAddressesForDisplayName(const QString &name,
                                                                      qint64 comparison) const;
    // Mailboxes of the e-mail values that match; nothing for a null text.
    std::optional<ZInetAddressList> personInetAddressesForAddrSpec(const QString &addrSpec, const QString &label,
                                                                   qint64 comparison) const;
    // Group addresses of the groups whose name matches.
    std::optional<ZInetAddressList> groupInetAddressesForDisplayName(const QString &name,
                                                                     qint64 comparison) const;
    // The people with the mailbox's address (in the group when given, also
    // through its subgroups), or the groups whose group address equals the
    // group address. A null address raises NSInvalidArgumentException.
    Records recordsMatchingAddress(const std::shared_ptr<ZInetAddress> &address,
                                   const std::shared_ptr<ABGroup> &group) const;
    // One of them, the one whose display name is the address's when several.
    std::shared_ptr<ABRecord> recordMatchingAddress(const std::shared_ptr<ZInetAddress> &address,
                                                    const std::shared_ptr<ABGroup> &group) const;

private:
    struct WatcherHandle;

    void startWatching();
    // The folder's entries, reusing the current ones that did not change.
    QList<ZABFileEntry> readFolder(const std::shared_ptr<const ZABSnapshot> &current, QSet<QString> &fresh);
    ZABFileEntry readFile(const QString &name);
    std::shared_ptr<const ZABSnapshot> buildSnapshot(QList<ZABFileEntry> files, const QSet<QString> &fresh);
    void replaceSnapshot(const std::shared_ptr<const ZABSnapshot> &snapshot);
    bool writeFile(const QString &name, const QList<std::shared_ptr<ABRecord>> &records,
                   const std::shared_ptr<const ZABSnapshot> &current, QString *error);
    QString newFileName(const QString &uniqueId, const ZABSnapshot &current) const;
    void announceChange(const QString &name);

    const QString m_folder;
    mutable std::mutex m_snapshotMutex;
    std::shared_ptr<const ZABSnapshot> m_snapshot; // guarded by m_snapshotMutex
    ZLock m_updateLock{"ABAddressBook's update lock"};
    std::shared_ptr<WatcherHandle> m_watcher;
};
