/*
 * Keeps two ordered lists, rules and download filters, behind one lock and runs them against
 * messages. Edits pass through storeCopy, which puts a copy in a list; they stay in memory until
 * the matching synchronize method archives the list under the lock, then writes the file and posts
 * the change with the lock released. The apply methods walk a list of their own and try each entry
 * inside runGuarded, so one that raises does not cost the others their turn.
 */
#include "Ostrel/rules/manager/ZRuleManager.h"

#include <mutex>

#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleArchives.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZArrayExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

const QString ZRuleManagerDidChangeRulesNotification = QStringLiteral("ZRuleManagerDidChangeRulesNotification");
const QString ZRuleManagerDidChangeFiltersNotification = QStringLiteral("ZRuleManagerDidChangeFiltersNotification");

Z_DEFINE_CLASS(ZRuleManager, ZObject, 0) {}

namespace {

// Guards only the slot, not the manager in it, whose lists have their own _lock.
std::mutex s_sharedMutex;
std::shared_ptr<ZRuleManager> s_shared; // guarded by s_sharedMutex

// Runs inside runGuarded's catch blocks: a ZException raised while reading the ID becomes text
// here, since one that escaped would end the run that runGuarded is there to keep going.
QString messageIDForLog(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return QStringLiteral("(no message)");
    try {
        const QString id = message->messageID();
        return id.isEmpty() ? QStringLiteral("(no Message-ID)") : id;
    } catch (const ZException &) {
        return QStringLiteral("(Message-ID unreadable)");
    }
}

// Runs one rule's or filter's step; false when it raised, which is logged.
// A user's abort ends the whole run. A message-removed exception after an
// earlier rule completed (say, it moved the message away) is expected and
// dropped without a line.
template <typename Step>
bool runGuarded(const QString &what, const QString &name, const std::shared_ptr<ZMessage> &message,
                bool messageMayBeGone, Step step)
{
    try {
        step();
        return true;
    } catch (const ZException &e) {
        if (e.name() == ZUserAbortException)
            throw;
        if (!(messageMayBeGone && e.name() == ZMessageRemovedException))
            ZLog("Could not apply %@ '%@' to message %@: %@: %@", what, name, messageIDForLog(message), e.name(),
                 e.reason());
    } catch (const std::exception &e) {
        // Errors from the standard library, such as std::bad_alloc, are logged by their what() and
        // count as a failed step too.
        ZLog("Could not apply %@ '%@' to message %@: %s", what, name, messageIDForLog(message), e.what());
    }
    return false;
}

// shared_ptr's == compares addresses, so an equal rule in another object is not found. A mutable
// rule given to addRule is not found afterwards either, because the list holds its copy.
template <typename T> qint64 indexByIdentity(const QList<std::shared_ptr<T>> &list, const std::shared_ptr<T> &item)
{
    const qsizetype index = list.indexOf(item);
    return index < 0 ? ZNotFound : index;
}

// count is the number of positions allowed, not always the list's size: with 3 entries a read
// passes 3 and refuses index 3, while an insertion passes 4 and accepts it as the end.
void checkIndex(const char *selector, qint64 index, qint64 count)
{
    if (index < 0 || index >= count)
        zb::detail::raiseBeyondBounds(selector, index, count);
}

} // namespace

std::shared_ptr<ZRuleManager> ZRuleManager::sharedRuleManager()
{
    // Held while the manager is made and reads its files, so two first callers get the same one.
    // The mutex is not recursive: nothing the constructor runs may call back here.
    std::lock_guard lock(s_sharedMutex);
    if (!s_shared)
        s_shared = std::make_shared<ZRuleManager>(ZApplicationSupportFolderPath(), ZFilterAttributes::sharedProperty());
    return s_shared;
}

// Changes the slot only: whoever already holds the earlier manager goes on using that one.
void ZRuleManager::setSharedRuleManager(const std::shared_ptr<ZRuleManager> &manager)
{
    std::lock_guard lock(s_sharedMutex);
    s_shared = manager;
}

