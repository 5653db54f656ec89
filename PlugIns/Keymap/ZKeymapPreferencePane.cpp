/*
 * Shows the keys bound to actions or menu items and carries a change from the button click through
 * to the running program and the file. The constructor reads the bindings and the allowed actions;
 * loadMainView builds the widgets, and the pop-up's _mode then decides what the tree, the key list
 * and the buttons work on. Add and Edit store _action and _key and open the sheet. OKButtonClicked
 * checks for a conflict, endSheet closes the sheet, and _sheetDidEnd passes the key to
 * applyActionKey or applyMenuKey. A non-null _action marks a sheet in progress.
 */
#include "PlugIns/Keymap/ZKeymapPreferencePane.h"

#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZArchiveFileRecovery.h"
#include "Ostrel/desktop/keys/ZKeymapFiles.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/runtime/ZClass.h"
#include "PlugIns/Keymap/ZKeyAssignmentSheet.h"
#include "PlugIns/Keymap/ZKeyBindingFile.h"
#include "PlugIns/PaneSupport/ZPaneAlerts.h"
#include "PlugIns/PaneSupport/ZPaneClassLookup.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/keys/ZKeyBindManager.h"
#include "ZAppKit/keys/ZKeyEvents.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <utility>

namespace {

// The English text is itself the lookup key in the "Keymap" table, so rewording a string here also
// means changing its entry there. Action names come from the "Actions" table instead.
QString text(const char *english)
{
    return ZLocalizedString("Keymap", english);
}

// "selectNextMessage:" reads "Select Next Message": the English text the
// "Actions" table is keyed by.
QString englishActionName(const QString &action)
{
    // Each capital after the first letter starts a new word, so a run of capitals is split too:
    // "showURL:" gives "Show U R L". Reading stops at the first colon.
    QString words;
    for (const QChar c : action) {
        if (c == QLatin1Char(':'))
            break;
        if (c.isUpper() && !words.isEmpty())
            words += QLatin1Char(' ');
        words += words.isEmpty() ? c.toUpper() : c;
    }
    return words;
}

// Expects nothing at path: QFile::copy does not replace an existing file, and the failed copy
// would lead to an empty binding file being written there instead of the defaults.
void copyDefaults(const QString &defaultPath, const QString &path)
{
    if (defaultPath.isEmpty() || !QFile::copy(defaultPath, path)) {
        // No default resource: an empty file of the pane's own form.
        QString error;
        if (!zkeymap::writeKeyBindingFile({}, path, &error))
            ZLog("Could not create the key-binding file '%@': %@", path, error);
        return;
    }
    // QFile::copy carries the permissions of the source over, so a read-only default would give
    // the user a read-only file. This leaves the copy readable and writable by its owner.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

constexpr int actionRole = Qt::UserRole;
constexpr int entryRole = Qt::UserRole + 1;
// The same number as actionRole without a clash: this one is set on rows of the key list, the
// other on rows of the tree.
constexpr int keyRole = Qt::UserRole;

} // namespace

ZKeymapPreferencePane::ZKeymapPreferencePane(std::shared_ptr<ZBundle> bundle)
    : m_bundle(std::move(bundle))
{
    // The paths must be set before readBindings, which may already create the user's file or set
    // it aside. Constructing a pane can therefore touch the disk before any view exists.
    const QString folder = ZApplicationSupportFolderPath();
    m_bindingPath = ostrel::customKeyBindingPath(folder);
    m_menuBindingPath = ostrel::customMenuKeyBindingPath(folder);
    m_defaultPath = ostrel::defaultKeyBindingPath();
    readBindings();

    const QString actionsPath = m_bundle ? m_bundle->pathForResource(QStringLiteral("Actions"), QStringLiteral("plist")) : QString();
    QVariant actions;
    // A list that cannot be read is only logged. The actions value then stays invalid, its
    // toList() is empty, and the pane opens with no rows in Actions mode.
    try {
        if (!actionsPath.isEmpty())
            actions = ZPropertyList::readFile(actionsPath);
    } catch (const ZException &e) {
        ZLog("Could not read the actions of the Keymap pane: %@", e.reason());
    }
    for (const QVariant &action : actions.toList()) {
        // A file names only actions the program allows.
        if (ZActionRegistry::isRegistered(action.toString()))
            _actions << action.toString();
        else
            ZLog("The Keymap pane leaves out the action '%@': it is not allowed", action.toString());
    }
}

ZKeymapPreferencePane::~ZKeymapPreferencePane()
{
    // The QPointer is null if the view has already been destroyed, and deleting null does nothing.
    // Done in the destructor's body, the child widgets go while the pane's members are still there
    // for their signals.
    delete m_mainView.data();
}

// Ends with _bindings filled from the first source that can be read: the user's file, then the
// default file, then an empty map. A missing user file is created from the defaults first, without
// a notice.
void ZKeymapPreferencePane::readBindings()
{
    if (!QFile::exists(m_bindingPath)) {
        copyDefaults(m_defaultPath, m_bindingPath);
    } else if (QString problem; !zkeymap::readKeyBindingFile(m_bindingPath, &problem)) {
        // Kept aside, not overwritten: the user may want it back.
        const QString aside = ostrel::setArchiveAside(m_bindingPath);
        ZLog("The key-binding file '%@' could not be read (%@); set aside as '%@'", m_bindingPath, problem, aside);
        // Kept for didSelect, as there is no window yet to hang an alert on. An empty aside means
        // the file could not be set aside, and the text then names its old place.
        m_notice = aside.isEmpty()
            ? zFormat(text("Your key bindings in \"%@\" could not be read. The default key bindings are shown.")
                          .toUtf8().constData(), m_bindingPath)
            : zFormat(text("Your key bindings could not be read. The file was kept as \"%@\", and the default key "
                           "bindings are used.").toUtf8().constData(), aside);
        // Only a file that was really set aside leaves the path free for the copy. Otherwise the
        // unreadable file stays, and the second read below falls back to the defaults.
        if (!aside.isEmpty())
            copyDefaults(m_defaultPath, m_bindingPath);
    }
    std::optional<QVariantMap> bindings = zkeymap::readKeyBindingFile(m_bindingPath);
    if (!bindings)
        bindings = zkeymap::readKeyBindingFile(m_defaultPath);
    _bindings = bindings.value_or(QVariantMap());
}

// Looked up anew on each call, so callers must test the result for null and then leave out the
// live step while still updating _bindings and the file.
std::shared_ptr<ZKeyBindManager> ZKeymapPreferencePane::manager() const
{
    if (!zpane::classNamed(QStringLiteral("ZKeyBindManager")))
        return nullptr;
    return ZKeyBindManager::defaultManager();
}

QWidget *ZKeymapPreferencePane::loadMainView()
{
    // A repeated call returns the same view. The plain widget pointers below belong to children of
    // m_mainView and are valid only as long as it lives.
    if (m_mainView)
        return m_mainView;
    m_mainView = new QWidget;
    m_mainView->setObjectName(QStringLiteral("KeymapPane"));

    _modePopUp = new QComboBox(m_mainView);
    _modePopUp->setObjectName(QStringLiteral("modePopUp"));
    // The mode is kept as item data because the positions do not match the enum: Actions is at
    // index 0 but has the value 1. Being added first, it is also the mode the pane starts in.
    _modePopUp->addItem(text("Actions"), qint64(ActionsMode));
    _modePopUp->addItem(text("Menus"), qint64(MenusMode));
    auto *modeLabel = new QLabel(text("&Keys for:"), m_mainView);
    modeLabel->setBuddy(_modePopUp);

    _actionsTable = new QTreeWidget(m_mainView);
    _actionsTable->setObjectName(QStringLiteral("actionsTable"));
    _actionsTable->setHeaderLabels({text("Action")});
    _actionsTable->setAccessibleName(text("Actions and menu items"));
    _actionsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _actionsTable->setUniformRowHeights(true);

    _keysTable = new QListWidget(m_mainView);
    _keysTable->setObjectName(QStringLiteral("keysTable"));
    _keysTable->setAccessibleName(text("Keys"));
    _keysTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *keysLabel = new QLabel(text("Keys:"), m_mainView);
    keysLabel->setBuddy(_keysTable);

    _addButton = new QPushButton(text("Add\u2026"), m_mainView);
    _addButton->setObjectName(QStringLiteral("addButton"));
    _editButton = new QPushButton(text("Edit\u2026"), m_mainView);
    _editButton->setObjectName(QStringLiteral("editButton"));
    _deleteButton = new QPushButton(text("Delete"), m_mainView);
    _deleteButton->setObjectName(QStringLiteral("deleteButton"));
    _defaultButton = new QPushButton(text("Restore Defaults"), m_mainView);
    _defaultButton->setObjectName(QStringLiteral("defaultButton"));

    auto *top = new QHBoxLayout;
    top->addWidget(modeLabel);
    top->addWidget(_modePopUp);
    top->addStretch();
    auto *right = new QWidget(m_mainView);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(keysLabel);
    rightLayout->addWidget(_keysTable);
    auto *keyButtons = new QHBoxLayout;
    keyButtons->addWidget(_addButton);
    keyButtons->addWidget(_editButton);
    keyButtons->addWidget(_deleteButton);
    rightLayout->addLayout(keyButtons);
    auto *splitter = new QSplitter(Qt::Horizontal, m_mainView);
    splitter->addWidget(_actionsTable);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(_defaultButton);
    bottom->addStretch();
    auto *layout = new QVBoxLayout(m_mainView);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);
    m_mainView->resize(620, 420);

