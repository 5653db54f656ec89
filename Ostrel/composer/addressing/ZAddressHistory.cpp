/*
 * Keeps the addresses mail was sent to as a sorted list with one entry per address, stores it in
 * an archive file and announces its changes. Transport notifications reach it through record,
 * which adds addresses. Once loaded, the list changes only under m_lock and with a new m_version;
 * then, with the lock released, persist writes it and post announces the change. Completion reads
 * an index cached under the version it was made from. A second lock, m_writeMutex, lets one thread
 * write at a time and gathers the changes made meanwhile.
 */
#include "Ostrel/composer/addressing/ZAddressHistory.h"

#include "Ostrel/composer/addressing/ZAddressCandidate.h"
#include "Ostrel/composer/addressing/ZAddressHistoryElement.h"
#include "Ostrel/composer/addressing/ZAddressHistoryIndex.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZArchiveFileRecovery.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotification.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZMessage/store/ZTransport.h"

#include <algorithm>

const QString ZAddressHistoryDidChangeNotification = QStringLiteral("ZAddressHistoryDidChangeNotification");
const QString ZAddressHistoryAddedElements = QStringLiteral("ZAddressHistoryAddedElements");
const QString ZAddressHistoryRemovedElements = QStringLiteral("ZAddressHistoryRemovedElements");
const QString ZAddressHistoryArchiveName = QStringLiteral("AddressHistoryArchive");

// Complete in this file alone, so code elsewhere cannot make one and must go through
// historyWithFolder instead of the constructor.
struct ZAddressHistory::Token {};

Z_DEFINE_CLASS(ZAddressHistory, ZObject, 0)
{
    cls.addInstanceMethod(zsel("transportDidDeliverMessage:"), 1, false,
                          [](ZObject *self, const QVariantList &args) {
                              static_cast<ZAddressHistory *>(self)->transportDidDeliverMessage(
                                  args.value(0).value<ZNotification>());
                              return QVariant();
                          });
    cls.addInstanceMethod(zsel("transportDidNotDeliverMessage:"), 1, false,
                          [](ZObject *self, const QVariantList &args) {
                              static_cast<ZAddressHistory *>(self)->transportDidNotDeliverMessage(
                                  args.value(0).value<ZNotification>());
                              return QVariant();
                          });
}

namespace {

// Run by readArchiveWithRecovery on the root it read: no root counts as an empty history, while
// one wrong item condemns the whole list. load relies on this when it uses each element without a
// null test.
QVariant checkedElements(const QVariant &root)
{
    if (!root.isValid()) return QVariantList();
    if (root.metaType().id() != QMetaType::QVariantList)
        ZException::raise(NSInvalidUnarchiveOperationException, "the root is not an array of history elements");
    const QVariantList items = root.toList();
    for (const QVariant &item : items)
        if (!zObject<ZAddressHistoryElement>(item))
            ZException::raise(NSInvalidUnarchiveOperationException,
                              "the array holds something else than a history element");
    return items;
}

QVariantList historyVariantList(const ZAddressHistory::Elements &elements)
{
    QVariantList list;
    list.reserve(elements.size());
    for (const auto &element : elements)
        list << zVariant(element);
    return list;
}

} // namespace

std::shared_ptr<ZAddressHistory> ZAddressHistory::sharedAddressHistory()
{
    static const std::shared_ptr<ZAddressHistory> shared =
        historyWithFolder(ZApplicationSupportFolderPath(), ZComposeProperty::sharedProperty());
    return shared;
}

std::shared_ptr<ZAddressHistory> ZAddressHistory::historyWithFolder(const QString &folder,
                                                                   const std::shared_ptr<ZComposeProperty> &settings,
                                                                   Clock clock)
{
    auto history = std::make_shared<ZAddressHistory>(Token{}, folder, settings, std::move(clock));
    // Registered once the object is shared, so the callback can never see a
    // half-made history; the destructor removes it. Without settings there
    // is nothing to follow (a null object would match every holder).
    ZAddressHistory *raw = history.get();
    if (settings)
        ZNotificationCenter::defaultCenter().addObserver(raw, ZPropertyDidChangeNotification, settings.get(),
                                                         [raw](const ZNotification &) { raw->composePropertyDidChange(); });
    return history;
}

