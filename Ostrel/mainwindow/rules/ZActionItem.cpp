/*
 * Runs one row of a rule's actions area: a pop-up picks the kind of action and a stacked page
 * below its tag holds that kind's settings. setAction() spreads a stored ZAction over the controls
 * and action() builds one back from them. The stored object itself is kept in _keptAction and
 * handed back until a change made through the row resets it, so settings without a control
 * survive. While setAction() loads, _showing mutes the row's own value handler. A change first
 * swaps the page, then reports layout, action and value, in that order, to the delegate.
 */
#include "Ostrel/mainwindow/rules/ZActionItem.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/app/ZNoticeOutputs.h"
#include "Ostrel/composer/addressing/ZAddressCompletionDataSource.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZUserProgramCheck.h"
#include "Ostrel/mainwindow/rules/ZActionItemDelegate.h"
#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"
#include "Ostrel/mainwindow/tree/ZFolderSelector.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/extensions/ZSoundExtensions.h"
#include "ZAppKit/text/ZCompletionController.h"
#include "ZMessage/store/ZFolder.h"

ZActionItemDelegate::~ZActionItemDelegate() = default;

namespace {

// The string table that the row's titles are looked up in, except those of the file dialogs, which
// come from OpenPanel.
constexpr const char *actionTable = "ActionItemView";

// One entry of the action pop-up: the tag identifies the action in the code, and the title is the
// text looked up in the string table.
struct ZActionTitle {
    qint64 tag;
    const char *title;
};
// The order here is the order of the pop-up and of actionTags(). A new entry also needs a page in
// viewForTag(), which otherwise gives null and makes selectAction() raise, and its cases in
// action(), setAction() and, if it can be incomplete, invalidReason(). Unsupported is left out on
// purpose of this table: setAction() adds that item when a stored action needs it.
constexpr ZActionTitle actionTitles[] = {
    {ZActionItem::Move, "Move to folder"},
    {ZActionItem::Copy, "Copy to folder"},
    {ZActionItem::Sound, "Play sound"},
    {ZActionItem::DockBadge, "Show the new-mail badge"},
    {ZActionItem::Bounce, "Bounce the program's icon"},
    {ZActionItem::Notification, "Post a notice"},
    {ZActionItem::Redirect, "Redirect to"},
    {ZActionItem::Mark, "Mark as"},
    {ZActionItem::Flag, "Mark as flagged"},
    {ZActionItem::Label, "Set label"},
    {ZActionItem::Charset, "Set character set"},
    {ZActionItem::Delete, "Delete"},
    {ZActionItem::SaveAttachments, "Save attachments to"},
    {ZActionItem::Extract, "Extract attached messages to"},
    {ZActionItem::RunProgram, "Run program"},
};

// The mark pop-up: tags and the flag actions they build.
struct ZStatusItem {
    qint64 tag;
    const char *title;
};
// These tags must agree with flagsActionForTag() and tagForFlagsAction(). The first turns the
// chosen tag into an action, the second finds the tag for a stored one; 10, for instance, stands
// for ZJunkAction in both.
constexpr ZStatusItem statusItems[] = {
    {2, "Read"}, {3, "Unread"}, {4, "Replied"}, {6, "Forwarded"},
    {8, "Redirected"}, {10, "Junk"}, {11, "Not junk"},
};

// Null for a tag outside the mark pop-up's list; action() passes that null on to its caller.
std::shared_ptr<ZAction> flagsActionForTag(qint64 tag)
{
    switch (tag) {
    case 2: return std::make_shared<ZReadAction>();
    case 3: return std::make_shared<ZUnreadAction>();
    case 4: return std::make_shared<ZRepliedToAction>();
    case 6: return std::make_shared<ZForwardedAction>();
    case 8: return std::make_shared<ZRedirectedAction>();
    case 10: return std::make_shared<ZJunkAction>();
    case 11: return std::make_shared<ZNotJunkAction>();
    default: return nullptr;
    }
}

// The tag of a stored flag action, by its exact class; -1 for none.
qint64 tagForFlagsAction(const ZAction &action)
{
    const QString name = action.className();
    static const std::pair<const char *, qint64> names[] = {
        {"ZReadAction", 2}, {"ZUnreadAction", 3}, {"ZRepliedToAction", 4}, {"ZForwardedAction", 6},
        {"ZRedirectedAction", 8}, {"ZJunkAction", 10}, {"ZNotJunkAction", 11},
    };
    // A linear search by class name rather than by cast, so a subclass with a name of its own is
    // not taken for its base. setAction() tests the result with >= 0, which the -1 below fails.
    for (const auto &[className, tag] : names)
        if (name == QLatin1String(className))
            return tag;
    return -1;
}

// Makes an empty row widget without margins and hands its layout back through the second
// parameter, so the caller can fill it. The layout belongs to the widget; the caller's pointer is
// just borrowed and can be reused for the next page.
QWidget *newActionView(QWidget *parent, QHBoxLayout **layout)
{
    auto *view = new QWidget(parent);
    *layout = new QHBoxLayout(view);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(5);
    return view;
}

// The title serves twice, as the accessible name and as the placeholder, since the field has no
// label beside it. A caller wanting another placeholder sets it afterwards, as
// buildGrowlSettingsPanel() does.
QLineEdit *newActionField(QWidget *view, const char *name, const char *title)
{
    auto *field = new QLineEdit(view);
    field->setObjectName(QString::fromLatin1(name));
    field->setAccessibleName(ZLocalizedString(actionTable, title));
    field->setPlaceholderText(ZLocalizedString(actionTable, title));
    return field;
}

QPushButton *newActionButton(QWidget *view, const char *name, const char *title)
{
    auto *button = new QPushButton(ZLocalizedString(actionTable, title), view);
    button->setObjectName(QString::fromLatin1(name));
    // A push button inside a QDialog is auto-default unless told otherwise, and Return in a text
    // field could then press it instead of the dialog's own default button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The tags in pop-up order, built once on the first call. Unsupported is not among them, so a
// caller can't offer it as a choice.
const QList<qint64> &ZActionItem::actionTags()
{
    static const QList<qint64> tags = [] {
        QList<qint64> list;
        for (const ZActionTitle &item : actionTitles)
            list << item.tag;
        return list;
    }();
    return tags;
}

ZActionItem::ZActionItem(QObject *parent)
    : QObject(parent)
{
    loadView();
}

// The delegate and its hooks are cleared first, so a report raised while the views go down stops
// at the checks in didChangeValue() and its like. The settings panel is a child of the main view
// and is deleted before it; deleting null is harmless if the panel was not built.
ZActionItem::~ZActionItem()
{
    _delegate = nullptr;
    _hooks = nullptr;
    delete _growlSettingsPanel.data();
    delete _mainView.data();
}

// Builds the row without a parent widget; the destructor deletes it. The order matters at the end:
// the signals are connected once the controls exist, and the first selection and updateReason()
// come last, because they use the pages, the reason label and _mainView.
void ZActionItem::loadView()
{
    QHBoxLayout *layout = nullptr;
    auto *view = newActionView(nullptr, &layout);
    view->setObjectName(QStringLiteral("ActionItemView"));
    layout->setContentsMargins(4, 2, 4, 2);

    _actionPopUp = new QComboBox(view);
    _actionPopUp->setObjectName(QStringLiteral("actionPopUp"));
    _actionPopUp->setAccessibleName(ZLocalizedString(actionTable, "Action"));
    for (const ZActionTitle &item : actionTitles) {
        ostrel::addTaggedItem(_actionPopUp, actionTable, item.title, item.tag);
        // A separator goes in after these three, splitting the pop-up into groups. Separators
        // carry no tag, which updateActionPopUp() relies on to skip them.
        if (item.tag == Notification || item.tag == Delete || item.tag == Extract)
            _actionPopUp->insertSeparator(_actionPopUp->count());
    }
    // Measured once the table's items are in. The unsupported item, added later by setAction(),
    // does not change the width.
    _actionPopUp->setFixedWidth(ostrel::widestItemWidth(_actionPopUp));
    layout->addWidget(_actionPopUp);

    _box = new QStackedWidget(view);
    _box->setObjectName(QStringLiteral("box"));
    layout->addWidget(_box, 1);

    QHBoxLayout *row = nullptr;
    // Move, copy, extract.
    _folderView = newActionView(_box, &row);
    _folderField = newActionField(_folderView, "folderField", "Folder");
    _folderField->setReadOnly(true);
    _folderChooseButton = newActionButton(_folderView, "folderChooseButton", "Choose\u2026");
    _folderChooseButton->setAccessibleName(ZLocalizedString(actionTable, "Choose the folder"));
    row->addWidget(_folderField, 1);
    row->addWidget(_folderChooseButton);

    _soundView = newActionView(_box, &row);
    _soundPopUp = new QComboBox(_soundView);
    _soundPopUp->setObjectName(QStringLiteral("soundPopUp"));
    _soundPopUp->setAccessibleName(ZLocalizedString(actionTable, "Sound"));
    QStringList sounds = zak::ZAK_availableSoundNames();
    QCollator collator;
    // QCollator sorts by the rules of the user's language instead of by character code, so
    // capitals and accented letters fall where a reader expects them.
    std::sort(sounds.begin(), sounds.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    _soundPopUp->addItems(sounds);
    // With no sounds to offer the index is -1, and invalidReason() then asks for a sound.
    _soundPopUp->setCurrentIndex(sounds.isEmpty() ? -1 : 0);
    row->addWidget(_soundPopUp);
    row->addStretch(1);

    // A page with nothing but a stretch. Showing the badge has no settings, yet it needs a page of
    // its own, because a tag without one counts as illegal; _flaggedView is the same for the flag
    // action.
    _changeView = newActionView(_box, &row);
    row->addStretch(1);

    _bounceView = newActionView(_box, &row);
    _keepBouncingCheckBox = new QCheckBox(ZLocalizedString(actionTable, "Keep bouncing"), _bounceView);
    _keepBouncingCheckBox->setObjectName(QStringLiteral("keepBouncingCheckBox"));
    _keepBouncingCheckBox->setChecked(true);
    row->addWidget(_keepBouncingCheckBox);
    row->addStretch(1);

    _growlView = newActionView(_box, &row);
    _growlOptionsButton = newActionButton(_growlView, "growlOptionsButton", "Options\u2026");
    _growlOptionsButton->setAccessibleName(ZLocalizedString(actionTable, "Notice options"));
    row->addWidget(_growlOptionsButton);
    row->addStretch(1);

    // The recipients: To, and the Cc and Bcc a stored redirect may hold.
    _redirectView = newActionView(_box, &row);
    _recipientsField = newActionField(_redirectView, "recipientsField", "To");
    _ccField = newActionField(_redirectView, "ccField", "Cc");
    _bccField = newActionField(_redirectView, "bccField", "Bcc");
    row->addWidget(_recipientsField, 2);
    row->addWidget(_ccField, 1);
    row->addWidget(_bccField, 1);

    _statusView = newActionView(_box, &row);
    _statusPopUp = new QComboBox(_statusView);
    _statusPopUp->setObjectName(QStringLiteral("statusPopUp"));
    _statusPopUp->setAccessibleName(ZLocalizedString(actionTable, "Mark as"));
    for (const ZStatusItem &item : statusItems)
        ostrel::addTaggedItem(_statusPopUp, actionTable, item.title, item.tag);
    zak::ZAK_selectItemWithTag(_statusPopUp, 2);
    row->addWidget(_statusPopUp);
    row->addStretch(1);

    _flaggedView = newActionView(_box, &row);
    row->addStretch(1);

    _labelView = newActionView(_box, &row);
    _labelPopUp = new QComboBox(_labelView);
    _labelPopUp->setObjectName(QStringLiteral("labelPopUp"));
    _labelPopUp->setAccessibleName(ZLocalizedString(actionTable, "Label"));
    // Tag 0 is a real choice here: it builds a ZLabelAction with label 0. Validity therefore hangs
    // on the index and not on the tag.
    ostrel::addTaggedItem(_labelPopUp, actionTable, "None", 0);
    _labelPopUp->insertSeparator(_labelPopUp->count());
    // Label 7 first, label 1 last, as the label menus list them.
    const QList<QAction *> labels = ZLabelsProperty::sharedProperty()->labelMenuItemsWithAction(ZSelector(), this);
    for (auto it = labels.crbegin(); it != labels.crend(); ++it) {
        _labelPopUp->addItem((*it)->icon(), (*it)->text());
        _labelPopUp->setItemData(_labelPopUp->count() - 1, ostrel::menuItemTag(*it), zak::ZTagRole);
    }
    // The menu actions served as a source of icon, text and tag, which the pop-up now has; they
    // would otherwise stay until this row is deleted.
    qDeleteAll(labels);
    _labelPopUp->setCurrentIndex(0);
    row->addWidget(_labelPopUp);
    row->addStretch(1);

    _charsetView = newActionView(_box, &row);
    _charsetPopUp = new QComboBox(_charsetView);
    _charsetPopUp->setObjectName(QStringLiteral("charsetPopUp"));
    _charsetPopUp->setAccessibleName(ZLocalizedString(actionTable, "Character set"));
    // This item has a tag but no represented object. action() recognises it by that and passes an
    // empty charset name.
    ostrel::addTaggedItem(_charsetPopUp, actionTable, "Automatic", 0);
    _charsetPopUp->insertSeparator(_charsetPopUp->count());
    const QList<QAction *> charsets =
        ZDisplayProperty::sharedProperty()->textEncodingsMenuItemsWithAction(ZSelector(), this);
    for (QAction *item : charsets) {
        if (item->isSeparator())
            _charsetPopUp->insertSeparator(_charsetPopUp->count());
        else
            _charsetPopUp->addItem(item->text(), item->data());
    }
    qDeleteAll(charsets);
    _charsetPopUp->setCurrentIndex(0);
    row->addWidget(_charsetPopUp);
    row->addStretch(1);

    _deleteView = newActionView(_box, &row);
    _immediatelyCheckBox = new QCheckBox(ZLocalizedString(actionTable, "Delete immediately"), _deleteView);
    _immediatelyCheckBox->setObjectName(QStringLiteral("immediatelyCheckBox"));
    row->addWidget(_immediatelyCheckBox);
    row->addStretch(1);

    _directoryView = newActionView(_box, &row);
    _directoryField = newActionField(_directoryView, "directoryField", "Folder on disk");
    _directoryChooseButton = newActionButton(_directoryView, "directoryChooseButton", "Choose\u2026");
    _directoryChooseButton->setAccessibleName(ZLocalizedString(actionTable, "Choose the folder on disk"));
    row->addWidget(_directoryField, 1);
    row->addWidget(_directoryChooseButton);

    _fileView = newActionView(_box, &row);
    _fileField = newActionField(_fileView, "fileField", "Program");
    _fileChooseButton = newActionButton(_fileView, "fileChooseButton", "Choose\u2026");
    _fileChooseButton->setAccessibleName(ZLocalizedString(actionTable, "Choose the program"));
    row->addWidget(_fileField, 1);
    row->addWidget(_fileChooseButton);

    _unsupportedView = newActionView(_box, &row);
    _unsupportedLabel = new QLabel(_unsupportedView);
    _unsupportedLabel->setObjectName(QStringLiteral("unsupportedLabel"));
    row->addWidget(_unsupportedLabel, 1);

    // viewForTag() may return one of these pages, and setCurrentWidget() needs it to be in the
    // stack already. The first page added becomes the current one, so _folderView is showing when
    // Move is selected below.
    for (QWidget *page : {_folderView, _soundView, _changeView, _bounceView, _growlView, _redirectView, _statusView,
                          _flaggedView, _labelView, _charsetView, _deleteView, _directoryView, _fileView,
                          _unsupportedView})
        _box->addWidget(page);

    _reasonLabel = new QLabel(view);
    _reasonLabel->setObjectName(QStringLiteral("reasonLabel"));
    _reasonLabel->hide();

    _deleteButton = new QPushButton(QStringLiteral("\u2212"), view);
    _deleteButton->setObjectName(QStringLiteral("deleteButton"));
    _deleteButton->setAccessibleName(ZLocalizedString(actionTable, "Remove this action"));
    _deleteButton->setToolTip(_deleteButton->accessibleName());
    _addButton = new QPushButton(QStringLiteral("+"), view);
    _addButton->setObjectName(QStringLiteral("addButton"));
    _addButton->setAccessibleName(ZLocalizedString(actionTable, "Add an action"));
    _addButton->setToolTip(_addButton->accessibleName());
    for (QPushButton *button : {_deleteButton, _addButton}) {
        // Both sides take the button's natural height, which makes the buttons square at the
        // current font and style.
        const int side = button->sizeHint().height();
        button->setFixedSize(side, side);
        button->setAutoDefault(false);
        layout->addWidget(button);
    }
    _mainView = view;

    // The activated signal comes from the user's choice and not from setCurrentIndex(), so
    // selections made by setAction() or setActionTag() don't run this. The unsupported item can go
    // at this point, since the current index has already moved to the new choice.
    connect(_actionPopUp, &QComboBox::activated, this, [this] {
        removeUnsupportedItem();
        userChangedAction();
    });
    connect(_deleteButton, &QPushButton::clicked, this, &ZActionItem::deleteButtonClicked);
    connect(_addButton, &QPushButton::clicked, this, &ZActionItem::addButtonClicked);
    connect(_folderChooseButton, &QPushButton::clicked, this, &ZActionItem::chooseFolderClicked);
    connect(_directoryChooseButton, &QPushButton::clicked, this, &ZActionItem::chooseDirectoryClicked);
    connect(_fileChooseButton, &QPushButton::clicked, this, &ZActionItem::chooseFileClicked);
    connect(_soundPopUp, &QComboBox::activated, this, &ZActionItem::soundPopUpClicked);
    connect(_growlOptionsButton, &QPushButton::clicked, this, &ZActionItem::growlOptionsClicked);
    for (QComboBox *popUp : {_statusPopUp, _labelPopUp, _charsetPopUp})
        connect(popUp, &QComboBox::activated, this, &ZActionItem::userChangedValue);
    for (QCheckBox *box : {_keepBouncingCheckBox, _immediatelyCheckBox})
        connect(box, &QCheckBox::clicked, this, &ZActionItem::userChangedValue);
    for (QLineEdit *field : {_recipientsField, _ccField, _bccField, _directoryField, _fileField}) {
        // textEdited comes from typing and counts as a change by the user. textChanged also comes
        // from setText(), and there the row just refreshes its reason; during loading it waits,
        // because the fields are then half filled.
        connect(field, &QLineEdit::textEdited, this, &ZActionItem::userChangedValue);
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (_showing)
                return;
            updateReason();
        });
    }
    for (QLineEdit *field : {_recipientsField, _ccField, _bccField})
        field->installEventFilter(this);

    // The first selection is part of building the row and not a change by the user, so it runs
    // with _showing set. The reason is then worked out once, and for a new row with no folder it
    // is the request to choose one.
    _showing = true;
    zak::ZAK_selectItemWithTag(_actionPopUp, Move);
    selectAction();
    _showing = false;
    updateReason();
}

// Installed on the three recipient fields. It watches for focus to move the address completion
// over and passes the event on, so the field handles it as usual.
bool ZActionItem::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        if (auto *field = qobject_cast<QLineEdit *>(watched))
            attachCompletion(field);
    return QObject::eventFilter(watched, event);
}