    _keyAssignmentPanel = new ZKeyAssignmentSheet(m_mainView);
    connect(_keyAssignmentPanel, &ZKeyAssignmentSheet::okClicked, this, &ZKeymapPreferencePane::OKButtonClicked);
    connect(_keyAssignmentPanel, &ZKeyAssignmentSheet::cancelClicked, this, &ZKeymapPreferencePane::cancelButtonClicked);
    // Escape and closing the sheet's window count as Cancel.
    connect(_keyAssignmentPanel, &QDialog::rejected, this, [this] {
        // When the pane closes the sheet itself, endSheet has already set _action to null, so this
        // does nothing. It acts only when the dialog was rejected on its own, by Escape for
        // example.
        if (!_action.isNull())
            cancelButtonClicked();
    });

    connect(_modePopUp, &QComboBox::activated, this, &ZKeymapPreferencePane::modePopUpClicked);
    connect(_actionsTable, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The keys must be reloaded first: in Menus mode _updateButtons counts the rows of the key
        // list to decide whether Add is allowed.
        reloadKeys();
        _updateButtons();
    });
    connect(_keysTable, &QListWidget::itemSelectionChanged, this, &ZKeymapPreferencePane::_updateButtons);
    // Going through click() keeps the button's state in force, since a disabled button ignores it.
    connect(_keysTable, &QListWidget::itemDoubleClicked, this, [this] { _editButton->click(); });
    // The buttons' work runs on the next pass of the loop, after the click.
    connect(_addButton, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ZKeymapPreferencePane::_addButtonClicked); });
    // The pane is the timer's context, so a call still waiting when the pane is destroyed is
    // dropped. The handlers read the selection when they run, which is why they check again that
    // something is selected.
    connect(_editButton, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ZKeymapPreferencePane::_editButtonClicked); });
    connect(_deleteButton, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ZKeymapPreferencePane::_deleteButtonClicked); });
    connect(_defaultButton, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ZKeymapPreferencePane::_defaultButtonClicked); });

    // Must come last, as it reads the pop-up and fills the tables made above.
    mainViewDidLoad();
    return m_mainView;
}

