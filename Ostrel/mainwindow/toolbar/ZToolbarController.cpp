/*
 * Builds a window's toolbar from a definition file and keeps the user's arrangement of it in the
 * user defaults. Loading filters the file's items by toolkit version and by registered action, and
 * leaves a table of definitions, the allowed identifiers and a default set. toolbar() creates the
 * bar once; rebuildToolbar then turns the current arrangement into fresh actions, and every change
 * of arrangement is saved first and followed by a rebuild. Each item carries its action and target
 * choice as properties, which sendItemAction and validateItems read back. Without a loaded
 * definition the toolbar name stays empty and there is no toolbar.
 */
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/toolbar/ZDesktopIconTheme.h"

#include "Ostrel/mainwindow/toolbar/ZToolbarCustomizationDialog.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarViewMakers.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZAppKit/controls/ZToolbarKeyboard.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/application/ZToolkitVersion.h"
#include "ZAppKit/controls/ZToolbarItems.h"
#include "ZAppKit/extensions/ZImageExtensions.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QFileInfo>
#include <QMenu>
#include <QToolBar>
#include <QFont>
#include <QToolButton>
#include <QWidgetAction>
#include <optional>

// These four strings are written into saved arrangements as they stand. Changing one would make
// configuration() drop that entry from what users have saved.
const QString ZToolbarSeparatorItemIdentifier = QStringLiteral("NSToolbarSeparatorItem");
const QString ZToolbarSpaceItemIdentifier = QStringLiteral("NSToolbarSpaceItem");
const QString ZToolbarFlexibleSpaceItemIdentifier = QStringLiteral("NSToolbarFlexibleSpaceItem");
const QString ZToolbarCustomizeItemIdentifier = QStringLiteral("NSToolbarCustomizeToolbarItem");