// The completion controller belongs to the host, which may return null. It is pointed at the field
// that just got the focus, so one controller can serve several fields and rows in turn.
void ZActionItem::attachCompletion(QLineEdit *field)
{
    if (!_delegate || !_hooks)
        return;
    if (ZCompletionController *controller = _hooks->actionItemWillReturnCompletionController(this)) {
        controller->setDataSource(ZAddressCompletionDataSource::sharedDataSource());
        controller->setControl(field);
    }
}

// The delegate is kept as a QObject, and its callbacks are reached through a cast. An object that
// doesn't implement ZActionItemDelegate gives null hooks, and the row then reports nothing.
// Enabled items in the pop-up are not refreshed here; that takes a call to updateActionPopUp().
void ZActionItem::setDelegate(QObject *delegate)
{
    _delegate = delegate;
    _hooks = dynamic_cast<ZActionItemDelegate *>(delegate);
}

qint64 ZActionItem::actionTag() const
{
    return ostrel::selectedTag(_actionPopUp);
}

// Changes the action from code, with the same reports as a choice by the user but without moving
// the focus. Setting the current tag again does nothing and leaves a kept action in place. The tag
// is checked against the pop-up before the kept action is dropped.
void ZActionItem::setActionTag(qint64 tag)
{
    if (tag == actionTag())
        return;
    if (zak::ZAK_itemWithTag(_actionPopUp, tag) < 0)
        ostrel::raiseIllegalTag("-[ZActionItem setActionTag:]");
    _keptAction.reset();
    zak::ZAK_selectItemWithTag(_actionPopUp, tag);
    // After the new selection, because removeUnsupportedItem() leaves an item that is still the
    // current one.
    removeUnsupportedItem();
    if (selectAction())
        didChangeLayout();
    didChangeAction();
    didChangeValue();
}

