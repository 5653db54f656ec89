#pragma once
// ZAddressHistory: the record of the addresses mail was sent to, one entry
// per address (ZInetAddress equality: a mailbox by its addr-spec without
// regard to case), newest first, at most the compose setting
// "AddressHistoryMaxNumber" entries. Kept in "AddressHistoryArchive" in the
// data folder: a typedstream archive whose root is the array of
// ZAddressHistoryElement in list order.
//
// It observes transports (observeTransport): after each delivery attempt,
// successful or not, it records the recipients the server accepted when
// "RememberAddressHistory" is on: "ZValidSentAddresses" of the notice, and
// for a delivery stopped by a refused recipient the accepted ones the
// transport lists as "ZValidUnsentAddresses" (it sends nothing then, so no
// address is ever listed as sent on a failure).
//
// A file that does not read is set aside and its "~" backup tried, else the
// history starts empty (ZArchiveFileRecovery.h); loadProblem() holds the text
// for the user. Removing entries rewrites the "~" backup too, so removed
// addresses leave the disk.
//
// Any thread: additions come on send threads, removals and settings on the
// main thread. m_lock guards m_elements only and is held for the list work
// alone; the file is written after it is released, by one thread at a time
// (m_writeMutex guards the write state), later requests folded into the
// running writer's next pass, so a send never waits for another's disk
// write and never for the main thread. ZAddressHistoryDidChangeNotification
// (object: the history; user info: ZAddressHistoryAddedElements and/or
// ZAddressHistoryRemovedElements, lists of elements, each only when not
// empty) is posted on the changing thread after the lock is released.

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/core/ZDate.h"
#include "Platform/core/ZLock.h"
#include "Platform/runtime/ZObject.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ZAddressHistoryElement;
class ZAddressHistoryIndex;
class ZComposeProperty;
class ZInetAddressCandidate;
class ZNotification;
class ZTransport;

extern const QString ZAddressHistoryDidChangeNotification; // "ZAddressHistoryDidChangeNotification"
extern const QString ZAddressHistoryAddedElements;         // "ZAddressHistoryAddedElements"
extern const QString ZAddressHistoryRemovedElements;       // "ZAddressHistoryRemovedElements"
extern const QString ZAddressHistoryArchiveName;           // "AddressHistoryArchive"

class ZAddressHistory : public ZObject {
    Z_OBJECT(ZAddressHistory)
public:
    using Elements = QList<std::shared_ptr<ZAddressHistoryElement>>;
    using Candidates = QList<std::shared_ptr<ZInetAddressCandidate>>;
    using Clock = std::function<ZDate()>;

    // The program's history on the data folder with the shared compose
    // settings, made on first use (any thread), never freed; never throws.
    static std::shared_ptr<ZAddressHistory> sharedAddressHistory();
    // A history on the folder's file (none for an empty folder), read now,
    // following these settings.
    static std::shared_ptr<ZAddressHistory> historyWithFolder(const QString &folder,
                                                              const std::shared_ptr<ZComposeProperty> &settings,
                                                              Clock clock = {});
    struct Token;
    ZAddressHistory(const Token &, const QString &folder, const std::shared_ptr<ZComposeProperty> &settings,
                    Clock clock);
    ~ZAddressHistory() override;

    // Registers the history (the shared one when null) as an observer of
    // the transport's deliveries.
    static void observeTransport(const std::shared_ptr<ZTransport> &transport,
                                 std::shared_ptr<ZAddressHistory> history = nullptr);

    QString archivePath() const { return m_path; }
    QString loadProblem() const { return m_loadProblem; }

    // One use of each address, now. Only ZInetAddress values count.
    void addElementsWithAddresses(const ZInetAddressList &addresses);
    // Every element whose address equals one of them.
    void removeElementsWithAddresses(const ZInetAddressList &addresses);
    // These very elements.
    void removeIdenticalElements(const Elements &elements);
    void removeAllElements();
    // The first element with an equal address; null when none.
    std::shared_ptr<ZAddressHistoryElement> elementWithAddress(const std::shared_ptr<ZInetAddress> &address) const;
    Elements elements() const;

    // Completion candidates for the text, in the history's order (type 0,
    // Internet addresses, only; others are logged and give none).
    Candidates addressCandidatesForString(const QString &string, qint32 type) const;
    // What completion asks of the list as it is now (never null): made
    // again only after the list changed, outside the lock.
    std::shared_ptr<const ZAddressHistoryIndex> completionIndex() const;

    // Transport observer callbacks (send thread).
    void transportDidDeliverMessage(const ZNotification &notification);
    void transportDidNotDeliverMessage(const ZNotification &notification);
    // Applies a lowered maximum.
    void composePropertyDidChange();

private:
    void load();
    void record(const QVariant &addresses);
    // Lock held: the elements beyond the maximum, taken off.
    Elements truncate();
    enum class Scrub { No, Yes };
    void persist(Scrub scrub);
    void post(const Elements &added, const Elements &removed);
    void removeMatching(const std::function<bool(const ZAddressHistoryElement &)> &matches);

    const QString m_path;
    const std::shared_ptr<ZComposeProperty> m_settings;
    const Clock m_clock;
    QString m_loadProblem;
    mutable ZLock m_lock{"ZAddressHistory's lock"};
    Elements m_elements; // guarded by m_lock
    quint64 m_version = 0; // guarded by m_lock: counts the changes of m_elements
    mutable std::shared_ptr<const ZAddressHistoryIndex> m_completionIndex; // guarded by m_lock
    mutable quint64 m_completionIndexVersion = 0;                         // guarded by m_lock

    std::mutex m_writeMutex;
    bool m_writing = false;      // guarded by m_writeMutex: a thread is writing
    bool m_writePending = false; // guarded by m_writeMutex: the list changed since
    bool m_scrubBackup = false;  // guarded by m_writeMutex: a removal is pending
};