namespace {

// The names of the dynamic properties an item carries. itemForItemIdentifier writes them;
// validateItems and sendItemAction read the first two, so both sides must use these constants.
constexpr char actionProperty[] = "zAction";
constexpr char firstResponderProperty[] = "zFirstResponder";
constexpr char tagProperty[] = "tag";
// The object name by which rebuildToolbar finds the holder of the previous items, to delete them
// all at once.
constexpr char itemsHolderName[] = "ZToolbarItems";
constexpr int spaceItemWidth = 16;
// Used for the bar, for pop-up views and for droppable buttons alike, so that their pictures line
// up.
constexpr int toolbarIconSize = 24;

// An integer setting of a definition: a number (its integral part) or a
// numeric text; nothing for anything else.
std::optional<qint64> integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::Double:
        return qint64(value.toDouble());
    case QMetaType::QString: {
        bool ok = false;
        // The whole trimmed text must be a number: " 12 " gives 12, while "12a" and an empty text
        // give nothing.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// A named image; a theme that has only the symbolic form of an icon gives that.
QIcon toolbarImage(const QString &name)
{
    if (name.isEmpty()) return QIcon();
    // The icon theme has to be settled before the first lookup by name; later calls return at
    // once.
    ostrel::useDesktopIconTheme();
    QIcon image = zak::imageNamed(name, ZBundle::mainBundle());
    if (image.isNull()) image = zak::imageNamed(name + QStringLiteral("-symbolic"), ZBundle::mainBundle());
    return image;
}

// Both list types are accepted because a list of strings may arrive as either. A single string is
// not a list.
bool isStringList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// The action that keeps a view's menu form as the item's text-only form.
class ZViewToolbarItem : public ZCustomToolbarItem {
public:
    ZViewToolbarItem(const QString &identifier, QAction *menuForm, QObject *parent)
        : ZCustomToolbarItem(identifier, parent)
    {
        // A null menu form leaves the base class's own in place.
        if (menuForm) m_menuForm = menuForm;
    }
};

} // namespace

ZToolbarController::ZToolbarController(QObject *target, const QString &table, QObject *parent)
    : QObject(parent), m_target(target), m_tableName(table)
{
    zAssertMainThread("ZToolbarController");
}

ZToolbarController::ZToolbarController(QObject *target, const QString &definition, const QString &table,
                                       QObject *parent)
    : ZToolbarController(target, table, parent)
{
    QString path = ZBundle::mainBundle()->pathForResource(definition, QStringLiteral("toolbar"));
    // When the bundle does not find the resource, the path it would have had is still put
    // together, so that the message about the failed load names a place.
    if (path.isNull())
        path = ZBundle::mainBundle()->resourcePath() + QLatin1Char('/') + definition + QStringLiteral(".toolbar");
    loadDefinitionAtPath(path);
}

// Reads a definition at any path instead of a bundle resource. The controller is returned even
// when the load fails, then without a toolbar name; the parent, if given, owns it.
ZToolbarController *ZToolbarController::withFile(QObject *target, const QString &path, const QString &table,
                                                 QObject *parent)
{
    auto *controller = new ZToolbarController(target, table, parent);
    controller->loadDefinitionAtPath(path);
    return controller;
}

ZToolbarController::~ZToolbarController() = default;

namespace {

// The definition file read: every window of a kind reads the same file, so
// what was read is kept while the file stays as it was (its time and size).
QVariant toolbarDefinitionRoot(const QString &path)
{
    struct Read {
        QDateTime modified;
        qint64 size = -1;
        QVariant root;
    };
    // Shared by all controllers and not locked, which fits the main thread rule the constructor
    // asserts.
    static QHash<QString, Read> read;
    const QFileInfo file(path);
    // A missing file is not remembered, so one that appears later is read.
    if (!file.isFile()) return QVariant();
    const auto found = read.constFind(path);
    // Time and size must both match; a change in either reads the file again and replaces the
    // entry.
    if (found != read.cend() && found->modified == file.lastModified() && found->size == file.size())
        return found->root;
    QVariant root;
    try {
        root = ZPropertyList::readFile(path);
    } catch (const ZException &) {
        // A file that cannot be parsed is kept as an invalid value, so it is not parsed again
        // until it changes. The caller reports it like a missing one.
        root = QVariant();
    }
    read.insert(path, Read{file.lastModified(), file.size(), root});
    return root;
}

} // namespace

// Fills the name, the default set, the definitions and the allowed identifiers. A file that is no
// dictionary or names no toolbar returns before anything is set, and the empty name then turns the
// other methods into no-ops.
void ZToolbarController::loadDefinitionAtPath(const QString &path)
{
    const QVariant root = toolbarDefinitionRoot(path);
    if (root.typeId() != QMetaType::QVariantMap) {
        ZLog("'%@' not found", path);
        return;
    }
    const QVariantMap definition = root.toMap();
    const QVariant name = definition.value(QStringLiteral("toolbar name"));
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty()) {
        ZLog("'%@' names no toolbar", path);
        return;
    }
    // Set before the items are read, because the messages about refused items quote it.
    m_identifier = name.toString();
    const QVariant defaults = definition.value(QStringLiteral("default set"));
    if (isStringList(defaults))
        for (const QVariant &entry : defaults.toList())
            if (entry.typeId() == QMetaType::QString) m_defaultItemIdentifiers << entry.toString();

    const int version = zak::toolkitVersion();
    const QVariant items = definition.value(QStringLiteral("toolbar array"));
    // An entry list of another type counts as empty, and entries that are not dictionaries are
    // passed over.
    for (const QVariant &entry : items.typeId() == QMetaType::QVariantList ? items.toList() : QVariantList()) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap item = entry.toMap();
        if (!keepsItem(item, version)) continue;
        const QString identifier = item.value(QStringLiteral("identifier")).toString();
        // This comes after the version check, so two definitions may share an identifier when
        // their ranges do not overlap: with a maximum of 11 on one and a minimum of 11 on the
        // other, version 10 takes the first and version 11 the second.
        if (m_itemDefinitions.contains(identifier)) {
            ZLog("Toolbar '%@': the item '%@' is defined twice; the first one is kept", m_identifier, identifier);
            continue;
        }
        m_itemDefinitions.insert(identifier, item);
        // The list keeps the order of the file, which the table of definitions does not have to.
        m_allowedItemIdentifiers << identifier;
    }
    // The standard items are allowed in every arrangement without being defined in the file;
    // rebuildToolbar makes them itself.
    m_allowedItemIdentifiers << ZToolbarSeparatorItemIdentifier << ZToolbarSpaceItemIdentifier
                             << ZToolbarFlexibleSpaceItemIdentifier << ZToolbarCustomizeItemIdentifier;
}

