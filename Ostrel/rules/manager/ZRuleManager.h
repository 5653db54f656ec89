#pragma once
// ZRuleManager: the one keeper of the mail rules and the POP3 download
// filters. It reads both files when it is made (ZRuleArchives), hands out
// its lists, takes the edits of the rule and filter panes, writes a list
// when asked (synchronizeRules, synchronizeFilters), applies rules to the
// messages the receive, send and manual-rule commands give it, decides
// which messages a POP3 check downloads or deletes, keeps the download
// filter settings and makes the apply-rule menu items.
//
// The lists hold immutable copies of what is stored; the objects handed
// out are the stored ones and the lists handed out are new lists. Rules
// and filters are applied on a copy of the list taken under the lock, so
// no lock is held while criteria match or actions act, and a list saved
// meanwhile does not change a run under way.
//
// A rule or filter whose criteria or actions raise is logged with its name
// and the message's Message-ID, and the run goes on with the next one: one
// broken rule must not stop mail from arriving. Only ZUserAbortException
// ends a run (it reaches the caller).
//
// Any thread: _lock guards _rules and _filters; it is not recursive, and a
// re-entrant use raises. The menu items are made on the main thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "Platform/core/ZLock.h"
#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZObject.h"
#include "Platform/runtime/ZSelector.h"

class QAction;
class ZAction;
class ZFilter;
class ZFilterAttributes;
class ZMessage;
class ZRule;

extern const QString ZRuleManagerDidChangeRulesNotification;
extern const QString ZRuleManagerDidChangeFiltersNotification;

class ZRuleManager : public ZObject {
    Z_OBJECT(ZRuleManager)
public:
    // The one manager, made on first use from the files in the data folder
    // and the shared filter settings; it lives as long as the process.
    static std::shared_ptr<ZRuleManager> sharedRuleManager();
    // Replaces the shared manager (tests); null makes the next use read anew.
    static void setSharedRuleManager(const std::shared_ptr<ZRuleManager> &manager);

    // Reads both files of the folder (a null folder: nothing to read; every
    // write then fails). Damaged files do not raise: see loadProblems.
    ZRuleManager(const QString &folder, const std::shared_ptr<ZFilterAttributes> &attributes);
    ~ZRuleManager() override;

    // One text for the user per file that could not be read when the
    // manager was made (set aside; the backup or an empty list used).
    const QStringList &loadProblems() const { return _loadProblems; }

    // Rules. Indexes out of range raise NSRangeException. Nothing here
    // writes the file: synchronizeRules does.
    qint64 numberOfRules() const;
    // By identity; ZNotFound when absent.
    qint64 indexOfRule(const std::shared_ptr<ZRule> &rule) const;
    std::shared_ptr<ZRule> ruleAtIndex(qint64 index) const;
    QList<std::shared_ptr<ZRule>> rules() const;
    // The first rule whose actions hold this action object; null when none.
    std::shared_ptr<ZRule> ruleWithAction(const std::shared_ptr<ZAction> &action) const;
    // These store an immutable copy of the rule.
    void addRule(const std::shared_ptr<ZRule> &rule);
    void insertRule(const std::shared_ptr<ZRule> &rule, qint64 index);
    void replaceRuleAtIndex(qint64 index, const std::shared_ptr<ZRule> &rule);
    // Every occurrence of this stored rule.
    void removeRule(const std::shared_ptr<ZRule> &rule);
    void moveRuleAtIndex(qint64 from, qint64 to);
    // Writes "RulesArchive"; on success posts
    // ZRuleManagerDidChangeRulesNotification on the calling thread. False
    // (logged) when the write failed; the list is kept.
    bool synchronizeRules();

    // Filters, the same way.
    qint64 numberOfFilters() const;
    qint64 numberOfActiveFilters() const;
    qint64 indexOfFilter(const std::shared_ptr<ZFilter> &filter) const;
    std::shared_ptr<ZFilter> filterAtIndex(qint64 index) const;
    QList<std::shared_ptr<ZFilter>> filters() const;
    void addFilter(const std::shared_ptr<ZFilter> &filter);
    void insertFilter(const std::shared_ptr<ZFilter> &filter, qint64 index);
    void replaceFilterAtIndex(qint64 index, const std::shared_ptr<ZFilter> &filter);
    void removeFilter(const std::shared_ptr<ZFilter> &filter);
    void moveFilterAtIndex(qint64 from, qint64 to);
    bool synchronizeFilters();

    // Applies, in list order, every active rule that has a type of the
    // mask and matches; a rule that stops when matched ends the run. True
    // when the actions of at least one rule were performed.
    bool applyRulesOfTypes(qint64 mask, const std::shared_ptr<ZMessage> &message);
    // The rule alone, whatever its types: true when it is active, matched
    // and its actions were performed.
    bool applyRule(const std::shared_ptr<ZRule> &rule, const std::shared_ptr<ZMessage> &message);
    // The first active filter that matches and has an action decides: true,
    // with download and remove (either may be null) set from its action.
    // False, and the outputs untouched, when no filter decides.
    bool applyFiltersToMessage(const std::shared_ptr<ZMessage> &message, bool *download, bool *remove);

    // The download-filter settings ("FilterAttributes").
    bool ignoresNonMatchedMessages() const;
    void setIgnoresNonMatchedMessages(bool ignores);
    bool logsDeletedMessages() const;
    void setLogsDeletedMessages(bool logs);
    bool logsNonReceivedMessages() const;
    void setLogsNonReceivedMessages(bool logs);

    // One new item per active rule with the menu type, in list order,
    // sending action with the rule as the item's data. A name ending in a
    // backslash and a key text ("^" control, "~" option, "$" shift, "@"
    // command, then the key) gives the title before the backslash and,
    // when setKeyEquivalent is true, that shortcut; the name is only ever
    // data. The caller owns the items. Main thread only.
    QList<QAction *> manualRuleMenuItemsWithAction(ZSelector action, bool setKeyEquivalent) const;

private:
    template <typename T> void storeCopy(QList<std::shared_ptr<T>> &list, qint64 index, bool replace,
                                         const std::shared_ptr<T> &item);

    const QString _folder;
    const std::shared_ptr<ZFilterAttributes> _attributes;
    QStringList _loadProblems;
    QList<std::shared_ptr<ZRule>> _rules;     // guarded by _lock
    QList<std::shared_ptr<ZFilter>> _filters; // guarded by _lock
    mutable ZLock _lock{"ZRuleManager"};
};