void ZKeymapPreferencePane::mainViewDidLoad()
{
    // Taken once from the first size, 620 by 420 unless the layout demands more, and kept if the
    // view is built again. Until then minSize() returns an invalid size.
    if (_minSize.isEmpty())
        _minSize = m_mainView->size();
    // _mode has to be set before the three calls below, as each of them branches on it.
    _mode = _modePopUp->currentData().toLongLong();
    reloadActions();
    _updateButtons();
    _updateDefaultButton();
}

QWidget *ZKeymapPreferencePane::initialKeyView() const
{
    return _actionsTable;
}

void ZKeymapPreferencePane::didSelect()
{
    if (m_notice.isEmpty())
        return;
    // Emptied before the alert opens, so that selecting the pane again does not repeat the notice.
    const QString notice = std::exchange(m_notice, QString());
    zpane::beginAlertSheet(_window(), zpane::ZAlertStyle::Warning, text("Your key bindings could not be read."),
                           notice, zpane::ZAlertButtons::OK);
}

QWidget *ZKeymapPreferencePane::_window() const
{
    return m_mainView ? m_mainView->window() : nullptr;
}

void ZKeymapPreferencePane::modePopUpClicked()
{
    const qint64 mode = _modePopUp->currentData().toLongLong();
    // QComboBox::activated also fires when the user picks the entry already shown. Reloading then
    // would clear the tree and lose the selection.
    if (mode == _mode)
        return;
    _mode = mode;
    reloadActions();
    _updateButtons();
    _updateDefaultButton();
}

