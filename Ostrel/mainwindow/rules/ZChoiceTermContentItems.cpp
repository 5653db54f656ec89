/*
 * Editors for rule criteria that are picked from lists instead of typed: a predicate pop-up beside
 * a choice pop-up for flags, priority, labels and accounts, plus a criterion that matches every
 * message. A shared builder makes the two pop-ups empty, and the subclass then fills them with
 * tagged items or account objects. From there the selection holds the value: building a term reads
 * it, and showing a stored term sets it, or raises when the term is of a kind the pop-ups cannot
 * express.
 */
#include "Ostrel/mainwindow/rules/ZChoiceTermContentItems.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZLabelTerm.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZFlagsTerm.h"

namespace {

// Strips one not from a term and reports whether there was one. A second nested not would stay,
// make the caller's cast fail and end in the illegal argument exception.
std::shared_ptr<ZSearchTerm> choiceUnwrappedNot(const std::shared_ptr<ZSearchTerm> &term, bool *negated)
{
    if (const auto notTerm = std::dynamic_pointer_cast<ZNotTerm>(term)) {
        *negated = true;
        return notTerm->term();
    }
    *negated = false;
    return term;
}

// The flag items: tag, title, and the system flag or user flag it stands for.
struct ZFlagItem {
    // Must be unique in the table, since searchTerm does not stop at the first match and would
    // keep the last one.
    qint64 tag;
    const char *title;
    quint32 systemFlag;
    // Null for a system flag; this field alone decides which of the two kinds an entry is.
    const char *userFlag;
};
// One table fills the pop-up, builds the term and recognises a stored one, so an entry added here
// serves all three.
constexpr ZFlagItem flagItems[] = {
    {0, "Flagged", ZFlags::Flagged, nullptr},
    {1, "Read", ZFlags::Seen, nullptr},
    {2, "Replied", ZFlags::Answered, nullptr},
    {3, "Forwarded", 0, "Forwarded"},
    {4, "Redirected", 0, "Redirected"},
    {5, "Junk", 0, "Junk"},
};

// Priority predicates and their comparisons.
constexpr std::pair<qint64, qint64> priorityComparisons[] = {
    {0, ZComparisonTerm::Equal},
    {1, ZComparisonTerm::NotEqual},
    {2, ZComparisonTerm::Less},
    {3, ZComparisonTerm::Greater},
};

} // namespace

// Has to run first in a subclass's buildView, since the items are added to the pop-ups made here.
// The activated signal fires only on a user's pick, so filling the pop-ups or showing a stored
// term sends no change to the host.
void ZChoiceTermContentItem::buildPopUps(const char *table, const char *choiceOutlet, const char *choiceName)
{
    QWidget *view = makeView();
    _predicatePopUp = new QComboBox(view);
    _predicatePopUp->setObjectName(QStringLiteral("predicatePopUp"));
    _predicatePopUp->setAccessibleName(ZLocalizedString(table, "Comparison"));
    _choicePopUp = new QComboBox(view);
    _choicePopUp->setObjectName(QString::fromLatin1(choiceOutlet));
    _choicePopUp->setAccessibleName(ZLocalizedString(table, choiceName));
    auto *layout = static_cast<QHBoxLayout *>(view->layout());
    layout->addWidget(_predicatePopUp);
    layout->addWidget(_choicePopUp);
    layout->addStretch(1);
    connect(_predicatePopUp, &QComboBox::activated, this, [this] { didChangeValue(); });
    connect(_choicePopUp, &QComboBox::activated, this, [this] { didChangeValue(); });
}

QString ZChoiceTermContentItem::description() const
{
    return zFormat("%@ \"%@\"", _predicatePopUp->currentText(), _choicePopUp->currentText());
}

// --- Flags

QString ZFlagsTermContentItem::nibName() const
{
    return QStringLiteral("FlagsTermView");
}