// Maps a tag to its settings page. Null means the tag is unknown, and selectAction(), action() and
// isValid() use that as their test. Move, Copy and Extract share one page, so a chosen folder
// carries over between them.
QWidget *ZActionItem::viewForTag(qint64 tag) const
{
    switch (tag) {
    case Move:
    case Copy:
    case Extract: return _folderView;
    case Sound: return _soundView;
    case DockBadge: return _changeView;
    case Bounce: return _bounceView;
    case Notification: return _growlView;
    case Redirect: return _redirectView;
    case Mark: return _statusView;
    case Flag: return _flaggedView;
    case Label: return _labelView;
    case Charset: return _charsetView;
    case Delete: return _deleteView;
    case SaveAttachments: return _directoryView;
    case RunProgram: return _fileView;
    case Unsupported: return _unsupportedView;
    default: return nullptr;
    }
}

// Brings up the page for the current tag and tells whether the page changed. Going from Move to
// Copy returns false, since both use _folderView: the host then hears of the action and the value
// but not of a new layout.
bool ZActionItem::selectAction()
{
    QWidget *view = viewForTag(actionTag());
    if (!view)
        ostrel::raiseIllegalTag("-[ZActionItem selectAction:]");
    if (_box->currentWidget() == view)
        return false;
    // Editing in the view left behind ends with it.
    if (QWidget *focus = QApplication::focusWidget(); focus && _box->isAncestorOf(focus))
        _mainView->setFocus();
    _box->setCurrentWidget(view);
    return true;
}