QString ZKeymapPreferencePane::shownActionName(const QString &action) const
{
    // The words built by englishActionName are the lookup key, so a change to how it splits names
    // would miss the table's existing entries.
    return ZLocalizedString("Actions", englishActionName(action).toUtf8().constData());
}

// Rebuilds the tree and, in Menus mode, m_entries with it. Pointers handed out earlier by
// selectedEntry are invalid afterwards, and the selection is gone, so the closing reloadKeys
// empties the key list.
void ZKeymapPreferencePane::reloadActions()
{
    _actionsTable->clear();
    m_entries.clear();
    if (_mode == ActionsMode) {
        for (const QString &action : std::as_const(_actions)) {
            auto *row = new QTreeWidgetItem(_actionsTable, {shownActionName(action)});
            row->setData(0, actionRole, action);
        }
        _actionsTable->setRootIsDecorated(false);
    } else if (_mode == MenusMode) {
        const QString appName = QCoreApplication::applicationName();
        std::function<void(const QList<ZKeymapMenuKeys::Entry> &, QTreeWidgetItem *)> add =
            [&](const QList<ZKeymapMenuKeys::Entry> &entries, QTreeWidgetItem *parent) {
                for (const auto &entry : entries) {
                    const auto item = entry.item.lock();
                    // An item that no longer exists is skipped together with its submenu.
                    if (!item)
                        continue;
                    // An item without a title is listed under the application's name, so its row
                    // is not blank.
                    const QString title = item->title.isEmpty() ? appName : item->title;
                    auto *row = parent ? new QTreeWidgetItem(parent, {title}) : new QTreeWidgetItem(_actionsTable, {title});
                    // The index is taken before the entry is appended, so it is the entry's own
                    // place. A first menu with two items gets 0, its items 1 and 2, and the next
                    // menu 3.
                    row->setData(0, entryRole, qint64(m_entries.size()));
                    m_entries.push_back(entry);
                    // Appending to m_entries may move its storage, but entry refers to the tree
                    // returned by menuTree(), which lives until the outer call ends.
                    add(entry.submenu, row);
                }
            };
        add(ZKeymapMenuKeys::menuTree(), nullptr);
        _actionsTable->setRootIsDecorated(true);
    }
    reloadKeys();
}

QString ZKeymapPreferencePane::selectedAction() const
{
    const QList<QTreeWidgetItem *> rows = _actionsTable->selectedItems();
    return rows.isEmpty() || _mode != ActionsMode ? QString() : rows.first()->data(0, actionRole).toString();
}

// The result points into m_entries and holds until the next reloadActions. It is null in Actions
// mode and when nothing is selected, and the item it names may be gone, so callers lock it before
// use.
const ZKeymapMenuKeys::Entry *ZKeymapPreferencePane::selectedEntry() const
{
    const QList<QTreeWidgetItem *> rows = _actionsTable->selectedItems();
    if (rows.isEmpty() || _mode != MenusMode)
        return nullptr;
    const qint64 index = rows.first()->data(0, entryRole).toLongLong();
    return index >= 0 && index < qint64(m_entries.size()) ? &m_entries[size_t(index)] : nullptr;
}