// Decides whether a definition is used at all: it needs a non-empty identifier, a version within
// its bounds and, if it names an action, a registered one.
bool ZToolbarController::keepsItem(const QVariantMap &item, int version) const
{
    const QVariant identifierValue = item.value(QStringLiteral("identifier"));
    if (identifierValue.typeId() != QMetaType::QString || identifierValue.toString().isEmpty()) return false;
    const QString identifier = identifierValue.toString();
    struct Bound {
        const char *key;
        bool isMinimum;
    };
    for (const Bound &b : {Bound{"appkit min version", true}, Bound{"appkit max version", false}}) {
        const char *key = b.key;
        const QVariant bound = item.value(QString::fromLatin1(key));
        // A bound that is not given does not limit the item.
        if (!bound.isValid()) continue;
        const std::optional<qint64> number = integerValue(bound);
        if (!number) {
            ZLog("Toolbar '%@': the item '%@' is left out: its %s is not a number", m_identifier, identifier, key);
            return false;
        }
        // The minimum is inclusive and the maximum exclusive: with bounds 10 and 12 the item is
        // kept for versions 10 and 11 and left out for 9 and 12.
        if (b.isMinimum ? version < *number : version >= *number) return false;
    }
    // The file is outside input: it may only name what the program allows.
    const QVariant action = item.value(QStringLiteral("action"));
    // An item without an action is kept, since a view may do its own work. A name of another type
    // is refused before it is looked up.
    if (action.isValid()
        && (action.typeId() != QMetaType::QString || !ZActionRegistry::isRegistered(action.toString()))) {
        ZLog("Toolbar '%@': the item '%@' is left out: its action '%@' is not allowed", m_identifier, identifier,
             action.toString());
        return false;
    }
    // Unlike a bad action, an unknown view class is only logged and the item stays.
    const QVariant viewClass = item.value(QStringLiteral("view creation class"));
    if (viewClass.isValid() && !ostrel::toolbarViewClassNames().contains(viewClass.toString()))
        ZLog("Toolbar '%@': the item '%@' gets no view: '%@' is not a toolbar view", m_identifier, identifier,
             viewClass.toString());
    return true;
}

QVariantMap ZToolbarController::definitionWithIdentifier(const QString &identifier) const
{
    // An unknown identifier gives an empty map.
    return m_itemDefinitions.value(identifier);
}

QString ZToolbarController::localized(const QString &key) const
{
    if (key.isEmpty()) return QString(QLatin1String(""));
    // The table's name is the translation context. A key without a translation comes back
    // unchanged, so the text in the definition file is also the fallback.
    return QCoreApplication::translate(m_tableName.toUtf8().constData(), key.toUtf8().constData());
}