void ZFlagsTermContentItem::buildView()
{
    constexpr const char *table = "FlagsTermView";
    buildPopUps(table, "flagPopUp", "Flag");
    ostrel::addTaggedItem(_predicatePopUp, table, "is set", 0);
    ostrel::addTaggedItem(_predicatePopUp, table, "is not set", 1);
    for (const ZFlagItem &item : flagItems)
        ostrel::addTaggedItem(_choicePopUp, table, item.title, item.tag);
    _predicatePopUp->setCurrentIndex(0);
    _choicePopUp->setCurrentIndex(0);
}

std::shared_ptr<ZSearchTerm> ZFlagsTermContentItem::searchTerm() const
{
    const qint64 tag = ostrel::selectedTag(_choicePopUp);
    std::shared_ptr<ZFlags> flags;
    for (const ZFlagItem &item : flagItems)
        if (item.tag == tag)
            flags = item.userFlag ? ZFlags::flagsWithUserFlag(QString::fromLatin1(item.userFlag))
                                  : ZFlags::flagsWithSystemFlags(item.systemFlag);
    if (!flags)
        ostrel::raiseIllegalTag("-[ZFlagsTermContentItem searchTerm]");
    // The sense is part of the term itself: predicate tag 0 (is set) passes true, tag 1 passes
    // false, with no not-term around it.
    return ZFlagsTerm::termWithFlags(flags, ostrel::selectedTag(_predicatePopUp) == 0);
}

void ZFlagsTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    const auto flagsTerm = std::dynamic_pointer_cast<ZFlagsTerm>(term);
    if (!flagsTerm || !flagsTerm->flags())
        ostrel::raiseIllegalArgument("-[ZFlagsTermContentItem setSearchTerm:]");
    // Exactly one of the six flags: a term on several (flagged and read)
    // has no row, and showing one of them would drop the others.
    const ZFlags &flags = *flagsTerm->flags();
    for (const ZFlagItem &item : flagItems) {
        // Junk, for example, matches only a term with no system flags and exactly one user flag,
        // named Junk. A term on Flagged plus Junk fits neither entry and reaches the exception
        // below.
        const bool holds = item.userFlag ? flags.systemFlags() == 0 && flags.numberOfUserFlags() == 1
                                               && flags.containsUserFlag(QString::fromLatin1(item.userFlag))
                                         : flags.systemFlags() == item.systemFlag && flags.numberOfUserFlags() == 0;
        if (holds) {
            zak::ZAK_selectItemWithTag(_choicePopUp, item.tag);
            zak::ZAK_selectItemWithTag(_predicatePopUp, flagsTerm->set() ? 0 : 1);
            return;
        }
    }
    ostrel::raiseIllegalArgument("-[ZFlagsTermContentItem setSearchTerm:]");
}

// --- Priority

QString ZPriorityTermContentItem::nibName() const
{
    return QStringLiteral("PriorityTermView");
}

void ZPriorityTermContentItem::buildView()
{
    constexpr const char *table = "PriorityTermView";
    buildPopUps(table, "priorityPopUp", "Priority");
    ostrel::addTaggedItem(_predicatePopUp, table, "is", 0);
    ostrel::addTaggedItem(_predicatePopUp, table, "is not", 1);
    // A higher priority is a smaller number, so tag 2 maps to Less in priorityComparisons: higher
    // than Normal (3) matches levels 1 and 2. Tag 3 maps to Greater in the same way.
    ostrel::addTaggedItem(_predicatePopUp, table, "is higher than", 2);
    ostrel::addTaggedItem(_predicatePopUp, table, "is lower than", 3);
    ostrel::addTaggedItem(_choicePopUp, table, "Highest", 1);
    ostrel::addTaggedItem(_choicePopUp, table, "High", 2);
    ostrel::addTaggedItem(_choicePopUp, table, "Normal", 3);
    ostrel::addTaggedItem(_choicePopUp, table, "Low", 4);
    ostrel::addTaggedItem(_choicePopUp, table, "Lowest", 5);
    _predicatePopUp->setCurrentIndex(0);
    zak::ZAK_selectItemWithTag(_choicePopUp, 3);
}