// The kept action no longer matches the pop-up, so it is dropped before the host is told; a host
// that calls action() from a report gets the new one. A redirect puts the cursor in its address
// field, as it can't be valid without one.
void ZActionItem::userChangedAction()
{
    _keptAction.reset();
    const bool layoutChanged = selectAction();
    if (layoutChanged)
        didChangeLayout();
    didChangeAction();
    didChangeValue();
    if (actionTag() == Redirect)
        _recipientsField->setFocus();
}

// From here on action() builds from the controls. That also drops what they can't show, such as a
// badge action that has the bounce bit set too. While setAction() loads, nothing is dropped.
void ZActionItem::userChangedValue()
{
    if (_showing)
        return;
    _keptAction.reset();
    didChangeValue();
}

void ZActionItem::didChangeLayout()
{
    if (_delegate && _hooks)
        _hooks->actionItemChangedLayout(this);
}

void ZActionItem::didChangeAction()
{
    if (_delegate && _hooks)
        _hooks->actionItemChangedAction(this);
}

// The reason shown in the row is brought up to date first, so it already fits when the host
// reacts. Unlike userChangedValue(), this leaves the kept action alone and reports during loading
// too.
void ZActionItem::didChangeValue()
{
    updateReason();
    if (_delegate && _hooks)
        _hooks->actionItemChangedValue(this);
}