QString ZKeymapPreferencePane::selectedKey() const
{
    const QList<QListWidgetItem *> rows = _keysTable->selectedItems();
    return rows.isEmpty() ? QString() : rows.first()->data(keyRole).toString();
}

void ZKeymapPreferencePane::reloadKeys()
{
    _keysTable->clear();
    if (_mode == ActionsMode) {
        const QString action = selectedAction();
        if (action.isEmpty())
            return;
        // _bindings maps a key to its action, so a key has one action but an action may have
        // several keys. Finding them means going through the whole map; two keys with the selected
        // action give two rows.
        for (auto it = _bindings.cbegin(); it != _bindings.cend(); ++it) {
            if (it.value().toString() != action)
                continue;
            QString shown = ZKeyBindManager::humanReadableStringWithKey(it.key());
            auto *row = new QListWidgetItem(shown.isEmpty() ? it.key() : shown, _keysTable);
            // The row keeps the raw key because Edit and Delete look it up in _bindings, where the
            // readable text would not be found.
            row->setData(keyRole, it.key());
        }
    } else if (const ZKeymapMenuKeys::Entry *entry = selectedEntry()) {
        const auto item = entry->item.lock();
        QString key;
        quint64 mask = 0;
        if (item)
            ZKeymapMenuKeys::getKeyEquivalent(*item, &key, &mask);
        // A menu item has a single key equivalent, so the list holds one row or none.
        if (!key.isEmpty()) {
            auto *row = new QListWidgetItem(ZKeyBindManager::humanReadableStringWithKeyEquivalent(key, mask), _keysTable);
            row->setData(keyRole, ZKeyBindManager::keyWithKeyName(ZKeyBindManager::keyNameForKeyEquivalent(key), mask & ~quint64(ZCommandKeyMask)));
        }
    }
}

void ZKeymapPreferencePane::_updateButtons()
{
    bool add = !_actionsTable->selectedItems().isEmpty();
    if (add && _mode == MenusMode) {
        const ZKeymapMenuKeys::Entry *entry = selectedEntry();
        const auto item = entry ? entry->item.lock() : nullptr;
        // A menu item can be given a key only if it opens no submenu, has an action and shows no
        // key yet. An action may always get a further key.
        add = item && !item->submenu && !item->action.isEmpty() && _keysTable->count() == 0;
    }
    _addButton->setEnabled(add);
    const bool keySelected = !_keysTable->selectedItems().isEmpty();
    _editButton->setEnabled(keySelected);
    _deleteButton->setEnabled(keySelected);
}

void ZKeymapPreferencePane::_updateDefaultButton()
{
    // In Actions mode the contents are compared, so setting every key back by hand disables the
    // button too. In Menus mode the mere existence of the file enables it. An unreadable default
    // file counts as an empty map.
    if (_mode == ActionsMode)
        _defaultButton->setEnabled(zkeymap::readKeyBindingFile(m_defaultPath).value_or(QVariantMap()) != _bindings);
    else
        _defaultButton->setEnabled(QFile::exists(m_menuBindingPath));
}

void ZKeymapPreferencePane::_addButtonClicked()
{
    if (_mode == ActionsMode) {
        // The empty key tells applyActionKey that there is no former key to take away.
        if (const QString action = selectedAction(); !action.isEmpty())
            _beginSheetWithAction(action, QString());
    } else if (const ZKeymapMenuKeys::Entry *entry = selectedEntry()) {
        if (const auto item = entry->item.lock(); item && !item->action.isEmpty())
            _beginSheetWithAction(item->action, QString());
    }
}

void ZKeymapPreferencePane::_editButtonClicked()
{
    if (_mode == ActionsMode) {
        const QString action = selectedAction();
        const QString key = selectedKey();
        if (!action.isEmpty() && !key.isEmpty())
            _beginSheetWithAction(action, key);
    } else if (const ZKeymapMenuKeys::Entry *entry = selectedEntry()) {
        const auto item = entry->item.lock();
        if (!item || item->action.isEmpty())
            return;
        QString key;
        quint64 mask = 0;
        ZKeymapMenuKeys::getKeyEquivalent(*item, &key, &mask);
        _beginSheetWithAction(item->action, ZKeyBindManager::keyWithKeyName(ZKeyBindManager::keyNameForKeyEquivalent(key), mask));
    }
}