// An empty folder leaves m_path empty, which turns load and persist off: the history then lives in
// memory only. Passing a clock lets the caller set the time recorded for each use.
ZAddressHistory::ZAddressHistory(const Token &, const QString &folder,
                                 const std::shared_ptr<ZComposeProperty> &settings, Clock clock)
    : m_path(folder.isEmpty() ? QString() : folder + QLatin1Char('/') + ZAddressHistoryArchiveName),
      m_settings(settings), m_clock(clock ? std::move(clock) : Clock([] { return ZDate::now(); }))
{
    load();
}

ZAddressHistory::~ZAddressHistory()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

void ZAddressHistory::observeTransport(const std::shared_ptr<ZTransport> &transport,
                                       std::shared_ptr<ZAddressHistory> history)
{
    if (!transport) return;
    if (!history) history = sharedAddressHistory();
    transport->addTransportObserver(history);
}

// Runs from the constructor, before another thread can see the object, hence without m_lock. Of
// two equal stored entries the first is kept. The length is not cut here; the next addition or
// settings change does that.
void ZAddressHistory::load()
{
    if (m_path.isEmpty()) return;
    const ostrel::ZRecoveredArchive read =
        ostrel::readArchiveWithRecovery(m_path, QStringLiteral("address history"), checkedElements);
    m_loadProblem = read.problem;
    // Kept as stored, but one entry per address and in order, whatever the
    // file held.
    for (const QVariant &item : read.root.toList()) {
        auto element = zObject<ZAddressHistoryElement>(item);
        const bool known = std::any_of(m_elements.cbegin(), m_elements.cend(),
                                       [&](const auto &e) { return e->isEqual(*element); });
        if (!known) m_elements << element;
    }
    std::stable_sort(m_elements.begin(), m_elements.end(),
                     [](const auto &a, const auto &b) { return a->compare(*b) < 0; });
    ++m_version;
}

// Takes from the end, so the list must already be sorted, and the caller holds m_lock. With 130
// entries and a maximum of 128 the 130th goes first, then the 129th, and prepending gives them
// back in list order.
ZAddressHistory::Elements ZAddressHistory::truncate()
{
    Elements cut;
    const quint64 maximum = m_settings ? m_settings->maxNumberOfAddressHistory() : 128;
    while (quint64(m_elements.size()) > maximum)
        cut.prepend(m_elements.takeLast());
    return cut;
}

void ZAddressHistory::addElementsWithAddresses(const ZInetAddressList &addresses)
{
    if (addresses.isEmpty()) return;
    // Read once, so all addresses of one call get the same time of use.
    const ZDate now = m_clock();
    Elements added;
    Elements removed;
    {
        std::lock_guard lock(m_lock);
        for (const auto &address : addresses) {
            if (!address) continue;
            const auto found = std::find_if(m_elements.begin(), m_elements.end(), [&](const auto &e) {
                return e->address() && e->address()->isEqual(*address);
            });
            if (found == m_elements.end()) {
                auto element = std::make_shared<ZAddressHistoryElement>(address, now);
                m_elements << element;
                added << element;
            } else {
                // The entry is replaced rather than changed, and so reported as both removed and
                // added; the old one must be noted before it is overwritten.
                removed << *found;
                *found = (*found)->elementUsedAgain(address, now);
                added << *found;
            }
        }
        // The list held nothing but null addresses: no new version, no write, no notification.
        if (added.isEmpty()) return;
        ++m_version;
        std::stable_sort(m_elements.begin(), m_elements.end(),
                         [](const auto &a, const auto &b) { return a->compare(*b) < 0; });
        // Only after the sort are the entries at the end the ones to lose.
        const Elements cut = truncate();
        removed << cut;
        // An address cut right away was never really added.
        added.removeIf([&](const auto &e) { return cut.contains(e); });
    }
    persist(Scrub::No);
    post(added, removed);
}