std::shared_ptr<ZSearchTerm> ZPriorityTermContentItem::searchTerm() const
{
    const qint64 predicate = ostrel::selectedTag(_predicatePopUp);
    for (const auto &[tag, comparison] : priorityComparisons)
        if (tag == predicate)
            return ZXPriorityTerm::termWithType(comparison, ostrel::selectedTag(_choicePopUp));
    ostrel::raiseIllegalTag("-[ZPriorityTermContentItem searchTerm]");
}

void ZPriorityTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    const auto priority = std::dynamic_pointer_cast<ZXPriorityTerm>(term);
    if (!priority)
        ostrel::raiseIllegalArgument("-[ZPriorityTermContentItem setSearchTerm:]");
    for (const auto &[tag, comparison] : priorityComparisons) {
        if (comparison == priority->type()) {
            // A level outside 1-5 is not one the pop-up can show.
            const qint64 level = priority->number().toLongLong();
            // Checked before either pop-up is touched, so a refused term leaves the row as it was.
            if (zak::ZAK_itemWithTag(_choicePopUp, level) < 0)
                ostrel::raiseIllegalArgument("-[ZPriorityTermContentItem setSearchTerm:]");
            zak::ZAK_selectItemWithTag(_predicatePopUp, tag);
            zak::ZAK_selectItemWithTag(_choicePopUp, level);
            return;
        }
    }
    // Reached when the comparison type has no predicate here; a level without an item raises the
    // other exception above.
    ostrel::raiseIllegalType("-[ZPriorityTermContentItem setSearchTerm:]");
}

void ZPriorityTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return;
    zak::ZAK_selectItemWithTag(_choicePopUp, message->xPriority());
    // The selection was set by code, which does not emit activated, so the change has to be
    // reported here.
    didChangeValue();
}

// --- Label

QString ZLabelTermContentItem::nibName() const
{
    return QStringLiteral("LabelTermView");
}

void ZLabelTermContentItem::buildView()
{
    constexpr const char *table = "LabelTermView";
    buildPopUps(table, "labelPopUp", "Label");
    ostrel::addTaggedItem(_predicatePopUp, table, "is", 0);
    ostrel::addTaggedItem(_predicatePopUp, table, "is not", 1);
    // Label numbers double as tags, with 0 for any label, so searchTerm can pass the selected tag
    // on unchanged.
    ostrel::addTaggedItem(_choicePopUp, table, "Any label", 0);
    _choicePopUp->insertSeparator(_choicePopUp->count());
    // Label 7 first, label 1 last, as the label menus list them.
    const QList<QAction *> items = ZLabelsProperty::sharedProperty()->labelMenuItemsWithAction(ZSelector(), this);
    // The menu items serve only as a source of icon, title and tag, hence the empty selector.
    // Walking the list backwards reverses its order for the pop-up.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QAction *item = *it;
        _choicePopUp->addItem(item->icon(), item->text());
        _choicePopUp->setItemData(_choicePopUp->count() - 1, ostrel::menuItemTag(item), zak::ZTagRole);
        // Icon, title and tag have been copied by now, and the loop does not read this entry
        // again.
        delete item;
    }
    _predicatePopUp->setCurrentIndex(0);
    _choicePopUp->setCurrentIndex(0);
}

std::shared_ptr<ZSearchTerm> ZLabelTermContentItem::searchTerm() const
{
    return ZLabelTerm::termWithNumber(ostrel::selectedTag(_choicePopUp), ostrel::selectedTag(_predicatePopUp) == 0);
}

void ZLabelTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    const auto label = std::dynamic_pointer_cast<ZLabelTerm>(term);
    // A label number without an item is refused along with terms of another class, before any
    // selection changes.
    if (!label || zak::ZAK_itemWithTag(_choicePopUp, label->number()) < 0)
        ostrel::raiseIllegalArgument("-[ZLabelTermContentItem setSearchTerm:]");
    zak::ZAK_selectItemWithTag(_predicatePopUp, label->set() ? 0 : 1);
    zak::ZAK_selectItemWithTag(_choicePopUp, label->number());
}

void ZLabelTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return;
    const std::shared_ptr<ZFlags> flags = message->flags();
    zak::ZAK_selectItemWithTag(_choicePopUp, ostrel::labelNumber(flags.get()));
    didChangeValue();
}

// --- Account

QString ZAccountTermContentItem::nibName() const
{
    return QStringLiteral("AccountTermView");
}

void ZAccountTermContentItem::buildView()
{
    constexpr const char *table = "AccountTermView";
    buildPopUps(table, "accountPopUp", "Account");
    ostrel::addTaggedItem(_predicatePopUp, table, "is", 0);
    ostrel::addTaggedItem(_predicatePopUp, table, "is not", 1);
    // A row of the Filter type offers POP3 accounts only. The owner has to be set before the view
    // is built for this to take effect; without one the list is not narrowed.
    const bool popOnly = _owner && _owner->type() == ZSearchTermItem::Filter;
    if (const auto manager = ZAccountManager::sharedAccountManager()) {
        for (qint64 i = 0; i < manager->numberOfAccounts(); ++i) {
            const std::shared_ptr<ZAccount> account = manager->accountAtIndex(i);
            if (account && (!popOnly || account->isPOP3Account()))
                _choicePopUp->addItem(account->name(), zVariant(account));
        }
    }
    _predicatePopUp->setCurrentIndex(0);
    // With no account to offer the index is -1, the state that invalidReason reports and for which
    // searchTerm has no account to use.
    _choicePopUp->setCurrentIndex(_choicePopUp->count() > 0 ? 0 : -1);
}

QString ZAccountTermContentItem::invalidReason() const
{
    return _choicePopUp->currentIndex() < 0 ? ZLocalizedString("AccountTermView", "Choose an account.") : QString();
}

std::shared_ptr<ZSearchTerm> ZAccountTermContentItem::searchTerm() const
{
    const auto account = zObject<ZAccount>(zak::ZAK_representedObjectOfSelectedItem(_choicePopUp));
    if (!account)
        return nullptr;
    const std::shared_ptr<ZSearchTerm> term = ZAccountTerm::termWithAccount(account);
    // Unlike the flag and label terms, the account term is given no sense when made, so "is not"
    // wraps it in a not-term, which setSearchTerm takes off again.
    return ostrel::selectedTag(_predicatePopUp) == 1 ? ZNotTerm::termWithTerm(term) : term;
}

void ZAccountTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    bool negated = false;
    const auto accountTerm = std::dynamic_pointer_cast<ZAccountTerm>(choiceUnwrappedNot(term, &negated));
    if (!accountTerm)
        ostrel::raiseIllegalArgument("-[ZAccountTermContentItem setSearchTerm:]");
    zak::ZAK_selectItemWithTag(_predicatePopUp, negated ? 1 : 0);
    const std::shared_ptr<ZAccount> account = accountTerm->account();
    // An account that is gone or not offered here, such as a non-POP3 one in a Filter row, clears
    // the choice instead of raising. The predicate still shows, and invalidReason asks for an
    // account.
    if (!account || !zak::ZAK_selectItemWithRepresentedObject(_choicePopUp, zVariant(account)))
        _choicePopUp->setCurrentIndex(-1);
}

void ZAccountTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return;
    // The message's session has to be an account that the pop-up lists; otherwise the choice is
    // cleared. The change is reported in both cases.
    const auto account = std::dynamic_pointer_cast<ZAccount>(message->session());
    if (!account || !zak::ZAK_selectItemWithRepresentedObject(_choicePopUp, zVariant(account)))
        _choicePopUp->setCurrentIndex(-1);
    didChangeValue();
}

// --- Every message

std::shared_ptr<ZSearchTerm> ZAllTermContentItem::searchTerm() const
{
    // No control is read here, as the criterion has no value to choose.
    return ZAllTerm::term();
}