// attributes must not be null: the settings methods use it unchecked, as does the read below. No
// lock is taken because no other thread can reach the object yet.
ZRuleManager::ZRuleManager(const QString &folder, const std::shared_ptr<ZFilterAttributes> &attributes)
    : _folder(folder), _attributes(attributes)
{
    // Narrower than isEmpty(): an empty string that is not null still goes on to readRuleFiles.
    if (folder.isNull())
        return;
    ostrel::ZRuleFiles files = ostrel::readRuleFiles(folder, _attributes->ignoresNonMatchedMessages());
    _rules = std::move(files.rules);
    _filters = std::move(files.filters);
    _loadProblems = std::move(files.problems);
}

ZRuleManager::~ZRuleManager() = default;

// The one way into either list. replace is tested first, so a negative index raises there; without
// replace a negative index appends. copy() may return the very object it was given when that is
// already a plain rule, so adding a stored rule again puts the same pointer in the list twice.
template <typename T>
void ZRuleManager::storeCopy(QList<std::shared_ptr<T>> &list, qint64 index, bool replace,
                             const std::shared_ptr<T> &item)
{
    if (!item)
        ZException::raise(NSInvalidArgumentException, "*** %@: nil argument",
                          QStringLiteral("-[ZRuleManager storeCopy]"));
    // Copied before the lock: copying runs no code of ours that locks, but
    // keeps the span short.
    const std::shared_ptr<T> copy = item->copy();
    // The index is checked and used under one hold of the lock, so the size cannot change in
    // between. If checkIndex raises, the guard lets go and the list is as it was.
    std::lock_guard lock(_lock);
    if (replace) {
        checkIndex("replaceObjectAtIndex:withObject:", index, list.size());
        // Only the pointer in the list changes; a run that took its list earlier keeps the old
        // object alive and finishes with it.
        list[index] = copy;
    } else if (index < 0) {
        list.append(copy);
    } else {
        checkIndex("insertObject:atIndex:", index, list.size() + 1);
        list.insert(index, copy);
    }
}

qint64 ZRuleManager::numberOfRules() const
{
    std::lock_guard lock(_lock);
    return _rules.size();
}

qint64 ZRuleManager::indexOfRule(const std::shared_ptr<ZRule> &rule) const
{
    std::lock_guard lock(_lock);
    return indexByIdentity(_rules, rule);
}

std::shared_ptr<ZRule> ZRuleManager::ruleAtIndex(qint64 index) const
{
    // Covers both the check and the read. An index worked out from an earlier numberOfRules() may
    // be out of date by now and then raises.
    std::lock_guard lock(_lock);
    checkIndex("objectAtIndex:", index, _rules.size());
    return _rules[index];
}

QList<std::shared_ptr<ZRule>> ZRuleManager::rules() const
{
    std::lock_guard lock(_lock);
    // A list of its own, not one sharing _rules's array: an edit decides from
    // the array's sharing count, read without ordering, whether it may write
    // in place, which does not order a job thread's last reads of a shared
    // copy before the edit's writes.
    return QList<std::shared_ptr<ZRule>>(_rules.cbegin(), _rules.cend());
}

std::shared_ptr<ZRule> ZRuleManager::ruleWithAction(const std::shared_ptr<ZAction> &action) const
{
    std::lock_guard lock(_lock);
    // contains compares pointers. This still finds an action taken from the rule passed to
    // addRule, because a copied rule shares its action objects with its source.
    for (const auto &rule : _rules)
        if (rule->actions().contains(action))
            return rule;
    return nullptr;
}

void ZRuleManager::addRule(const std::shared_ptr<ZRule> &rule)
{
    storeCopy(_rules, -1, false, rule);
}

void ZRuleManager::insertRule(const std::shared_ptr<ZRule> &rule, qint64 index)
{
    // Refused here because storeCopy would take a negative index as "append". numberOfRules locks
    // _lock itself, so this must stay outside any hold of it.
    if (index < 0)
        zb::detail::raiseBeyondBounds("insertObject:atIndex:", index, numberOfRules());
    storeCopy(_rules, index, false, rule);
}