void ZKeymapPreferencePane::_deleteButtonClicked()
{
    if (_mode == ActionsMode) {
        const QString key = selectedKey();
        if (selectedAction().isEmpty() || key.isEmpty())
            return;
        // Binding the key to an empty action name releases it in the running program. The map, the
        // list and the file follow, so a failed write leaves the key released until the program
        // quits.
        if (const auto live = manager())
            live->bindKey(key, QString());
        _bindings.remove(key);
        reloadKeys();
        writeBindings();
    } else if (const ZKeymapMenuKeys::Entry *entry = selectedEntry()) {
        ZKeymapMenuKeys::setKeyEquivalent(*entry, QString(), ZCommandKeyMask);
        reloadKeys();
        writeMenuBindings(false);
        // Needed after reloadKeys: with the row gone, Add becomes available for this item again.
        _updateButtons();
    }
    _updateDefaultButton();
}

void ZKeymapPreferencePane::_defaultButtonClicked()
{
    zpane::beginAlertSheet(_window(), zpane::ZAlertStyle::Warning,
                           text("Are you sure you want to restore the default key assignments?"),
                           text("All key assignments that you set up is removed.\nThis action cannot be undone."),
                           zpane::ZAlertButtons::OKCancel, [pane = QPointer<ZKeymapPreferencePane>(this)](bool ok) {
                               // The answer arrives later through this callback, when the pane may
                               // already have been destroyed; the QPointer is null in that case.
                               if (pane)
                                   pane->_defaultAlertSheetDidEnd(ok);
                           });
}

void ZKeymapPreferencePane::_defaultAlertSheetDidEnd(bool ok)
{
    if (!ok)
        return;
    if (_mode == ActionsMode) {
        // The old file has to go first, since copyDefaults cannot copy over it. The map and the
        // live manager are then both filled from the new file, which keeps the list and the
        // running program in step.
        QFile::remove(m_bindingPath);
        copyDefaults(m_defaultPath, m_bindingPath);
        _bindings = zkeymap::readKeyBindingFile(m_bindingPath).value_or(QVariantMap());
        if (const auto live = manager()) {
            live->removeAllKeymap();
            live->addKeyBindingFromFile(m_bindingPath);
        }
        reloadKeys();
    } else {
        QFile::remove(m_menuBindingPath);
        // The keys must be back on the menu items before reloadKeys, which reads them from the
        // live items and not from a file.
        ZKeymapMenuKeys::restoreMainMenu();
        reloadKeys();
        _updateButtons();
    }
    _updateDefaultButton();
}

void ZKeymapPreferencePane::_beginSheetWithAction(const QString &action, const QString &key)
{
    if (!_keyAssignmentPanel)
        return;
    // Both stay set until _sheetDidEnd: _action is what the new key will be bound to, _key the one
    // it replaces, or empty for Add.
    _action = action;
    _key = key;
    _keyAssignmentPanel->showKey(key);
    _keyAssignmentPanel->open();
}