// Shared by the three removal methods. matches runs under m_lock in the middle of the removal, so
// it must not call back into the history. The write scrubs the backup too, which would otherwise
// still hold the removed addresses.
void ZAddressHistory::removeMatching(const std::function<bool(const ZAddressHistoryElement &)> &matches)
{
    Elements removed;
    {
        std::lock_guard lock(m_lock);
        m_elements.removeIf([&](const auto &element) {
            if (!matches(*element)) return false;
            removed << element;
            return true;
        });
        if (!removed.isEmpty()) ++m_version;
    }
    if (removed.isEmpty()) return;
    persist(Scrub::Yes);
    post({}, removed);
}

void ZAddressHistory::removeElementsWithAddresses(const ZInetAddressList &addresses)
{
    removeMatching([&](const ZAddressHistoryElement &element) {
        return element.address() && std::any_of(addresses.cbegin(), addresses.cend(), [&](const auto &a) {
                   return a && element.address()->isEqual(*a);
               });
    });
}

void ZAddressHistory::removeIdenticalElements(const Elements &elements)
{
    removeMatching([&](const ZAddressHistoryElement &element) {
        // Compares objects, not addresses: an entry that addElementsWithAddresses has replaced
        // since the caller got its list stays.
        return std::any_of(elements.cbegin(), elements.cend(), [&](const auto &e) { return e.get() == &element; });
    });
}

void ZAddressHistory::removeAllElements()
{
    // Going through removeMatching means that clearing an empty history writes and announces
    // nothing.
    removeMatching([](const ZAddressHistoryElement &) { return true; });
}

std::shared_ptr<ZAddressHistoryElement>
ZAddressHistory::elementWithAddress(const std::shared_ptr<ZInetAddress> &address) const
{
    if (!address) return nullptr;
    std::lock_guard lock(m_lock);
    for (const auto &element : m_elements)
        if (element->address() && element->address()->isEqual(*address)) return element;
    return nullptr;
}

ZAddressHistory::Elements ZAddressHistory::elements() const
{
    std::lock_guard lock(m_lock);
    // A copy, so callers can walk it while the list changes; the element objects are shared.
    return m_elements;
}

ZAddressHistory::Candidates ZAddressHistory::addressCandidatesForString(const QString &string, qint32 type) const
{
    if (type != 0) {
        ZLog("ZAddressType of those other than ZRFC822AddressType is not implemented yet.");
        return {};
    }
    return completionIndex()->candidatesForString(string);
}

std::shared_ptr<const ZAddressHistoryIndex> ZAddressHistory::completionIndex() const
{
    Elements elements;
    std::shared_ptr<const ZAddressHistoryIndex> previous;
    quint64 version = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_completionIndex && m_completionIndexVersion == m_version)
            return m_completionIndex;
        elements = m_elements;
        previous = m_completionIndex;
        version = m_version;
    }
    // Made outside the lock, so a send recording meanwhile never waits for
    // it; the entries of elements the last index held are taken over.
    auto index = ZAddressHistoryIndex::indexWithElements(elements, previous.get());
    std::lock_guard lock(m_lock);
    // Kept only if the list did not change meanwhile. If version 7 was copied and a send has made
    // it 8, this caller still gets the index of 7, nothing is stored, and the next call makes a
    // new one.
    if (m_version == version) {
        m_completionIndex = index;
        m_completionIndexVersion = version;
    }
    return index;
}

void ZAddressHistory::record(const QVariant &addresses)
{
    // The setting stops recording only; entries already held stay and still serve completion.
    if (m_settings && !m_settings->remembersAddressHistory()) return;
    ZInetAddressList list;
    for (const QVariant &value : addresses.toList())
        if (auto address = zObject<ZInetAddress>(value)) list << address;
    addElementsWithAddresses(list);
}