void ZRuleManager::replaceRuleAtIndex(qint64 index, const std::shared_ptr<ZRule> &rule)
{
    storeCopy(_rules, index, true, rule);
}

void ZRuleManager::removeRule(const std::shared_ptr<ZRule> &rule)
{
    std::lock_guard lock(_lock);
    // Compares pointers: a mutable copy of a stored rule removes nothing, and an absent rule is no
    // error.
    _rules.removeAll(rule);
}

void ZRuleManager::moveRuleAtIndex(qint64 from, qint64 to)
{
    // One hold for the whole move, so no reader sees the list with the rule missing.
    std::lock_guard lock(_lock);
    zb::ZB_moveObjectAtIndex(_rules, from, to);
}

bool ZRuleManager::synchronizeRules()
{
    QByteArray data;
    {
        // Archiving under the lock gives the file one consistent state of the list; the slower
        // disk write waits until the lock is released.
        std::lock_guard lock(_lock);
        data = ostrel::archivedRules(_rules);
    }
    if (!ostrel::writeRulesArchive(data, _folder))
        return false;
    // Posted after the write and without _lock: an observer that calls rules() in response would
    // otherwise re-enter the lock and raise.
    ZNotificationCenter::defaultCenter().postNotificationName(ZRuleManagerDidChangeRulesNotification, sharedSelf());
    return true;
}

qint64 ZRuleManager::numberOfFilters() const
{
    std::lock_guard lock(_lock);
    return _filters.size();
}

qint64 ZRuleManager::numberOfActiveFilters() const
{
    std::lock_guard lock(_lock);
    return std::count_if(_filters.cbegin(), _filters.cend(), [](const auto &filter) { return filter->isActive(); });
}

qint64 ZRuleManager::indexOfFilter(const std::shared_ptr<ZFilter> &filter) const
{
    std::lock_guard lock(_lock);
    return indexByIdentity(_filters, filter);
}

std::shared_ptr<ZFilter> ZRuleManager::filterAtIndex(qint64 index) const
{
    std::lock_guard lock(_lock);
    checkIndex("objectAtIndex:", index, _filters.size());
    return _filters[index];
}

QList<std::shared_ptr<ZFilter>> ZRuleManager::filters() const
{
    std::lock_guard lock(_lock);
    // A list of its own, not one sharing _filters's array: an edit decides from
    // the array's sharing count, read without ordering, whether it may write
    // in place, which does not order a job thread's last reads of a shared
    // copy before the edit's writes.
    return QList<std::shared_ptr<ZFilter>>(_filters.cbegin(), _filters.cend());
}

void ZRuleManager::addFilter(const std::shared_ptr<ZFilter> &filter)
{
    storeCopy(_filters, -1, false, filter);
}

void ZRuleManager::insertFilter(const std::shared_ptr<ZFilter> &filter, qint64 index)
{
    if (index < 0)
        zb::detail::raiseBeyondBounds("insertObject:atIndex:", index, numberOfFilters());
    storeCopy(_filters, index, false, filter);
}

void ZRuleManager::replaceFilterAtIndex(qint64 index, const std::shared_ptr<ZFilter> &filter)
{
    storeCopy(_filters, index, true, filter);
}

void ZRuleManager::removeFilter(const std::shared_ptr<ZFilter> &filter)
{
    std::lock_guard lock(_lock);
    _filters.removeAll(filter);
}

void ZRuleManager::moveFilterAtIndex(qint64 from, qint64 to)
{
    std::lock_guard lock(_lock);
    zb::ZB_moveObjectAtIndex(_filters, from, to);
}

bool ZRuleManager::synchronizeFilters()
{
    QByteArray data;
    {
        std::lock_guard lock(_lock);
        data = ostrel::archivedFilters(_filters);
    }
    if (!ostrel::writeFiltersArchive(data, _folder))
        return false;
    ZNotificationCenter::defaultCenter().postNotificationName(ZRuleManagerDidChangeFiltersNotification, sharedSelf());
    return true;
}