// Only decides whether to ask first; nothing is changed here. A key held by another action or item
// brings up an alert, and its OK goes on to endSheet(1). A free key, an empty one or one already
// held by the same target goes there directly.
void ZKeymapPreferencePane::OKButtonClicked()
{
    QString name;
    quint64 modifiers = 0;
    _keyAssignmentPanel->readKey(&name, &modifiers);
    QString readable;
    QString actionName;
    QString otherName;
    if (_mode == ActionsMode) {
        const QString key = ZKeyBindManager::keyWithKeyName(name, modifiers);
        if (key.isEmpty() || !_bindings.contains(key) || _bindings.value(key).toString() == _action) {
            endSheet(1);
            return;
        }
        readable = ZKeyBindManager::humanReadableStringWithKey(key);
        actionName = shownActionName(_action);
        otherName = shownActionName(_bindings.value(key).toString());
    } else {
        const QString keyEquivalent = ZKeyBindManager::keyEquivalentForKeyName(name);
        // Command is added to whatever the sheet reports, as in applyMenuKey. The two masks must
        // be built alike, or the conflict check would look for a different shortcut than the one
        // assigned.
        const quint64 mask = modifiers | ZCommandKeyMask;
        const QList<ZKeymapMenuKeys::Entry> found = ZKeymapMenuKeys::entriesWithKeyEquivalent(keyEquivalent, mask);
        const ZKeymapMenuKeys::Entry *selected = selectedEntry();
        const auto selectedItem = selected ? selected->item.lock() : nullptr;
        // The first match in menu order is the one named in the alert, although applyMenuKey takes
        // the key from every match.
        const auto other = found.isEmpty() ? nullptr : found.first().item.lock();
        if (!other || other == selectedItem) {
            endSheet(1);
            return;
        }
        readable = ZKeyBindManager::humanReadableStringWithKeyEquivalent(keyEquivalent, mask);
        actionName = selectedItem ? selectedItem->title : QString();
        otherName = other->title;
    }
    zpane::beginAlertSheet(
        _keyAssignmentPanel, zpane::ZAlertStyle::Warning,
        zFormat(text("Are you sure you want to assign the key \"%@\" to the action \"%@\"?").toUtf8().constData(),
                readable, actionName),
        zFormat(text("The key is already assigned to the action \"%@\". A click of OK overwrites the former setup.")
                    .toUtf8().constData(), otherName),
        zpane::ZAlertButtons::OKCancel, [pane = QPointer<ZKeymapPreferencePane>(this)](bool ok) {
            // Cancel leaves the sheet open.
            if (pane && ok)
                pane->endSheet(1);
        });
}

void ZKeymapPreferencePane::cancelButtonClicked()
{
    endSheet(0);
}

void ZKeymapPreferencePane::endSheet(int returnCode)
{
    // Without a sheet in progress there is nothing to end, so a second call after the end has no
    // effect.
    if (_action.isNull())
        return;
    const QString action = _action;
    // When the dialog was rejected on its own it is already hidden, so done() is skipped and only
    // the result is handled.
    if (_keyAssignmentPanel && _keyAssignmentPanel->isVisible()) {
        // done() would report the end again through rejected().
        _action = QString();
        _keyAssignmentPanel->done(returnCode);
        // Put back because _sheetDidEnd still needs it: applyActionKey binds the key to _action.
        _action = action;
    }
    _sheetDidEnd(returnCode);
}

void ZKeymapPreferencePane::_sheetDidEnd(int returnCode)
{
    if (returnCode == 1) {
        QString name;
        quint64 modifiers = 0;
        // The sheet is hidden by now but not destroyed, so its key can still be read.
        _keyAssignmentPanel->readKey(&name, &modifiers);
        if (_mode == ActionsMode)
            applyActionKey(name, modifiers);
        else
            applyMenuKey(name, modifiers);
    }
    // Set to a null string, not merely an empty one, because the checks for a sheet in progress
    // use isNull().
    _action = QString();
    _key = QString();
    _updateDefaultButton();
}

// Binds the sheet's key to _action, in the manager first and then in _bindings, the list and the
// file. When a key A is edited to B, B is bound, A is released, and the map loses A and gains B.
void ZKeymapPreferencePane::applyActionKey(const QString &name, quint64 modifiers)
{
    const QString key = ZKeyBindManager::keyWithKeyName(name, modifiers);
    const std::shared_ptr<ZKeyBindManager> live = manager();
    // An emptied key field means removal when an existing key was being edited, and nothing at all
    // when one was being added.
    if (key.isEmpty()) {
        if (_key.isEmpty())
            return;
        if (live)
            live->bindKey(_key, QString());
        _bindings.remove(_key);
        reloadKeys();
        writeBindings();
        return;
    }
    if (_bindings.value(key).toString() == _action)
        return;
    // Without the manager the key is still checked, so the file holds no
    // key the next launch would refuse.
    QString checkedName;
    quint64 checkedFlags = 0;
    const bool bound = live ? live->bindKey(key, _action) : ZKeyBindManager::getKeyName(&checkedName, &checkedFlags, key);
    // A refused key stops here, before the former key is touched, so the old binding survives.
    if (!bound) {
        zpane::beginAlertSheet(_window(), zpane::ZAlertStyle::Warning, text("Error occurred while assigning the key."),
                               zFormat(text("The key \"%@\" cannot be used.").toUtf8().constData(), name),
                               zpane::ZAlertButtons::OK);
        return;
    }
    if (!_key.isEmpty() && _key != key) {
        if (live)
            live->bindKey(_key, QString());
        _bindings.remove(_key);
    }
    // Replaces the action that held this key before, which the user agreed to in OKButtonClicked's
    // alert.
    _bindings.insert(key, _action);
    reloadKeys();
    writeBindings();
}