void ZAddressHistory::transportDidDeliverMessage(const ZNotification &notification)
{
    record(notification.userInfo().value(ZTransportValidSentAddressesKey));
}

void ZAddressHistory::transportDidNotDeliverMessage(const ZNotification &notification)
{
    const QVariantMap info = notification.userInfo();
    // A transport that stops at a refused recipient sends to nobody and
    // lists the recipients the server did accept as unsent: they are good
    // addresses the user will write to again.
    record(info.contains(ZTransportValidSentAddressesKey) ? info.value(ZTransportValidSentAddressesKey)
                                                         : info.value(ZTransportValidUnsentAddressesKey));
}

// Called whichever setting changed, but acts only when the list is longer than the maximum. The
// list is kept sorted, so truncate can cut at once.
void ZAddressHistory::composePropertyDidChange()
{
    Elements cut;
    {
        std::lock_guard lock(m_lock);
        cut = truncate();
        if (!cut.isEmpty()) ++m_version;
    }
    if (cut.isEmpty()) return;
    persist(Scrub::Yes);
    post({}, cut);
}

// Writes on the calling thread unless another is at it already, which then makes one more pass:
// two changes arriving during a write cost one further write, not two. Callers change the list and
// release m_lock first, since elements() takes that lock. A return does not mean the change is on
// disk.
void ZAddressHistory::persist(Scrub scrub)
{
    if (m_path.isEmpty()) return;
    {
        std::lock_guard lock(m_writeMutex);
        m_writePending = true;
        // Once asked for, scrubbing stays asked for until a pass takes it, even if a plain
        // addition follows.
        m_scrubBackup = m_scrubBackup || scrub == Scrub::Yes;
        if (m_writing) return; // the writing thread takes this change on its next pass
        m_writing = true;
    }
    for (;;) {
        bool scrubBackup = false;
        {
            std::lock_guard lock(m_writeMutex);
            if (!m_writePending) {
                // Cleared under the same lock as the test for pending work, so a change cannot
                // slip in between and find nobody to write it.
                m_writing = false;
                return;
            }
            // Cleared before the list is read: a change coming after the copy sets it again and
            // gets its own pass.
            m_writePending = false;
            scrubBackup = m_scrubBackup;
            m_scrubBackup = false;
        }
        // A failed write is logged but not repeated by itself; the file stays behind the list in
        // memory until a later write succeeds.
        bool written = false;
        try {
            const QByteArray data = ZArchiver::archivedDataWithRootObject(QVariant(historyVariantList(elements())));
            written = ostrel::writeArchiveFile(data, m_path,
                                               scrubBackup ? ostrel::ZArchiveBackup::SameAsNew
                                                           : ostrel::ZArchiveBackup::KeepPrevious);
            if (!written) ZLog("Could not write address histories to '%@'", m_path);
        } catch (const ZException &e) {
            ZLog("Could not write address histories to '%@': %@", m_path, e.reason());
        }
        // The next write must still clear the backup of what was removed.
        if (!written && scrubBackup) {
            std::lock_guard lock(m_writeMutex);
            m_scrubBackup = true;
        }
    }
}

// Called with no lock held, so observers may ask the history again. An empty side has its key left
// out, so receivers must expect either to be absent. The sender comes from sharedSelf(), which
// needs an object already owned by a shared pointer and so rules out a call from the constructor.
void ZAddressHistory::post(const Elements &added, const Elements &removed)
{
    if (added.isEmpty() && removed.isEmpty()) return;
    QVariantMap info;
    if (!added.isEmpty()) info.insert(ZAddressHistoryAddedElements, historyVariantList(added));
    if (!removed.isEmpty()) info.insert(ZAddressHistoryRemovedElements, historyVariantList(removed));
    ZNotificationCenter::defaultCenter().postNotificationName(ZAddressHistoryDidChangeNotification, sharedSelf(), info);
}
