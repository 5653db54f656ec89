/*
 * Edits a rule criterion on an address target. Text predicates are left to the string base class,
 * while four added predicates test the address against the address book or one of its groups. The
 * tag selected in the predicate pop-up steers validation, description and the built term. Loading
 * a stored term sets the pop-ups and then matches the visible controls to them; building a term
 * reads them back, with the header to test taken from the owning row.
 */
#include "Ostrel/mainwindow/rules/ZAddressTermContentItem.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>

#include "Ostrel/composer/addressbook/ZAddressBookTerm.h"
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/composer/addressing/ZAddressCompletionDataSource.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItemDelegate.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/text/ZCompletionController.h"
#include "ZMessage/search/ZAndTerm.h"

namespace {

constexpr const char *addressTable = "AddressTermView";
// Each negative tag is its positive one plus 1, and setSearchTerm computes it that way, so the
// pairs must stay adjacent.
constexpr qint64 inAddressBook = 21;
constexpr qint64 notInAddressBook = 22;
constexpr qint64 inGroup = 23;
constexpr qint64 notInGroup = 24;

// Finds the address-book term inside a criterion. Any recipient is stored as an or-term over
// recipient terms, whose first one stands for the others because they are built with one group.
// Another or-term, or a term of another kind, gives null and is left to the string editor.
std::shared_ptr<ZAddressBookTerm> addressBookTermOf(const std::shared_ptr<ZSearchTerm> &term)
{
    if (const auto orTerm = std::dynamic_pointer_cast<ZOrTerm>(term))
        if (ostrel::isAnyRecipientABTerm(*orTerm))
            return std::dynamic_pointer_cast<ZAddressBookTerm>(orTerm->terms()->first());
    return std::dynamic_pointer_cast<ZAddressBookTerm>(term);
}

} // namespace

QString ZAddressTermContentItem::nibName() const
{
    return QStringLiteral("AddressTermView");
}

void ZAddressTermContentItem::buildView()
{
    // The base class has to build first: the predicate pop-up, the value field and the view used
    // below come from it.
    ZStringTermContentItem::buildView();
    _predicatePopUp->insertSeparator(_predicatePopUp->count());
    ostrel::addTaggedItem(_predicatePopUp, addressTable, "is in the address book", inAddressBook);
    ostrel::addTaggedItem(_predicatePopUp, addressTable, "is not in the address book", notInAddressBook);
    ostrel::addTaggedItem(_predicatePopUp, addressTable, "is in the group", inGroup);
    ostrel::addTaggedItem(_predicatePopUp, addressTable, "is not in the group", notInGroup);
    _groupPopUp = new QComboBox(_view);
    _groupPopUp->setObjectName(QStringLiteral("groupPopUp"));
    _groupPopUp->setAccessibleName(ZLocalizedString(addressTable, "Group"));
    _groupPopUp->setMinimumWidth(_valueField->minimumWidth());
    _groupPopUp->hide();
    static_cast<QHBoxLayout *>(_view->layout())->addWidget(_groupPopUp, 1);
    connect(_groupPopUp, &QComboBox::activated, this, &ZAddressTermContentItem::groupPopUpClicked);
    _valueField->installEventFilter(this);
}

void ZAddressTermContentItem::awakeFromNib()
{
    ZStringTermContentItem::awakeFromNib();
    fillGroupPopUp();
    // A null sender means no user click: the visible controls are matched to the selected
    // predicate without moving the keyboard focus.
    predicatePopUpClicked(nullptr);
}

// Reloads the groups from the plug-in. The pop-up is emptied first and stays empty when the class
// or its shared book is absent; a group predicate then has nothing to choose and invalidReason
// asks for a group.
void ZAddressTermContentItem::fillGroupPopUp()
{
    zak::ZAK_removeAllItems(_groupPopUp);
    ZClass *bookClass = ZOABAddressBookClass();
    const auto book = bookClass ? zObject(bookClass->performSelector(zsel("sharedAddressBook"))) : nullptr;
    if (!book)
        return;
    for (const QVariant &group : book->performSelector(zsel("groups")).toList()) {
        const auto object = zObject(group);
        if (!object)
            continue;
        const QString name = object->performSelector(zsel("groupName")).toString();
        // The group object travels as the item's data and is what searchTerm reads back; the name
        // is for display only.
        _groupPopUp->addItem(name.isNull() ? QStringLiteral("") : name, group);
    }
    if (_groupPopUp->count() > 0)
        _groupPopUp->setCurrentIndex(0);
}