void ZKeymapPreferencePane::applyMenuKey(const QString &name, quint64 modifiers)
{
    const ZKeymapMenuKeys::Entry *selected = selectedEntry();
    if (!selected)
        return;
    const ZKeymapMenuKeys::Entry entry = *selected;
    const auto item = entry.item.lock();
    const QString keyEquivalent = ZKeyBindManager::keyEquivalentForKeyName(name);
    const quint64 mask = modifiers | ZCommandKeyMask;
    const QList<ZKeymapMenuKeys::Entry> matches = ZKeymapMenuKeys::entriesWithKeyEquivalent(keyEquivalent, mask);
    // The item is already the only one with this shortcut, so neither the menu nor the file needs
    // a change.
    if (matches.size() == 1 && matches.first().item.lock() == item)
        return;
    // Clearing comes before setting because the edited item may itself be among the matches. With
    // the item and one other found, both lose the key and the item then gets it back; in the
    // reverse order it would end up without one.
    for (const auto &match : matches)
        ZKeymapMenuKeys::setKeyEquivalent(match, QString(), ZCommandKeyMask);
    ZKeymapMenuKeys::setKeyEquivalent(entry, keyEquivalent, mask);
    reloadKeys();
    _updateButtons();
    writeMenuBindings(true);
}

void ZKeymapPreferencePane::writeBindings()
{
    QString error;
    if (!zkeymap::writeKeyBindingFile(_bindings, m_bindingPath, &error))
        showWriteFailure(m_bindingPath, error);
}

// Saves only the keys that differ from launch. If none do, deleteWhenEmpty removes the file, and a
// file that is already absent counts as success. Without the flag an empty map is written, so the
// file exists and Restore Defaults stays enabled.
void ZKeymapPreferencePane::writeMenuBindings(bool deleteWhenEmpty)
{
    const QVariantMap represented = ZKeymapMenuKeys::keyEquivalentRepresentation();
    if (represented.isEmpty() && deleteWhenEmpty) {
        if (QFile::exists(m_menuBindingPath) && !QFile::remove(m_menuBindingPath))
            showWriteFailure(m_menuBindingPath, text("it could not be removed"));
        return;
    }
    try {
        ZPropertyList::writeFile(represented, m_menuBindingPath, ZPropertyList::Format::XML);
    } catch (const ZException &e) {
        showWriteFailure(m_menuBindingPath, e.reason());
    }
}

// Only logs and reports; neither _bindings nor the menu is rolled back. The reason is put into the
// alert's text, so it should read as part of a sentence.
void ZKeymapPreferencePane::showWriteFailure(const QString &path, const QString &reason)
{
    ZLog("Could not write the key bindings to '%@': %@", path, reason);
    zpane::beginAlertSheet(_window(), zpane::ZAlertStyle::Critical, text("Your key bindings could not be saved."),
                           zFormat(text("The file \"%@\" could not be written (%@). The new key works until the "
                                        "program quits.").toUtf8().constData(), path, reason),
                           zpane::ZAlertButtons::OK);
}

namespace {

class ZKeymapPreferencePaneFactory : public QObject, public ZPreferencePaneFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZPreferencePaneFactory_iid)
    Q_INTERFACES(ZPreferencePaneFactory)
public:
    std::unique_ptr<ZPreferencePane> createPane(const std::shared_ptr<ZBundle> &bundle) override
    {
        // Each call makes a separate pane, which the caller owns and which reads the binding file
        // for itself.
        return std::make_unique<ZKeymapPreferencePane>(bundle);
    }
};

} // namespace

#include "ZKeymapPreferencePane.moc"