bool ZRuleManager::applyRulesOfTypes(qint64 mask, const std::shared_ptr<ZMessage> &message)
{
    const QList<std::shared_ptr<ZRule>> rules = this->rules();
    bool applied = false;
    for (const auto &rule : rules) {
        // One shared bit is enough: with mask 6 a rule of types 3 is tried (3 & 6 = 2), one of
        // types 1 is not (1 & 6 = 0).
        if (!rule->isActive() || !(rule->types() & mask))
            continue;
        bool matched = false;
        // Taken before the step: a removed message goes unlogged only when an earlier rule
        // finished its actions, not when this rule is the first to act.
        const bool earlierApplied = applied;
        runGuarded(QStringLiteral("rule"), rule->name(), message, earlierApplied, [&] {
            matched = rule->matchesMessage(message);
            if (matched) {
                rule->performActionsWithMessage(message);
                // Reached only when every action returned. If one raises, matched is already true
                // but applied keeps its earlier value.
                applied = true;
            }
        });
        // Tested outside the step, so a stopping rule ends the run even when its actions raised.
        // If no earlier rule was applied, the result is then false although a rule matched.
        if (matched && rule->stopsWhenMatched())
            return applied;
    }
    return applied;
}

bool ZRuleManager::applyRule(const std::shared_ptr<ZRule> &rule, const std::shared_ptr<ZMessage> &message)
{
    if (!rule || !rule->isActive())
        return false;
    bool applied = false;
    // No rule ran before this one, so a removed message is logged like any other failure. The
    // result is also false when an early action worked and a later one raised.
    runGuarded(QStringLiteral("rule"), rule->name(), message, false, [&] {
        if (rule->matchesMessage(message)) {
            rule->performActionsWithMessage(message);
            applied = true;
        }
    });
    return applied;
}

bool ZRuleManager::applyFiltersToMessage(const std::shared_ptr<ZMessage> &message, bool *download, bool *remove)
{
    const QList<std::shared_ptr<ZFilter>> filters = this->filters();
    for (const auto &filter : filters) {
        const auto action = filter->action();
        // A filter without a filter action cannot decide anything, so it is passed over before its
        // criteria are tried.
        if (!filter->isActive() || !action)
            continue;
        bool matched = false;
        // A filter that raises leaves matched false and counts as not matching; the next one is
        // tried.
        runGuarded(QStringLiteral("filter"), filter->name(), message, false,
                   [&] { matched = filter->matchesMessage(message); });
        if (!matched)
            continue;
        // Both outputs come from the same action: type 1 gives download true and remove false,
        // type 2 the reverse, type 3 both true.
        if (download)
            *download = action->isTypeDownload();
        if (remove)
            *remove = action->isTypeDelete();
        return true;
    }
    // What happens to an undecided message is left to the caller; ignoresNonMatchedMessages is not
    // consulted here.
    return false;
}

// The settings live in _attributes, whose pointer never changes, so they are reached without
// _lock. synchronizeFilters archives the filter list alone, not these.
bool ZRuleManager::ignoresNonMatchedMessages() const
{
    return _attributes->ignoresNonMatchedMessages();
}

void ZRuleManager::setIgnoresNonMatchedMessages(bool ignores)
{
    _attributes->setIgnoresNonMatchedMessages(ignores);
}

bool ZRuleManager::logsDeletedMessages() const
{
    return _attributes->logsDeletedMessages();
}

void ZRuleManager::setLogsDeletedMessages(bool logs)
{
    _attributes->setLogsDeletedMessages(logs);
}

bool ZRuleManager::logsNonReceivedMessages() const
{
    return _attributes->logsNonReceivedMessages();
}

void ZRuleManager::setLogsNonReceivedMessages(bool logs)
{
    _attributes->setLogsNonReceivedMessages(logs);
}