// Asks the host, item by item, which actions may be chosen now, and greys out the others. Without
// a delegate the tagged items are enabled. Separators and the unsupported item are passed over.
void ZActionItem::updateActionPopUp()
{
    auto *model = qobject_cast<QStandardItemModel *>(_actionPopUp->model());
    if (!model)
        return;
    for (int i = 0; i < _actionPopUp->count(); ++i) {
        const QVariant tag = _actionPopUp->itemData(i, zak::ZTagRole);
        if (!tag.isValid() || tag.toLongLong() == Unsupported)
            continue;
        const bool enabled = !_delegate || !_hooks || _hooks->actionItemValidateMenuItem(this, tag.toLongLong());
        if (QStandardItem *item = model->item(i))
            item->setEnabled(enabled);
    }
}

// Reads back what updateActionPopUp() last stored in the model and doesn't ask the host again. A
// tag that is not in the pop-up counts as disabled.
bool ZActionItem::isActionEnabled(qint64 tag) const
{
    const auto *model = qobject_cast<const QStandardItemModel *>(_actionPopUp->model());
    const int index = zak::ZAK_itemWithTag(_actionPopUp, tag);
    return model && index >= 0 && model->item(index)->isEnabled();
}

// Shows the folder's name, with account and full path in the tool tip; null clears both. The kept
// action stays, so a folder set from code doesn't replace a stored action. Code acting for the
// user has to reset _keptAction before the call, because the change is reported from here.
void ZActionItem::setFolder(const std::shared_ptr<ZFolder> &folder)
{
    _folder = folder;
    _folderField->setText(folder ? ostrel::displayName(*folder) : QString());
    _folderField->setToolTip(QString());
    if (folder)
        if (const auto account = ostrel::account(*folder))
            _folderField->setToolTip(zFormat("%@/%@", account->name(), ostrel::fullDisplayName(*folder)));
    didChangeValue();
}

// Puts back the notice defaults: null title and message, and type 1 for both states. Bit 1 of a
// type means that a notice is posted; the options panel shows bit 2 as an unticked fade-out box.
// It reports no change to the host.
void ZActionItem::resetGrowlOptions()
{
    _growlTitle = QString();
    _growlMessage = QString();
    _growlActiveType = 1;
    _growlInactiveType = 1;
}

// The order of the tests matters. An unknown tag raises, then a kept action is returned as it is,
// even where the row finds its settings incomplete, and only then must the row be valid to build a
// new one. Null means there is nothing to store. Paths go in as typed, with a leading tilde not
// expanded.
std::shared_ptr<ZAction> ZActionItem::action() const
{
    const qint64 tag = actionTag();
    if (!viewForTag(tag))
        ostrel::raiseIllegalTag("-[ZActionItem action]");
    if (_keptAction)
        return _keptAction;
    if (!isValid())
        return nullptr;
    switch (tag) {
    case Move: return std::make_shared<ZTransferAction>(_folder);
    case Copy: return std::make_shared<ZCopyAction>(_folder);
    case Extract: return std::make_shared<ZExtractAction>(_folder);
    case Sound: return std::make_shared<ZSoundAction>(_soundPopUp->currentText());
    case DockBadge: return std::make_shared<ZDockAction>(ZDockAction::Badge);
    // The types are bit flags: Bounce alone, or Bounce together with KeepBouncing when the box is
    // ticked.
    case Bounce:
        return std::make_shared<ZDockAction>(_keepBouncingCheckBox->isChecked()
                                                 ? ZDockAction::Bounce | ZDockAction::KeepBouncing
                                                 : ZDockAction::Bounce);
    case Notification:
        return std::make_shared<ZGrowlAction>(_growlActiveType, _growlInactiveType, _growlTitle, _growlMessage);
    case Redirect: {
        // To is put in even though Cc and Bcc are left out when empty: isValid() has already made
        // sure that To holds more than spaces.
        QVariantMap recipients{{QStringLiteral("To"), _recipientsField->text()}};
        if (!_ccField->text().isEmpty())
            recipients.insert(QStringLiteral("Cc"), _ccField->text());
        if (!_bccField->text().isEmpty())
            recipients.insert(QStringLiteral("Bcc"), _bccField->text());
        return std::make_shared<ZRedirectAction>(recipients);
    }
    case Mark: return flagsActionForTag(ostrel::selectedTag(_statusPopUp));
    case Flag: return std::make_shared<ZFlaggedAction>();
    case Label: return std::make_shared<ZLabelAction>(ostrel::selectedTag(_labelPopUp));
    case Charset: {
        // The first item stands for no charset: the message's own.
        const QVariant charset = zak::ZAK_representedObjectOfSelectedItem(_charsetPopUp);
        return std::make_shared<ZCharsetAction>(charset.isValid() ? charset.toString() : QString());
    }
    case Delete: return std::make_shared<ZDeleteAction>(_immediatelyCheckBox->isChecked());
    case SaveAttachments: return std::make_shared<ZSaveAttachmentsAction>(_directoryField->text());
    case RunProgram: return std::make_shared<ZAppleScriptAction>(_fileField->text());
    default: return nullptr;
    }
}

// Takes the unsupported item away once another one is selected. While it is still current it stays
// and the flag stays set, so a later call can finish the job.
void ZActionItem::removeUnsupportedItem()
{
    if (!_unsupportedItemAdded)
        return;
    const int index = zak::ZAK_itemWithTag(_actionPopUp, Unsupported);
    if (index >= 0 && index != _actionPopUp->currentIndex())
        _actionPopUp->removeItem(index);
    else if (index >= 0)
        return; // still shown
    _unsupportedItemAdded = false;
}