// Makes one item, owned by the given parent, or returns null for an undefined identifier or an
// unknown item class. In a toolbar it is a wrapped view, a droppable button or a plain action; for
// the palette it is a plain action that shows name and picture but triggers nothing. The shared
// part below then sets texts, tag, action and target on whichever was made.
QAction *ZToolbarController::itemForItemIdentifier(const QString &identifier, Insertion insertion, QObject *parent)
{
    const auto found = m_itemDefinitions.constFind(identifier);
    if (found == m_itemDefinitions.cend()) return nullptr;
    const QVariantMap &definition = *found;
    const QString itemClass = definition.value(QStringLiteral("CustomToolbarItemClass")).toString();
    if (!itemClass.isEmpty() && itemClass != QLatin1String("NSToolbarItem")
        && itemClass != QLatin1String("PWLFileDroppableToolbarItem")) {
        ZLog("Toolbar '%@': the item '%@' names the unknown item class '%@'", m_identifier, identifier, itemClass);
        return nullptr;
    }
    // The view is made for the palette too, because its button supplies the picture shown there.
    std::optional<ZToolbarView> view =
        ostrel::makeToolbarView(definition.value(QStringLiteral("view creation class")).toString());
    const QIcon image = toolbarImage(definition.value(QStringLiteral("image")).toString());

    QAction *item = nullptr;
    if (view && insertion == Insertion::IntoToolbar) {
        auto *custom = new ZViewToolbarItem(identifier, view->menuForm, parent);
        if (auto *button = qobject_cast<QToolButton *>(view->view)) {
            // A pop-up looks like the buttons beside it: their picture size,
            // its title under the picture, its arrow beside.
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(toolbarIconSize, toolbarIconSize));
            button->setAutoRaise(true);
            button->setFont(QFont());
            button->setText(localized(definition.value(QStringLiteral("title")).toString()));
            // The item's own picture where the face has none (a pop-up's
            // face may change with the choice: it falls back to this one).
            button->setProperty("zFaceImage", image);
            if (button->icon().isNull()) button->setIcon(image);
            // Limits the view set for itself are lifted first, as they would otherwise clamp the
            // resize that follows.
            button->setMinimumSize(0, 0);
            button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            // The hint depends on the font, text and icon, so this has to follow them. The size
            // reached here is the one fixed below.
            button->resize(button->sizeHint());
        }
        // The view's own size is both its least and its greatest.
        view->view->setFixedSize(view->view->size());
        // From here on the action owns the view and deletes it with itself.
        custom->setDefaultWidget(view->view);
        custom->setTarget(m_target);
        item = custom;
    } else if (itemClass == QLatin1String("PWLFileDroppableToolbarItem") && insertion == Insertion::IntoToolbar) {
        // The item makes its own button; a second one would replace (and
        // free) the button the item keeps.
        auto *droppable = new PWLFileDroppableToolbarItem(identifier, parent);
        droppable->setImage(image);
        item = droppable;
    } else {
        item = new QAction(parent);
        item->setObjectName(identifier);
        if (view) {
            // The icon is copied out before the view is deleted; a view that is no tool button
            // gives an empty one.
            item->setIcon(qobject_cast<QToolButton *>(view->view) ? static_cast<QToolButton *>(view->view)->icon()
                                                                   : QIcon());
            // No action took this view over, so it is freed here.
            delete view->view;
        } else {
            item->setIcon(image);
        }
    }

    const QString label = localized(definition.value(QStringLiteral("title")).toString());
    item->setText(label);
    // The icon text is what Qt shows under the picture, so the palette shows its own, possibly
    // longer, title there.
    item->setIconText(insertion == Insertion::IntoPalette
                          ? localized(definition.value(QStringLiteral("palette title")).toString())
                          : label);
    item->setProperty("paletteLabel", localized(definition.value(QStringLiteral("palette title")).toString()));
    item->setToolTip(localized(definition.value(QStringLiteral("help")).toString()));
    // A missing or non-numeric tag becomes 0.
    item->setProperty(tagProperty, integerValue(definition.value(QStringLiteral("tag"))).value_or(0));
    // Both spellings count, in any case. Any other target, or none, means the controller's own
    // target.
    const bool firstResponder =
        definition.value(QStringLiteral("target")).toString().compare(QLatin1String("first responder"),
                                                                      Qt::CaseInsensitive) == 0
        || definition.value(QStringLiteral("target")).toString().compare(QLatin1String("firstresponder"),
                                                                         Qt::CaseInsensitive) == 0;
    const QString action = definition.value(QStringLiteral("action")).toString();
    // Kept as a name and resolved at the time of the click or validation, so that the receiver can
    // follow the focus.
    item->setProperty(actionProperty, action);
    item->setProperty(firstResponderProperty, firstResponder);
    // A view without a name of its own (a pop-up shows its choice, not what
    // it chooses) is named by its item's label for a screen reader.
    if (auto *custom = qobject_cast<QWidgetAction *>(item); custom && !qobject_cast<PWLFileDroppableToolbarItem *>(item))
        if (QWidget *shown = custom->defaultWidget(); shown && shown->accessibleName().isEmpty())
            shown->setAccessibleName(label);
    if (auto *droppable = qobject_cast<PWLFileDroppableToolbarItem *>(item)) {
        droppable->setLabel(label);
        droppable->setToolTip(item->toolTip());
        // A null target stands for the first responder; validateItems tests for it to tell the two
        // kinds apart.
        droppable->setItemTarget(firstResponder ? nullptr : m_target.data());
        droppable->setAction(ZSelector(action));
        // It looks like the buttons beside it: their picture size, its title under it.
        droppable->button()->setIconSize(QSize(toolbarIconSize, toolbarIconSize));
        droppable->button()->setFont(QFont());
        droppable->button()->setShowsTitle(true);
    } else if (!action.isEmpty() && insertion == Insertion::IntoToolbar && !qobject_cast<ZCustomToolbarItem *>(item)) {
        // Plain toolbar actions alone need this: view and droppable items were given their target
        // above. With the controller as context, the connection ends when it is destroyed.
        connect(item, &QAction::triggered, this, [this, item] { sendItemAction(item); });
    }
    return item;
}

// Finds the receiver at the time of the click and sends it the action with the item as sender.
// Nothing happens when no object takes the action.
void ZToolbarController::sendItemAction(QAction *item) const
{
    const ZSelector action(item->property(actionProperty).toString());
    // The chain starts at the window the toolbar is in.
    QObject *origin = m_toolbar.data();
    for (QObject *object : item->associatedObjects())
        if (qobject_cast<QWidget *>(object)) {
            // The first widget the action was added to is the origin; the toolbar stands in when
            // there is none.
            origin = object;
            break;
        }
    QObject *target = item->property(firstResponderProperty).toBool() ? nullptr : m_target.data();
    if (QObject *receiver = zak::targetForAction(action, target, origin))
        zak::performAction(receiver, action, item);
}

