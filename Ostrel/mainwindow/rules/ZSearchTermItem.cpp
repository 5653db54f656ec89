/*
 * Runs one criteria row: a target pop-up, a header-name field, a value editor that fits the
 * target, and the delete and add buttons. A term given to the row is mapped to a target tag; the
 * pop-up's selected tag then decides the layout and the editor's class, so it has to be set before
 * either is updated, and the editor gets the term last. A term that the pop-up or the editor
 * cannot show is kept whole, displayed read-only under an extra pop-up item at index 0, and
 * answered unchanged until another target or term takes its place. Changes reach the delegate
 * through the three didChange methods.
 */
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <utility>

#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/composer/addressbook/ZAddressBookTerm.h"
#include "Ostrel/core/ZLabelTerm.h"
#include "Ostrel/mainwindow/rules/ZCriteriaPhrases.h"
#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItemDelegate.h"
#include "Ostrel/mainwindow/rules/ZStringTermContentItem.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZControlExtensions.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZComparisonTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZFlagsTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZHeadersTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

ZSearchTermItemDelegate::~ZSearchTermItemDelegate() = default;

namespace {

constexpr const char *itemTable = "SearchTermItemView";

// The target pop-up as every variant starts from it: tags and titles in
// menu order, a null title for a separator.
struct ZTargetItem {
    qint64 tag;
    const char *title;
};
// The titles serve kept terms too, so a target that a variant leaves out still needs its entry:
// the variants of tagsOfUnusedTargets all leave out Bcc, yet a kept Bcc term can be shown under
// its title.
constexpr ZTargetItem targetItems[] = {
    {ZSearchTermItem::From, "From"},
    {ZSearchTermItem::To, "To"},
    {ZSearchTermItem::Cc, "Cc"},
    {ZSearchTermItem::Bcc, "Bcc"},
    {ZSearchTermItem::AnyRecipient, "Any recipient"},
    {-1, nullptr},
    {ZSearchTermItem::Subject, "Subject"},
    {ZSearchTermItem::ListId, "List-Id"},
    {ZSearchTermItem::XBeenThere, "X-BeenThere"},
    {ZSearchTermItem::XMLName, "X-ML-Name"},
    {ZSearchTermItem::NamedHeader, "Header named"},
    {-1, nullptr},
    {ZSearchTermItem::AnyHeader, "Any header"},
    {ZSearchTermItem::Body, "Body"},
    {ZSearchTermItem::Anywhere, "Headers or body"},
    {ZSearchTermItem::Source, "Message source"},
    {-1, nullptr},
    {ZSearchTermItem::Flag, "Flag"},
    {ZSearchTermItem::Priority, "Priority"},
    {ZSearchTermItem::DateSent, "Date sent"},
    {ZSearchTermItem::Size, "Size"},
    {ZSearchTermItem::Label, "Label"},
    {-1, nullptr},
    {ZSearchTermItem::Attachment, "Attachment"},
    {-1, nullptr},
    {ZSearchTermItem::Account, "Account"},
    {-1, nullptr},
    {ZSearchTermItem::EveryMessage, "Every message"},
};

bool isSeparator(const QComboBox *popUp, int index)
{
    // QComboBox::insertSeparator marks its item with this text under this role, and the item has
    // no other sign to tell it by.
    return popUp->itemData(index, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

// The well-known header names and their targets.
qint64 knownHeaderTarget(const QString &name)
{
    static const std::pair<const char *, qint64> names[] = {
        {"Subject", ZSearchTermItem::Subject},
        {"List-Id", ZSearchTermItem::ListId},
        {"X-BeenThere", ZSearchTermItem::XBeenThere},
        {"X-ML-Name", ZSearchTermItem::XMLName},
    };
    // Header names do not depend on case, so "list-id" finds ListId as well.
    for (const auto &[known, tag] : names)
        if (name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return tag;
    return -1;
}

std::shared_ptr<ZSearchTerm> itemUnwrappedNot(const std::shared_ptr<ZSearchTerm> &term)
{
    // A negated term belongs to the same target as its positive form. One level is taken off; what
    // is inside is not unwrapped again.
    if (const auto notTerm = std::dynamic_pointer_cast<ZNotTerm>(term))
        return notTerm->term();
    return term;
}

} // namespace

QList<qint64> ZSearchTermItem::tagsOfUnusedTargets(Type type)
{
    // The lists name what is left out, not what is offered, so a target added to the table appears
    // in every variant until it is listed here.
    switch (type) {
    case Search:
        return {Bcc, ListId, XBeenThere, XMLName, Account, EveryMessage};
    case Rule:
        return {Bcc};
    case Filter:
        return {Bcc, Anywhere, Body, Source, Flag, Label, Attachment};
    }
    return {Bcc};
}

QString ZSearchTermItem::titleForTargetTag(qint64 tag)
{
    // Unsupported has no entry in the table, which keeps it out of the menu; its title comes from
    // here alone. A tag that is not found gives a null string.
    if (tag == Unsupported)
        return ZLocalizedString(itemTable, "Unsupported criterion");
    for (const ZTargetItem &item : targetItems)
        if (item.title && item.tag == tag)
            return ZLocalizedString(itemTable, item.title);
    return QString();
}

ZSearchTermItem::ZSearchTermItem(const QList<qint64> &tagsOfUnusedTargets, QObject *parent)
    : QObject(parent)
{
    // Leaves the row with no target selected and no editor. The first setSearchTerm or choice in
    // the pop-up creates one, so other methods have to allow for a null _contentItem.
    loadView(tagsOfUnusedTargets);
}

ZSearchTermItem::ZSearchTermItem(Type type, const std::shared_ptr<ZSearchTerm> &term, QObject *parent)
    : QObject(parent)
{
    loadView(tagsOfUnusedTargets(type));
    _type = type;
    if (term) {
        // setDelegate cannot have been called yet, so the changes reported from here reach no
        // delegate. Whoever creates the row has to read its first state itself.
        setSearchTerm(term);
    } else {
        zak::ZAK_selectItemWithTag(_targetPopUp, From);
        layoutIfNeeded();
        updateContentItem();
    }
}

ZSearchTermItem::~ZSearchTermItem()
{
    // The delegate is cut off first, then the editor loses its owner, so nothing set off by the
    // destruction of the controls calls into a row that is half gone. The view goes last and takes
    // the remaining controls with it.
    _delegate = nullptr;
    _hooks = nullptr;
    if (_contentItem)
        _contentItem->setOwner(nullptr);
    _contentItem.reset();
    delete _mainView.data();
}

void ZSearchTermItem::loadView(const QList<qint64> &tagsOfUnusedTargets)
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("SearchTermItemView"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(5);

    _targetPopUp = new QComboBox(view);
    _targetPopUp->setObjectName(QStringLiteral("targetPopUp"));
    _targetPopUp->setAccessibleName(ZLocalizedString(itemTable, "Criterion"));
    // Separators go in whatever the variant leaves out, so a group without targets leaves two of
    // them side by side or one at the end; the loops below tidy that up.
    for (const ZTargetItem &item : targetItems) {
        if (!item.title)
            _targetPopUp->insertSeparator(_targetPopUp->count());
        else if (!tagsOfUnusedTargets.contains(item.tag))
            ostrel::addTaggedItem(_targetPopUp, itemTable, item.title, item.tag);
    }
    // No separator first or last, none after another.
    while (_targetPopUp->count() > 0 && isSeparator(_targetPopUp, 0))
        _targetPopUp->removeItem(0);
    // The Search variant offers neither Account nor EveryMessage, so its list ends in two
    // separators after Attachment. Both go here.
    while (_targetPopUp->count() > 0 && isSeparator(_targetPopUp, _targetPopUp->count() - 1))
        _targetPopUp->removeItem(_targetPopUp->count() - 1);
    // Going backwards keeps the indices still to be visited unchanged when an item is removed. In
    // the Filter variant the missing Attachment leaves two separators between Size and Account,
    // and one of them goes.
    for (int i = _targetPopUp->count() - 1; i > 0; --i)
        if (isSeparator(_targetPopUp, i) && isSeparator(_targetPopUp, i - 1))
            _targetPopUp->removeItem(i);
    // QComboBox selects the first item added to an empty list by itself. Clearing that makes
    // targetTag answer -1 until a target is really chosen.
    _targetPopUp->setCurrentIndex(-1);
    // Every target but the header-name and attachment ones keeps the width
    // of the widest title, so the editors of stacked rows line up.
    _targetPopUpMinimumWidth = ostrel::widestItemWidth(_targetPopUp);
    // Measured after the unused targets were left out, so only titles on offer count. The longer
    // title of a kept term is dealt with in layoutIfNeeded.
    _targetPopUp->setFixedWidth(_targetPopUpMinimumWidth);
    layout->addWidget(_targetPopUp);

    _headerNameField = new QLineEdit(view);
    _headerNameField->setObjectName(QStringLiteral("headerNameField"));
    _headerNameField->setAccessibleName(ZLocalizedString(itemTable, "Header name"));
    _headerNameField->setPlaceholderText(ZLocalizedString(itemTable, "Header name"));
    _headerNameField->setFixedWidth(_headerNameField->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 10);
    _headerNameField->hide();
    layout->addWidget(_headerNameField);

    _contentBox = new QWidget(view);
    _contentBox->setObjectName(QStringLiteral("contentBox"));
    auto *boxLayout = new QHBoxLayout(_contentBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_contentBox, 1);

    _deleteButton = new QPushButton(QStringLiteral("\u2212"), view);
    _deleteButton->setObjectName(QStringLiteral("deleteButton"));
    _deleteButton->setAccessibleName(ZLocalizedString(itemTable, "Remove this criterion"));
    _deleteButton->setToolTip(_deleteButton->accessibleName());
    _addButton = new QPushButton(QStringLiteral("+"), view);
    _addButton->setObjectName(QStringLiteral("addButton"));
    _addButton->setAccessibleName(ZLocalizedString(itemTable, "Add a criterion"));
    _addButton->setToolTip(_addButton->accessibleName());
    for (QPushButton *button : {_deleteButton, _addButton}) {
        const int side = button->sizeHint().height();
        button->setFixedSize(side, side);
        // Push buttons in a QDialog are auto-default, so Return in a text field could otherwise
        // press delete or add in place of the dialog's default button.
        button->setAutoDefault(false);
        layout->addWidget(button);
    }
    _mainView = view;

    // activated is sent for the user's choices only, so selecting a target in code does not run
    // targetPopUpClicked. textChanged below is also sent for changes made in code, hence the
    // signal blocker in setSearchTerm.
    connect(_targetPopUp, &QComboBox::activated, this, &ZSearchTermItem::targetPopUpClicked);
    connect(_deleteButton, &QPushButton::clicked, this, &ZSearchTermItem::deleteButtonClicked);
    connect(_addButton, &QPushButton::clicked, this, &ZSearchTermItem::addButtonClicked);
    connect(_headerNameField, &QLineEdit::textChanged, this, &ZSearchTermItem::controlTextDidChange);
    rebuildTabOrder();
}

void ZSearchTermItem::setDelegate(QObject *delegate)
{
    _delegate = delegate;
    // The interface is found by casting across from QObject. An object that does not implement it
    // gives null, and the row then reports to nobody.
    _hooks = dynamic_cast<ZSearchTermItemDelegate *>(delegate);
}

ZSearchTermItemDelegate *ZSearchTermItem::delegateHooks() const
{
    // Calls to the delegate take their pointer from here, so _hooks is not used once _delegate is
    // null.
    return _delegate ? _hooks : nullptr;
}

qint64 ZSearchTermItem::targetTag() const
{
    return ostrel::selectedTag(_targetPopUp);
}

bool ZSearchTermItem::isHeaderNameFieldShown() const
{
    // isHidden reads the field's own flag. isVisible would be false as long as the window is not
    // on screen, and a row filled before its window opens would then ignore its header name.
    return !_headerNameField->isHidden();
}

QString ZSearchTermItem::headerName() const
{
    return isHeaderNameFieldShown() ? _headerNameField->text() : QStringLiteral("");
}

QString ZSearchTermItem::invalidReason() const
{
    // A kept term counts as valid whatever its editor would say, because searchTerm answers it
    // without asking the editor.
    if (_keptTerm)
        return QString();
    // Tested before the editor, so when both the name and the value are missing the user is told
    // about the name first.
    if (isHeaderNameFieldShown() && _headerNameField->text().isEmpty())
        return ZLocalizedString(itemTable, "Enter the name of a header.");
    return _contentItem ? _contentItem->invalidReason() : QString();
}

bool ZSearchTermItem::isValid() const
{
    return invalidReason().isEmpty();
}

std::shared_ptr<ZSearchTerm> ZSearchTermItem::searchTerm() const
{
    if (_keptTerm)
        return _keptTerm;
    // isValid is not enough by itself: a row without an editor has no reason against it either.
    if (!isValid() || !_contentItem)
        return nullptr;
    try {
        // An editor may raise on a programming error. The caller then gets null, as for a row left
        // empty, and the log has the reason.
        return _contentItem->searchTerm();
    } catch (const ZException &e) {
        ZLog("Could not build the criterion: %@: %@", e.name(), e.reason());
        return nullptr;
    }
}

qint64 ZSearchTermItem::targetTagForSearchTerm(const std::shared_ptr<ZSearchTerm> &term) const
{
    if (!term)
        return -1;
    const std::shared_ptr<ZSearchTerm> inner = itemUnwrappedNot(term);
    const ZSearchTerm *t = inner.get();
    const auto offered = [this](qint64 tag) { return zak::ZAK_itemWithTag(_targetPopUp, tag) >= 0; };
    if (dynamic_cast<const ZFromStringTerm *>(t) || dynamic_cast<const ZABFromTerm *>(t))
        return From;
    if (const auto *recipient = dynamic_cast<const ZRecipientStringTerm *>(t)) {
        // Adding one turns recipient types 0, 1 and 2 into tags 1, 2 and 3, so this depends on the
        // numbering of the target enum. A type outside that range falls through to the raise at
        // the end.
        if (recipient->type() >= 0 && recipient->type() <= 2)
            return recipient->type() + 1;
    } else if (const auto *abRecipient = dynamic_cast<const ZABRecipientTerm *>(t)) {
        if (abRecipient->type() >= 0 && abRecipient->type() <= 2)
            return abRecipient->type() + 1;
    } else if (const auto *orTerm = dynamic_cast<const ZOrTerm *>(t)) {
        // Some targets are stored as compound terms, so an or-term is recognised by its shape, and
        // an and-term further down by being a date. Other compounds reach the raise at the end.
        if (ostrel::isAnywhereTerm(*orTerm))
            return Anywhere;
        if (ostrel::isAnyRecipientStringTerm(*orTerm) || ostrel::isAnyRecipientABTerm(*orTerm))
            return AnyRecipient;
    } else if (dynamic_cast<const ZSubjectTerm *>(t)) {
        return Subject;
    } else if (const auto *header = dynamic_cast<const ZHeaderTerm *>(t)) {
        if (header->headerName() == QLatin1String("*"))
            return AnyHeader;
        const qint64 known = knownHeaderTarget(header->headerName());
        // A well-known header goes to its own target only if this pop-up has it. List-Id gets the
        // ListId target in a Rule row, but in a Search row, which leaves that target out, it
        // becomes NamedHeader with the name in the field.
        return known >= 0 && offered(known) ? known : NamedHeader;
    } else if (const auto *headers = dynamic_cast<const ZHeadersTerm *>(t)) {
        const qint64 known = knownHeaderTarget(headers->headerName());
        return known >= 0 && offered(known) ? known : NamedHeader;
    } else if (dynamic_cast<const ZBodyTerm *>(t)) {
        return Body;
    } else if (dynamic_cast<const ZTextTerm *>(t)) {
        return Anywhere;
    } else if (dynamic_cast<const ZSourceTerm *>(t)) {
        return Source;
    } else if (dynamic_cast<const ZFlagsTerm *>(t)) {
        // A label term passes the flags test too, so the two are told apart inside this branch; a
        // separate label test further down would not be reached.
        return dynamic_cast<const ZLabelTerm *>(t) ? Label : Flag;
    } else if (dynamic_cast<const ZXPriorityTerm *>(t)) {
        return Priority;
    } else if (const auto *andTerm = dynamic_cast<const ZAndTerm *>(t)) {
        if (ostrel::isSentDateTerm(*andTerm))
            return DateSent;
    } else if (dynamic_cast<const ZSentDateTerm *>(t)) {
        return DateSent;
    } else if (dynamic_cast<const ZSizeTerm *>(t)) {
        return Size;
    } else if (dynamic_cast<const ZAttachmentNameTerm *>(t) || dynamic_cast<const ZAttachmentTerm *>(t)) {
        return Attachment;
    } else if (dynamic_cast<const ZAccountTerm *>(t)) {
        return Account;
    } else if (dynamic_cast<const ZAllTerm *>(t)) {
        return EveryMessage;
    }
    // Reached by an unknown class as well as by a known one with contents that fit no target.
    // setSearchTerm catches this and shows the term as unsupported.
    ZException::raise(NSInvalidArgumentException, "*** %@: illegal argument %@ (bug)",
                      QStringLiteral("-[ZSearchTermItem targetTagForSearchTerm:]"), term->description());
}

void ZSearchTermItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    qint64 tag = -1;
    try {
        tag = targetTagForSearchTerm(term);
    } catch (const ZException &) {
        showKeptTerm(term, Unsupported);
        return;
    }
    // The term has a target, but the pop-up has no item for it: an Account term given to a new
    // Search row is shown read-only under the title "Account".
    if (zak::ZAK_itemWithTag(_targetPopUp, tag) < 0) {
        showKeptTerm(term, tag);
        return;
    }
    // Read before leaveKeptTerm clears it. Leaving a kept term also drops the editor, so the
    // target counts as changed even if the tag is the same.
    const bool wasKept = _keptTerm != nullptr;
    leaveKeptTerm();
    const bool targetChanged = tag != targetTag() || wasKept;
    bool layoutChanged = false;
    if (targetChanged || !_contentItem) {
        if (tag != targetTag())
            zak::ZAK_selectItemWithTag(_targetPopUp, tag);
        // Both results are stored before they are combined, because both calls have to run.
        // Written as one || expression, a change of layout would skip the change of editor.
        const bool moved = layoutIfNeeded();
        const bool swapped = updateContentItem();
        layoutChanged = moved || swapped;
    }
    bool headerChanged = false;
    if (isHeaderNameFieldShown()) {
        const std::shared_ptr<ZSearchTerm> inner = itemUnwrappedNot(term);
        QString name;
        if (const auto header = std::dynamic_pointer_cast<ZHeaderTerm>(inner))
            name = header->headerName();
        else if (const auto headers = std::dynamic_pointer_cast<ZHeadersTerm>(inner))
            name = headers->headerName();
        // Without the blocker the new name would be reported through controlTextDidChange while
        // the editor still holds the old value. The change is reported once, further down.
        const QSignalBlocker blocker(_headerNameField);
        zak::setStringValue(_headerNameField, name);
        headerChanged = true;
    }
    try {
        // A term can have the right class for the target and still hold something its editor
        // cannot show. The row, changed halfway by now, is then turned over to showKeptTerm.
        _contentItem->setSearchTerm(term);
    } catch (const ZException &) {
        showKeptTerm(term, Unsupported);
        return;
    }
    // The row's own reports wait until the pop-up, the name and the editor all agree, so a
    // delegate that asks for searchTerm in answer to one of them gets the new term.
    if (layoutChanged)
        didChangeLayout();
    if (targetChanged || headerChanged)
        didChangeTarget();
    didChangeValue();
}

// Shows the term read-only under the target's own title (one the variant
// does not offer), or as an unsupported criterion.
void ZSearchTermItem::showKeptTerm(const std::shared_ptr<ZSearchTerm> &term, qint64 tag)
{
    // Removes the extra item of an earlier kept term, so there is at most one and it is at index
    // 0, where leaveKeptTerm and targetPopUpClicked expect it.
    leaveKeptTerm();
    const QSignalBlocker blocker(_targetPopUp);
    _targetPopUp->insertItem(0, titleForTargetTag(tag));
    _targetPopUp->setItemData(0, tag, zak::ZTagRole);
    _targetPopUp->setCurrentIndex(0);
    _keptItemAdded = true;
    _keptTerm = term;
    layoutIfNeeded();
    // updateContentItem keeps an editor whose class already fits. Dropping it first gives the kept
    // term a fresh editor, and the lock set below ends with that editor.
    _contentItem.reset();
    updateContentItem();
    try {
        _contentItem->setSearchTerm(term);
    } catch (const ZException &) {
        // Its target's editor cannot show it either.
        _contentItem.reset();
        const QSignalBlocker again(_targetPopUp);
        // The item is renamed and tagged anew where it stands, so it stays selected and
        // updateContentItem picks the editor for Unsupported.
        _targetPopUp->setItemText(0, titleForTargetTag(Unsupported));
        _targetPopUp->setItemData(0, Unsupported, zak::ZTagRole);
        layoutIfNeeded();
        updateContentItem();
        // The last resort: this call is outside the try, so the editor for Unsupported has to
        // accept any term that gets here.
        _contentItem->setSearchTerm(term);
    }
    // Comes after the term is shown, and so locks whichever of the two editors took it.
    _contentItem->setReadOnly();
    didChangeLayout();
    didChangeTarget();
    didChangeValue();
}

void ZSearchTermItem::leaveKeptTerm()
{
    if (!_keptTerm)
        return;
    _keptTerm.reset();
    if (_keptItemAdded) {
        const QSignalBlocker blocker(_targetPopUp);
        // Tag and index are read before the item goes, since removing index 0 moves the others: a
        // target chosen at index 3 is then at index 2 and is found again by its tag.
        const qint64 chosen = targetTag();
        const int index = _targetPopUp->currentIndex();
        _targetPopUp->removeItem(0);
        _keptItemAdded = false;
        // The kept item was the selection: nothing is chosen now.
        if (index == 0)
            _targetPopUp->setCurrentIndex(-1);
        else
            zak::ZAK_selectItemWithTag(_targetPopUp, chosen);
    }
    // The read-only editor is not carried over; its text is.
    if (const auto *text = qobject_cast<ZStringTermContentItem *>(_contentItem.get()))
        _carriedText = text->stringValue();
    // The saved text waits in _carriedText for the next editor that updateContentItem builds.
    _contentItem.reset();
}

void ZSearchTermItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    // A kept term is left alone: searchTerm answers the stored term, so a value taken from the
    // message would be displayed but not used.
    if (_contentItem && !_keptTerm)
        _contentItem->updateValueWithMessage(message);
}

QWidget *ZSearchTermItem::firstKeyView() const
{
    // The name stands left of the editor and the row is invalid without it, so it gets the
    // keyboard first.
    if (isHeaderNameFieldShown())
        return _headerNameField;
    return _contentItem ? _contentItem->firstKeyView() : nullptr;
}

QWidget *ZSearchTermItem::lastKeyView() const
{
    return _contentItem ? _contentItem->lastKeyView() : nullptr;
}

bool ZSearchTermItem::isDeletable() const
{
    // The button holds this flag, so the answer is also false while a parent widget is disabled.
    return _deleteButton->isEnabled();
}

void ZSearchTermItem::setDeletable(bool deletable)
{
    _deleteButton->setEnabled(deletable);
}

void ZSearchTermItem::validateEditing()
{
    if (_contentItem)
        _contentItem->validateEditing();
}

bool ZSearchTermItem::abortEditing()
{
    return _contentItem && _contentItem->abortEditing();
}

QString ZSearchTermItem::description() const
{
    if (!isValid())
        return QString();
    // For example, the title "Header named", the name X-Loop and the editor's phrase give: Header
    // named "X-Loop" contains "bob". An editor without a phrase leaves the first part to stand
    // alone.
    QString text = _targetPopUp->currentText();
    if (isHeaderNameFieldShown())
        text = zFormat("%@ \"%@\"", text, _headerNameField->text());
    const QString value = _contentItem ? _contentItem->description() : QString();
    if (value.isEmpty())
        return text;
    return ostrel::joinsPhrasesWithoutSpace() ? text + value : zFormat("%@ %@", text, value);
}

void ZSearchTermItem::targetPopUpClicked()
{
    // The pop-up also reports the choice of an item that was already selected. Picking the kept
    // item again must not discard its term.
    if (_keptTerm && _keptItemAdded && _targetPopUp->currentIndex() == 0)
        return;
    if (_keptTerm) {
        // The user chose a target in place of the kept term: it goes.
        const qint64 chosen = targetTag();
        // The chosen tag was read above because this call removes an item and may change the
        // selection.
        leaveKeptTerm();
        const QSignalBlocker blocker(_targetPopUp);
        zak::ZAK_selectItemWithTag(_targetPopUp, chosen < 0 ? From : chosen);
    }
    const bool moved = layoutIfNeeded();
    const bool swapped = updateContentItem();
    if (moved || swapped)
        didChangeLayout();
    didChangeTarget();
    // Focus moves after the layout and the editor are settled, as the field may have just been
    // created or shown. Without a first key view the window takes the focus from the pop-up.
    if (QWidget *field = firstKeyView())
        field->setFocus(Qt::OtherFocusReason);
    else if (_mainView && _mainView->window())
        _mainView->window()->setFocus(Qt::OtherFocusReason);
}

void ZSearchTermItem::addButtonClicked()
{
    if (ZSearchTermItemDelegate *hooks = delegateHooks())
        hooks->searchTermItemAddButtonClicked(this);
}

void ZSearchTermItem::deleteButtonClicked()
{
    // The delegate may remove this row in answer, so the call comes last; code added after it must
    // not touch the row.
    if (ZSearchTermItemDelegate *hooks = delegateHooks())
        hooks->searchTermItemDeleteButtonClicked(this);
}

void ZSearchTermItem::controlTextDidChange()
{
    // The header name is part of what the row searches in, so typing it is reported as a change of
    // target, not of value.
    didChangeTarget();
}

void ZSearchTermItem::didChangeLayout()
{
    // The row's own Tab order is put right before the delegate hears of the change, so a delegate
    // that links several rows starts from a complete one.
    rebuildTabOrder();
    if (ZSearchTermItemDelegate *hooks = delegateHooks())
        hooks->searchTermItemChangedLayout(this);
}

void ZSearchTermItem::didChangeTarget()
{
    // The name and the value both affect validity, so this is refreshed here and in
    // didChangeValue. A valid row has an empty reason, which removes the tool tip.
    _contentBox->setToolTip(invalidReason());
    if (ZSearchTermItemDelegate *hooks = delegateHooks())
        hooks->searchTermItemChangedTarget(this);
}

void ZSearchTermItem::didChangeValue()
{
    _contentBox->setToolTip(invalidReason());
    if (ZSearchTermItemDelegate *hooks = delegateHooks())
        hooks->searchTermItemChangedValue(this);
}

// The pop-up keeps the widest title's width, so the editors of stacked rows
// line up; with a header-name field or the attachment target it takes just
// its title's width, to leave room for the field and the longer predicates.
bool ZSearchTermItem::layoutIfNeeded()
{
    const qint64 tag = targetTag();
    bool changed = false;
    const bool wantsField = tag == NamedHeader;
    if (wantsField != isHeaderNameFieldShown()) {
        _headerNameField->setVisible(wantsField);
        changed = true;
    }
    const int natural = ostrel::naturalWidth(_targetPopUp);
    // With a widest title of 140 pixels, a target whose title needs 90 still gets 140, while
    // NamedHeader needing 120 gets 120. A kept term's title needing 180 gets 180, so it is not cut
    // off.
    const int width = tag == NamedHeader || tag == Attachment ? natural
                                                              : std::max(_targetPopUpMinimumWidth, natural);
    if (width != _targetPopUp->width() || width != _targetPopUp->minimumWidth()) {
        _targetPopUp->setFixedWidth(width);
        changed = true;
    }
    if (changed && _mainView)
        _mainView->update();
    return changed;
}

bool ZSearchTermItem::updateContentItem()
{
    const qint64 tag = targetTag();
    // metaObject is virtual and answers the editor's actual class. When it fits, the editor stays
    // with its value, and the false tells the caller that nothing was swapped.
    if (_contentItem && _contentItem->metaObject() == ZSearchTermContentItem::itemClassForTargetTag(tag))
        return false;
    // Taken and cleared in one step, so text from a kept term goes to the next editor or is
    // dropped, and cannot turn up in a later one. The text of a live editor replaces it below.
    QString kept = std::exchange(_carriedText, QString());
    if (const auto *text = qobject_cast<ZStringTermContentItem *>(_contentItem.get()))
        kept = text->stringValue();
    if (_contentItem)
        _contentItem->setOwner(nullptr);
    // The old editor is destroyed first and its view leaves the content box with it, so the box
    // does not hold two. Until the new one is stored _contentItem is null, and a change reported
    // during its loading finds the row without an editor.
    _contentItem.reset();
    _contentItem = ZSearchTermContentItem::contentItemWithTargetTag(tag, this);
    // Typed text goes along between the text targets (From, Subject,
    // body...), not into a size or a date.
    if (auto *text = qobject_cast<ZStringTermContentItem *>(_contentItem.get()); text && !kept.isEmpty())
        text->setStringValue(kept);
    // Adding the view to the layout makes it a child of the content box. This has to come before
    // rebuildTabOrder, which needs the new controls in the row's window.
    _contentBox->layout()->addWidget(_contentItem->view());
    rebuildTabOrder();
    return true;
}

// Tab runs along the row: target, header name, the editor's controls, then
// the delete and add buttons; hidden and disabled controls are passed over.
void ZSearchTermItem::rebuildTabOrder()
{
    QList<QWidget *> chain{_targetPopUp, _headerNameField};
    if (_contentItem)
        chain += _contentItem->keyViews();
    chain += {_deleteButton, _addButton};
    // Each call puts the second widget right after the first, so going from left to right gives
    // one unbroken run: five widgets take four calls. QWidget::setTabOrder needs both widgets in
    // the same window.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