// Loads a stored action, or null for a new row, which starts as a move. The branches go from the
// actions with controls down to the unsupported page, and each selects its tag before filling its
// page. Whatever branch is taken, a stored action stays in _keptAction, so loading and reading
// back changes nothing.
void ZActionItem::setAction(const std::shared_ptr<ZAction> &action)
{
    _showing = true;
    // The stored action first, so that the host sees a row that keeps one
    // (it gives no default folder to a stored move whose folder is gone).
    _keptAction = action;
    const qint64 oldTag = actionTag();
    // Selects quietly where nothing changes: the host hears of a layout if the page was swapped,
    // and of an action if the page or the tag differs from before the load. Loading a copy into a
    // row showing a move keeps the page but reports the action.
    const auto select = [&](qint64 tag) {
        zak::ZAK_selectItemWithTag(_actionPopUp, tag);
        const bool layoutChanged = selectAction();
        if (layoutChanged)
            didChangeLayout();
        if (layoutChanged || tag != oldTag)
            didChangeAction();
    };
    const QString name = action ? action->className() : QString();
    // The cast gives access to the folder, and the class name decides which of the three it is.
    // Another kind of ZMessageAction fails the name test and goes on to the branches below.
    if (const auto message = std::dynamic_pointer_cast<ZMessageAction>(action);
        message && (name == QLatin1String("ZTransferAction") || name == QLatin1String("ZCopyAction") ||
                    name == QLatin1String("ZExtractAction"))) {
        select(name == QLatin1String("ZTransferAction") ? Move : name == QLatin1String("ZCopyAction") ? Copy : Extract);
        const auto folder = message->folder();
        setFolder(folder);
        if (!folder)
            // A target whose account is missing for now is kept as it is.
            _folderField->setText(zFormat(ZLocalizedString(actionTable, "%@ (not found)"), message->folderFullName()));
    } else if (const auto sound = std::dynamic_pointer_cast<ZSoundAction>(action)) {
        select(Sound);
        // findText() gives -1 for a sound that is not in the list. Nothing is then selected and
        // invalidReason() asks for a sound.
        _soundPopUp->setCurrentIndex(_soundPopUp->findText(sound->soundName(), Qt::MatchExactly));
    } else if (const auto dock = std::dynamic_pointer_cast<ZDockAction>(action)) {
        // The badge bit wins when both are set: a type of Badge with Bounce shows as the badge
        // action. The check box still takes the bounce setting, ready for a switch to Bounce.
        select(dock->type() & ZDockAction::Badge ? DockBadge : Bounce);
        if (dock->type() & ZDockAction::Bounce)
            _keepBouncingCheckBox->setChecked(dock->type() & ZDockAction::KeepBouncing);
    } else if (const auto growl = std::dynamic_pointer_cast<ZGrowlAction>(action)) {
        select(Notification);
        _growlTitle = growl->title();
        _growlMessage = growl->message();
        _growlActiveType = growl->activeType();
        _growlInactiveType = growl->inactiveType();
    } else if (const auto redirect = std::dynamic_pointer_cast<ZRedirectAction>(action);
               redirect && name == QLatin1String("ZRedirectAction")) {
        select(Redirect);
        _recipientsField->setText(redirect->recipients().value(QStringLiteral("To")).toString());
        _ccField->setText(redirect->recipients().value(QStringLiteral("Cc")).toString());
        _bccField->setText(redirect->recipients().value(QStringLiteral("Bcc")).toString());
    } else if (const qint64 status = action ? tagForFlagsAction(*action) : -1; status >= 0) {
        select(Mark);
        zak::ZAK_selectItemWithTag(_statusPopUp, status);
    } else if (name == QLatin1String("ZFlaggedAction")) {
        select(Flag);
    } else if (const auto label = std::dynamic_pointer_cast<ZLabelAction>(action);
               label && zak::ZAK_itemWithTag(_labelPopUp, label->label()) >= 0) {
        select(Label);
        zak::ZAK_selectItemWithTag(_labelPopUp, label->label());
    } else if (const auto charset = std::dynamic_pointer_cast<ZCharsetAction>(action)) {
        select(Charset);
        // A charset that the pop-up doesn't list shows as Automatic. The kept action still carries
        // its own name, so it is lost only when something in the row is changed.
        if (!zak::ZAK_selectItemWithRepresentedObject(_charsetPopUp, charset->charset()))
            _charsetPopUp->setCurrentIndex(0);
    } else if (const auto remove = std::dynamic_pointer_cast<ZDeleteAction>(action)) {
        select(Delete);
        _immediatelyCheckBox->setChecked(remove->deletesImmediately());
    } else if (const auto save = std::dynamic_pointer_cast<ZSaveAttachmentsAction>(action)) {
        select(SaveAttachments);
        _directoryField->setText(save->path());
    } else if (const auto script = std::dynamic_pointer_cast<ZAppleScriptAction>(action)) {
        select(RunProgram);
        _fileField->setText(script->path());
    } else if (action) {
        // A reply, a forward, anything the row has no controls for: kept.
        if (zak::ZAK_itemWithTag(_actionPopUp, Unsupported) < 0) {
            _actionPopUp->addItem(ZLocalizedString(actionTable, "Unsupported action"));
            _actionPopUp->setItemData(_actionPopUp->count() - 1, Unsupported, zak::ZTagRole);
            _unsupportedItemAdded = true;
        }
        // Replies and forwards get readable words; another class shows under its class name.
        QString what = name;
        if (name == QLatin1String("ZReplyAction"))
            what = ZLocalizedString(actionTable, "Reply to the sender");
        else if (name == QLatin1String("ZForwardAction"))
            what = ZLocalizedString(actionTable, "Forward");
        _unsupportedLabel->setText(zFormat(ZLocalizedString(actionTable, "%@ (kept as it is)"), what));
        select(Unsupported);
    } else {
        _keptAction.reset();
        select(Move);
    }
    if (actionTag() != Unsupported)
        removeUnsupportedItem();
    // Loading is over before the last report, which comes when the fields are complete, so the
    // reason and the host's own checks see the finished row.
    _showing = false;
    didChangeValue();
}

// Replaces a leading tilde with the home folder: with /home/me as home, "~/bin/sort" drops its
// first character and becomes "/home/me/bin/sort". Other text, such as "~other/bin", comes back
// unchanged. The result is used for checks and dialog starts and isn't written back to the field.
QString ZActionItem::expandedPath(const QString &text) const
{
    if (text == QLatin1String("~"))
        return QDir::homePath();
    if (text.startsWith(QLatin1String("~/")))
        return QDir::homePath() + text.mid(1);
    return text;
}