QString ZToolbarController::configurationKey() const
{
    // The key depends on the toolbar's name alone, so all controllers that load a toolbar of that
    // name share one saved arrangement.
    return QStringLiteral("ZToolbar Configuration ") + m_identifier;
}

// Gives the identifiers to show, in order. A saved empty list is respected and gives an empty bar;
// the default set is used when nothing, or something other than a list, is saved.
QStringList ZToolbarController::configuration() const
{
    if (m_identifier.isEmpty()) return {};
    const QVariant saved = ZUserDefaults::standardUserDefaults().objectForKey(configurationKey());
    // The default set is not filtered here. A name in it without a definition yields no item, and
    // rebuildToolbar skips it.
    if (!saved.isValid()) return m_defaultItemIdentifiers;
    if (!isStringList(saved)) {
        ZLog("The saved arrangement of the toolbar '%@' is not a list; the default one is used", m_identifier);
        return m_defaultItemIdentifiers;
    }
    QStringList identifiers;
    bool dropped = false;
    for (const QVariant &entry : saved.toList()) {
        // Checked again on reading, because the allowed items depend on the definition file and
        // the toolkit version, and either may differ from when the arrangement was saved.
        if (entry.typeId() == QMetaType::QString && m_allowedItemIdentifiers.contains(entry.toString()))
            identifiers << entry.toString();
        else
            dropped = true;
    }
    if (dropped) ZLog("The saved arrangement of the toolbar '%@' names unknown items; they are left out", m_identifier);
    return identifiers;
}

void ZToolbarController::setConfiguration(const QStringList &identifiers)
{
    if (m_identifier.isEmpty()) return;
    QVariantList kept;
    // Repeated names are kept, since separators and spaces may occur several times; rebuildToolbar
    // shows other items once.
    for (const QString &identifier : identifiers)
        if (m_allowedItemIdentifiers.contains(identifier)) kept << identifier;
    // Saved before the rebuild, which reads the arrangement back through configuration().
    ZUserDefaults::standardUserDefaults().setObject(kept, configurationKey());
    rebuildToolbar();
}

void ZToolbarController::useDefaultConfiguration()
{
    if (m_identifier.isEmpty()) return;
    // With the key gone, configuration() falls back to the default set.
    ZUserDefaults::standardUserDefaults().removeObjectForKey(configurationKey());
    rebuildToolbar();
}

// Creates the bar on the first call, as a child of the window. Later calls return the same bar and
// ignore their argument; without a loaded definition the result is null.
QToolBar *ZToolbarController::toolbar(QWidget *window)
{
    if (m_toolbar || m_identifier.isEmpty()) return m_toolbar;
    m_toolbar = new QToolBar(QCoreApplication::translate("Toolbar", "Toolbar"), window);
    m_toolbar->setObjectName(m_identifier);
    m_toolbar->setAccessibleName(QCoreApplication::translate("Toolbar", "Toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(toolbarIconSize, toolbarIconSize));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    zak::makeToolbarReachableByKeyboard(m_toolbar);
    // Replaces the standard context menu with the one below, which leads to the customization
    // dialog.
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu;
        menu.addAction(QCoreApplication::translate("Toolbar", "Customize Toolbar…"), this,
                       &ZToolbarController::runCustomizationPalette);
        menu.exec(m_toolbar->mapToGlobal(at));
    });
    // Items that go along the responder chain change with the focus.
    connect(qApp, &QApplication::focusChanged, this, [this] { validateItems(); });
    // Needs the bar to be assigned already, as rebuildToolbar returns at once without one.
    rebuildToolbar();
    return m_toolbar;
}