QWidget *ZAddressTermContentItem::firstKeyView() const
{
    return isStringItemSelected() ? ZStringTermContentItem::firstKeyView() : nullptr;
}

QWidget *ZAddressTermContentItem::lastKeyView() const
{
    return firstKeyView();
}

bool ZAddressTermContentItem::isAddressBookItemSelected() const
{
    const qint64 tag = ostrel::selectedTag(_predicatePopUp);
    return tag == inAddressBook || tag == notInAddressBook;
}

bool ZAddressTermContentItem::isGroupItemSelected() const
{
    const qint64 tag = ostrel::selectedTag(_predicatePopUp);
    return tag == inGroup || tag == notInGroup;
}

bool ZAddressTermContentItem::isNegativeItemSelected() const
{
    const qint64 tag = ostrel::selectedTag(_predicatePopUp);
    return tag == notInAddressBook || tag == notInGroup || ZStringTermContentItem::isNegativeItemSelected();
}

bool ZAddressTermContentItem::hasSelectedGroup() const
{
    // An item without an object, such as the missing entry that setSearchTerm inserts, counts as
    // no group.
    return zObject(zak::ZAK_representedObjectOfSelectedItem(_groupPopUp)) != nullptr;
}

void ZAddressTermContentItem::validateEditing()
{
    if (isStringItemSelected())
        ZStringTermContentItem::validateEditing();
}

bool ZAddressTermContentItem::abortEditing()
{
    return isStringItemSelected() && ZStringTermContentItem::abortEditing();
}

QString ZAddressTermContentItem::invalidReason() const
{
    if (isAddressBookItemSelected())
        return QString();
    if (isGroupItemSelected()) {
        if (hasSelectedGroup())
            return QString();
        if (_groupPopUp->currentIndex() >= 0)
            return zFormat(ZLocalizedString(addressTable, "The group \u201C%@\u201D is no longer in the address book.").toUtf8().constData(),
                           _groupPopUp->currentText());
        return ZLocalizedString(addressTable, "Choose a group of the address book.");
    }
    return ZStringTermContentItem::invalidReason();
}

std::shared_ptr<ZSearchTerm> ZAddressTermContentItem::searchTerm() const
{
    if (isStringItemSelected())
        return ZStringTermContentItem::searchTerm();
    // Stays null for the plain address-book predicates, where it means the whole book. For the
    // group predicates null means nothing usable is chosen, and no term is built.
    std::shared_ptr<ZObject> group;
    if (isGroupItemSelected()) {
        group = zObject(zak::ZAK_representedObjectOfSelectedItem(_groupPopUp));
        if (!group)
            return nullptr;
    } else if (!isAddressBookItemSelected()) {
        return nullptr;
    }
    const qint64 tag = _owner ? _owner->targetTag() : -1;
    std::shared_ptr<ZSearchTerm> term;
    switch (tag) {
    case ZSearchTermItem::From:
        term = ZABFromTerm::termWithGroup(group);
        break;
    case ZSearchTermItem::To:
    case ZSearchTermItem::Cc:
    case ZSearchTermItem::Bcc:
        // The three recipient kinds share one term class, told apart by the target tag less one,
        // so the order and spacing of those tags matter here.
        term = ZABRecipientTerm::termWithGroup(group, tag - 1);
        break;
    case ZSearchTermItem::AnyRecipient:
        term = ostrel::anyRecipientABTermWithGroup(group);
        break;
    default:
        ostrel::raiseIllegalTag("-[ZAddressTermContentItem searchTerm]");
    }
    // Negation wraps the finished term. For any recipient that means none of the recipient terms
    // may match, since the not covers the whole or-term.
    return isNegativeItemSelected() ? ZNotTerm::termWithTerm(term) : term;
}

void ZAddressTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    std::shared_ptr<ZSearchTerm> inner = term;
    bool negated = false;
    if (const auto notTerm = std::dynamic_pointer_cast<ZNotTerm>(term)) {
        // Only the outermost not is removed for the test below; the flag carries it into the
        // choice of tag.
        inner = notTerm->term();
        negated = true;
    }
    if (const auto bookTerm = addressBookTermOf(inner)) {
        // Either an id or a name marks a group term; with both empty the term is about the whole
        // book. A negated group term selects 23 + 1 = 24, a plain address-book term 21 + 0 = 21.
        const bool hasGroup = !bookTerm->groupId().isEmpty() || !bookTerm->groupName().isEmpty();
        zak::ZAK_selectItemWithTag(_predicatePopUp, (hasGroup ? inGroup : inAddressBook) + (negated ? 1 : 0));
        if (hasGroup) {
            const auto group = bookTerm->group();
            if (!group || !zak::ZAK_selectItemWithRepresentedObject(_groupPopUp, zVariant(group))) {
                // The group is gone: its name stays in view, marked, until
                // another is chosen.
                const QString name = bookTerm->groupName();
                // Inserted without data, which is what makes hasSelectedGroup false and searchTerm
                // null for it. The group's id serves as the label when no name was stored.
                _groupPopUp->insertItem(0, zFormat(ZLocalizedString(addressTable, "%@ (missing)").toUtf8().constData(),
                                                   name.isEmpty() ? bookTerm->groupId() : name));
                _groupPopUp->setCurrentIndex(0);
            }
        }
    } else {
        // The term goes down as it came, not unwrapped, so the base class sees the negation
        // itself.
        ZStringTermContentItem::setSearchTerm(term);
    }
    predicatePopUpClicked(nullptr);
}

void ZAddressTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (isStringItemSelected())
        ZStringTermContentItem::updateValueWithMessage(message);
}

QString ZAddressTermContentItem::description() const
{
    if (isAddressBookItemSelected())
        return _predicatePopUp->currentText();
    if (isGroupItemSelected())
        return zFormat("%@ \"%@\"", _predicatePopUp->currentText(), _groupPopUp->currentText());
    return ZStringTermContentItem::description();
}

// Brings the controls in line with the selected predicate and tells the host. Layout is reported
// only when a control was shown or hidden; for the added predicates the value is also reported on
// a user's pick that leaves the layout alone, such as from 21 to 22.
void ZAddressTermContentItem::predicatePopUpClicked(QObject *sender)
{
    bool changed = false;
    if (isAddressBookItemSelected()) {
        changed = showValueField(false);
        // isHidden tells whether the pop-up itself was hidden; isVisible would also be false while
        // the window is not on screen, and the hide would be skipped.
        if (!_groupPopUp->isHidden()) {
            _groupPopUp->setMinimumWidth(_valueField->minimumWidth());
    _groupPopUp->hide();
            changed = true;
        }
        sizePredicatePopUpToFit();
    } else if (isGroupItemSelected()) {
        changed = showValueField(false);
        if (_groupPopUp->isHidden()) {
            _groupPopUp->show();
            if (_groupPopUp->currentIndex() < 0 && _groupPopUp->count() > 0)
                _groupPopUp->setCurrentIndex(0);
            changed = true;
        }
        sizePredicatePopUpToFit();
        if (sender == _predicatePopUp)
            _groupPopUp->setFocus(Qt::OtherFocusReason);
    } else {
        if (!_groupPopUp->isHidden()) {
            _groupPopUp->setMinimumWidth(_valueField->minimumWidth());
    _groupPopUp->hide();
            changed = true;
        }
        // The call comes first in the expression so that it runs even when changed is already
        // true.
        changed = showValueField(true) || changed;
        ZStringTermContentItem::predicatePopUpClicked(sender);
        if (changed) {
            _view->update();
            didChangeLayout();
        }
        return;
    }
    if (changed) {
        _view->update();
        didChangeLayout();
    }
    if (changed || sender == _predicatePopUp)
        didChangeValue();
}

void ZAddressTermContentItem::groupPopUpClicked()
{
    didChangeValue();
}

bool ZAddressTermContentItem::eventFilter(QObject *watched, QEvent *event)
{
    // Focus entering the field counts as the start of editing. The event is only observed and goes
    // on to the base filter.
    if (watched == _valueField && event->type() == QEvent::FocusIn)
        controlTextDidBeginEditing();
    return ZStringTermContentItem::eventFilter(watched, event);
}

// The host's completion controller works on the field while it is edited,
// with the one address-completion data source of the program.
void ZAddressTermContentItem::controlTextDidBeginEditing()
{
    ZSearchTermItemDelegate *hooks = _owner ? _owner->delegateHooks() : nullptr;
    ZCompletionController *controller = hooks ? hooks->searchTermItemWillReturnCompletionController(_owner) : nullptr;
    if (!controller)
        return;
    // The controller belongs to the host, so its data source and control are both set at every
    // start of editing instead of being assumed from last time.
    controller->setDataSource(ZAddressCompletionDataSource::sharedDataSource());
    controller->setControl(_valueField);
}