// Says what the current page still lacks, or gives an empty string when it is complete, which is
// how isValid() decides. Fields with nothing but spaces count as empty. Actions without a required
// setting, the unsupported one among them, take the default branch and are complete.
QString ZActionItem::invalidReason() const
{
    switch (actionTag()) {
    case Move:
    case Copy:
    case Extract:
        // A stored action whose folder can't be found now has a null _folder but passes, because
        // action() returns the kept object with its target intact.
        if (!_folder && !_keptAction)
            return ZLocalizedString(actionTable, "Choose a folder.");
        return QString();
    case Sound:
        if (_soundPopUp->currentIndex() < 0)
            return ZLocalizedString(actionTable, "Choose a sound.");
        return QString();
    case Redirect:
        if (_recipientsField->text().trimmed().isEmpty())
            return ZLocalizedString(actionTable, "Type the address to redirect to.");
        return QString();
    case Label:
        if (_labelPopUp->currentIndex() < 0)
            return ZLocalizedString(actionTable, "Choose a label.");
        return QString();
    case Charset:
        if (_charsetPopUp->currentIndex() < 0)
            return ZLocalizedString(actionTable, "Choose a character set.");
        return QString();
    case SaveAttachments:
        if (_directoryField->text().trimmed().isEmpty())
            return ZLocalizedString(actionTable, "Choose the folder to save attachments to.");
        return QString();
    case RunProgram: {
        // Only a program the user alone can change runs; a stored one too.
        const QString path = _fileField->text();
        if (path.trimmed().isEmpty())
            return ZLocalizedString(actionTable, "Choose the program to run.");
        return ostrel::unsafeUserProgramReason(expandedPath(path));
    }
    default:
        return QString();
    }
}

bool ZActionItem::isValid() const
{
    if (!viewForTag(actionTag()))
        ostrel::raiseIllegalTag("-[ZActionItem isValid]");
    return invalidReason().isEmpty();
}

// The reason is the tool tip of the whole row for each kind of action; the label is made visible
// for a program only, where the text tells what is wrong with the chosen file.
void ZActionItem::updateReason()
{
    const QString reason = invalidReason();
    _reasonLabel->setText(reason);
    _mainView->setToolTip(reason);
    _reasonLabel->setAccessibleName(reason);
    _reasonLabel->setVisible(!reason.isEmpty() && actionTag() == RunProgram);
}

void ZActionItem::validateEditing()
{
    // Line edits hold their text as typed: nothing to commit.
}

// False says that there was no edit in progress to give up.
bool ZActionItem::abortEditing()
{
    return false;
}

// The text field that leads the current page, or null for pages that have none. The folder field
// is read-only but can still take the focus.
QWidget *ZActionItem::firstKeyView() const
{
    switch (actionTag()) {
    case Move:
    case Copy:
    case Extract: return _folderField;
    case Redirect: return _recipientsField;
    case SaveAttachments: return _directoryField;
    case RunProgram: return _fileField;
    default: return nullptr;
    }
}

// The state lives in the minus button itself; a disabled button sends no click, so the host gets
// no delete request from this row.
bool ZActionItem::isDeletable() const
{
    return _deleteButton->isEnabled();
}

void ZActionItem::setDeletable(bool deletable)
{
    _deleteButton->setEnabled(deletable);
}

// The row neither adds nor removes rows itself; the host owns the list and decides where the new
// one goes.
void ZActionItem::addButtonClicked()
{
    if (_delegate && _hooks)
        _hooks->actionItemAddButtonClicked(this);
}

void ZActionItem::deleteButtonClicked()
{
    if (_delegate && _hooks)
        _hooks->actionItemDeleteButtonClicked(this);
}

void ZActionItem::chooseFolderClicked()
{
    // The selector runs its own event loop, and this row may be deleted meanwhile. The guarded
    // pointer is tested before a member is touched again.
    const QPointer<ZActionItem> self(this);
    const auto selector = ZFolderSelector::folderSelector();
    if (selector->runModalForFolder(_folder, {}) != ZFolderSelector::OK || !self)
        return;
    // Reset before setFolder(), which reports the new value at once; the host would otherwise
    // still read the old stored action.
    _keptAction.reset();
    setFolder(selector->folder());
}