void ZToolbarController::rebuildToolbar()
{
    if (!m_toolbar) return;
    // Takes the actions off the bar but does not delete those another object owns; the old holder,
    // deleted next, does that.
    m_toolbar->clear();
    // Items are made anew for every arrangement; the old ones go together.
    delete m_toolbar->findChild<QObject *>(QLatin1String(itemsHolderName), Qt::FindDirectChildrenOnly);
    // As a child of the bar, the holder and its items go with the bar even if no rebuild follows.
    auto *holder = new QObject(m_toolbar);
    holder->setObjectName(QLatin1String(itemsHolderName));
    // Collects the items shown so far. Separators and spaces are handled before it is consulted,
    // so they may repeat.
    QStringList placed;
    for (const QString &identifier : configuration()) {
        if (identifier == ZToolbarSeparatorItemIdentifier) {
            m_toolbar->addSeparator();
        } else if (identifier == ZToolbarSpaceItemIdentifier || identifier == ZToolbarFlexibleSpaceItemIdentifier) {
            // An empty widget makes the gap: a plain space has a fixed width, a flexible one
            // expands into the room left over.
            auto *space = new QWidget(m_toolbar);
            space->setFocusPolicy(Qt::NoFocus);
            if (identifier == ZToolbarSpaceItemIdentifier)
                space->setFixedWidth(spaceItemWidth);
            else
                space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // addWidget makes the action a child of the bar; moving it to the holder lets the next
            // rebuild delete it, and its widget with it.
            m_toolbar->addWidget(space)->setParent(holder);
        } else if (placed.contains(identifier)) {
            continue; // an item shows once
        } else if (identifier == ZToolbarCustomizeItemIdentifier) {
            auto *customize = new QAction(QCoreApplication::translate("Toolbar", "Customize"), holder);
            customize->setObjectName(identifier);
            customize->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
            customize->setToolTip(QCoreApplication::translate("Toolbar", "Customize the toolbar"));
            // Connected directly and without an action property, so validateItems passes over it
            // and it stays enabled.
            connect(customize, &QAction::triggered, this, &ZToolbarController::runCustomizationPalette);
            m_toolbar->addAction(customize);
            placed << identifier;
        } else if (QAction *item = itemForItemIdentifier(identifier, Insertion::IntoToolbar, holder)) {
            // Reached with an item in hand: an identifier for which none could be made leaves no
            // gap and no entry in the list.
            m_toolbar->addAction(item);
            placed << identifier;
        }
    }
    // Buttons are reached with the keyboard like every other control.
    for (QToolButton *button : m_toolbar->findChildren<QToolButton *>())
        if (button->focusPolicy() == Qt::NoFocus) button->setFocusPolicy(Qt::TabFocus);
    // The new items start out enabled, so their state is worked out at once instead of at the next
    // change of focus.
    validateItems();
}

// Brings the enabled state of the items up to date, after each rebuild and each change of focus.
// Custom items validate themselves; plain ones are decided by the target if it is a validator, and
// otherwise by whether any object takes their action.
void ZToolbarController::validateItems()
{
    if (!m_toolbar) return;
    auto *validator = dynamic_cast<ZToolbarItemValidator *>(m_target.data());
    for (QAction *item : m_toolbar->actions()) {
        if (auto *custom = qobject_cast<ZCustomToolbarItem *>(item)) {
            // A droppable item of the first responder is asked like the plain items.
            auto *droppable = qobject_cast<PWLFileDroppableToolbarItem *>(item);
            // With no target of its own to ask, such an item is decided by the validator; without
            // a validator it falls back to its own check.
            if (droppable && !droppable->target() && validator)
                droppable->setItemEnabled(validator->validateToolbarItem(item));
            else
                custom->validate();
            continue;
        }
        const QString action = item->property(actionProperty).toString();
        // Separators, spaces and the customize item carry no action and keep their state.
        if (action.isEmpty()) continue;
        if (validator) {
            item->setEnabled(validator->validateToolbarItem(item));
        } else {
            QObject *target = item->property(firstResponderProperty).toBool() ? nullptr : m_target.data();
            // The search starts at the bar, and the item is enabled exactly when a receiver is
            // found.
            item->setEnabled(zak::targetForAction(ZSelector(action), target, m_toolbar) != nullptr);
        }
    }
}

void ZToolbarController::runCustomizationPalette()
{
    if (!m_toolbar) return;
    // On the heap because open() returns at once, while the dialog stays up modal to the window;
    // it is deleted when closed.
    auto *dialog = new ZToolbarCustomizationDialog(*this, m_toolbar->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Cancelling changes nothing. Deletion on close is deferred, so the dialog can still be read
    // in this handler.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Choosing the default set removes the saved list instead of storing a copy, so a later
        // change to the default set in the definition file takes effect.
        if (dialog->usesDefaultSet())
            useDefaultConfiguration();
        else
            setConfiguration(dialog->chosenItemIdentifiers());
    });
    dialog->open();
}