void ZActionItem::chooseDirectoryClicked()
{
    const QString title = ZLocalizedString("OpenPanel", "Choose");
    QString start = QDir::homePath();
    // Opens at the folder already typed, if it exists, and else in the home folder.
    if (const QFileInfo info(expandedPath(_directoryField->text())); !_directoryField->text().isEmpty() && info.isDir())
        start = info.canonicalFilePath();
    const QPointer<ZActionItem> self(this);
    const QString directory = QFileDialog::getExistingDirectory(_mainView, title, start, QFileDialog::ShowDirsOnly);
    if (!self || directory.isEmpty())
        return;
    QString shown = directory;
    // Shortens a path below home: "/home/me/Mail" becomes "~/Mail". The slash in the test keeps
    // "/home/meadow" from matching a home of "/home/me". The home folder itself becomes "~", which
    // expandedPath() also understands.
    if (shown == QDir::homePath() || shown.startsWith(QDir::homePath() + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(QDir::homePath().size());
    _directoryField->setText(shown);
    // setText() doesn't send textEdited, so the change has to be reported by hand.
    userChangedValue();
}

void ZActionItem::chooseFileClicked()
{
    const QString title = ZLocalizedString("OpenPanel", "Choose");
    QString start = QDir::homePath();
    if (const QFileInfo info(expandedPath(_fileField->text())); !_fileField->text().isEmpty() && info.isFile())
        start = info.absolutePath();
    const QPointer<ZActionItem> self(this);
    const QString file = QFileDialog::getOpenFileName(_mainView, title, start);
    if (!self || file.isEmpty())
        return;
    QString shown = file;
    // Home itself needs no case here, unlike in chooseDirectoryClicked(), as the result is a file.
    if (shown.startsWith(QDir::homePath() + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(QDir::homePath().size());
    _fileField->setText(shown);
    userChangedValue();
}

// The signal behind this also comes when the current sound is picked again, so the user can hear
// it once more. Each pick counts as a change of value.
void ZActionItem::soundPopUpClicked()
{
    if (_soundPopUp->currentIndex() >= 0)
        ZSoundPlayer::sharedPlayer()->playSoundNamed(_soundPopUp->currentText());
    userChangedValue();
}

// Builds the notice options dialog once, on first use, as a child of the row's view. One pair of
// boxes serves two states, program in front or not, and the pop-up decides whose settings they
// show. The dialog works on the cache members, not on the row's own types.
void ZActionItem::buildGrowlSettingsPanel()
{
    auto *panel = new QDialog(_mainView);
    panel->setObjectName(QStringLiteral("growlSettingsPanel"));
    panel->setWindowTitle(ZLocalizedString(actionTable, "Notice options"));
    panel->setModal(true);
    auto *form = new QFormLayout;
    _growlTitleField = newActionField(panel, "growlTitleField", "Title");
    _growlTitleField->setPlaceholderText(ZLocalizedString(actionTable, "The rule's name"));
    _growlMessageField = newActionField(panel, "growlMessageField", "Message");
    _growlMessageField->setPlaceholderText(ZLocalizedString(actionTable, "The message's sender and subject"));
    _growlActivePopUp = new QComboBox(panel);
    _growlActivePopUp->setObjectName(QStringLiteral("growlActivePopUp"));
    _growlActivePopUp->setAccessibleName(ZLocalizedString(actionTable, "When the program is"));
    ostrel::addTaggedItem(_growlActivePopUp, actionTable, "Not in front", 0);
    ostrel::addTaggedItem(_growlActivePopUp, actionTable, "In front", 1);
    _growlNotifyCheckBox = new QCheckBox(ZLocalizedString(actionTable, "Post a notice"), panel);
    _growlNotifyCheckBox->setObjectName(QStringLiteral("growlNotifyCheckBox"));
    _growlFadeOutCheckBox = new QCheckBox(ZLocalizedString(actionTable, "Fade out by itself"), panel);
    _growlFadeOutCheckBox->setObjectName(QStringLiteral("growlFadeOutCheckBox"));
    form->addRow(ZLocalizedString(actionTable, "Title:"), _growlTitleField);
    form->addRow(ZLocalizedString(actionTable, "Message:"), _growlMessageField);
    form->addRow(ZLocalizedString(actionTable, "When the program is:"), _growlActivePopUp);
    form->addRow(QString(), _growlNotifyCheckBox);
    form->addRow(QString(), _growlFadeOutCheckBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, panel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("growlOKButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("growlCancelButton"));
    auto *layout = new QVBoxLayout(panel);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, panel, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, panel, &QDialog::reject);

    // Returns a reference to the cache of the state the pop-up shows now, so the same lambda can
    // read and write. It looks the state up on each call.
    const auto cache = [this]() -> qint64 & {
        return ostrel::selectedTag(_growlActivePopUp) == 1 ? _growlActiveCache : _growlInactiveCache;
    };
    const auto refresh = [this, cache] {
        // A copy taken before the boxes are set, because setting them can run the toggled
        // handlers. These write to the cache too, but by then the pop-up has moved on, so the same
        // bits go back to the same state.
        const qint64 type = cache();
        _growlNotifyCheckBox->setChecked(type & 1);
        _growlFadeOutCheckBox->setEnabled(type & 1);
        _growlFadeOutCheckBox->setChecked(!(type & 2));
    };
    connect(_growlActivePopUp, &QComboBox::currentIndexChanged, panel, refresh);
    connect(_growlNotifyCheckBox, &QCheckBox::toggled, panel, [this, cache](bool on) {
        // Changes the notice bit and leaves the other one: unticking turns 3 into 2, and ticking
        // again gives 3.
        cache() = on ? (cache() | 1) : (cache() & ~qint64(1));
        _growlFadeOutCheckBox->setEnabled(on);
    });
    connect(_growlFadeOutCheckBox, &QCheckBox::toggled, panel,
            [cache](bool on) { cache() = on ? (cache() & ~qint64(2)) : (cache() | 2); });
    _growlSettingsPanel = panel;
}

// Fills the dialog from the row, runs it and takes the result over on OK. Title, message and types
// stay untouched until then, so Cancel needs no undoing: the next call fills the fields and caches
// afresh.
void ZActionItem::growlOptionsClicked()
{
    if (!_growlSettingsPanel)
        buildGrowlSettingsPanel();
    _growlTitleField->setText(_growlTitle);
    _growlMessageField->setText(_growlMessage);
    _growlActiveCache = _growlActiveType;
    _growlInactiveCache = _growlInactiveType;
    // Shown for the state "not in front" first, its boxes from the cache.
    {
        // With the signal blocked, the boxes are filled by the lines below. They couldn't rely on
        // it anyway, as it doesn't come when the pop-up already stands at this item.
        const QSignalBlocker blocker(_growlActivePopUp);
        zak::ZAK_selectItemWithTag(_growlActivePopUp, 0);
    }
    _growlNotifyCheckBox->setChecked(_growlInactiveCache & 1);
    _growlFadeOutCheckBox->setEnabled(_growlInactiveCache & 1);
    const QSignalBlocker fadeBlocker(_growlFadeOutCheckBox);
    _growlFadeOutCheckBox->setChecked(!(_growlInactiveCache & 2));

    const QPointer<ZActionItem> self(this);
    const QPointer<QDialog> panel = _growlSettingsPanel;
    // Queued, because exec() blocks until the dialog ends: the signal goes out from the dialog's
    // own event loop, when it is up. The guarded pointer covers a dialog that is gone by then.
    QMetaObject::invokeMethod(this, [this, panel] {
        if (panel)
            Q_EMIT growlSettingsPanelShown(panel);
    }, Qt::QueuedConnection);
    const int code = panel->exec();
    // The row or the dialog may have been deleted while exec() ran, for example together with the
    // window they sit in.
    if (!self || !panel)
        return;
    panel->hide();
    if (code != QDialog::Accepted)
        return;
    const QString title = _growlTitleField->text();
    const QString message = _growlMessageField->text();
    // Empty text is stored as a null string, the same value that resetGrowlOptions() sets.
    _growlTitle = title.isEmpty() ? QString() : title;
    _growlMessage = message.isEmpty() ? QString() : message;
    _growlActiveType = _growlActiveCache;
    _growlInactiveType = _growlInactiveCache;
    userChangedValue();
}
