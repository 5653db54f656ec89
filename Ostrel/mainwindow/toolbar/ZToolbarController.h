#pragma once
// ZToolbarController: the toolbar of one window, built from a definition
// file among the program's resources ("<name>.toolbar", a property list):
// the toolbar's identifier ("toolbar name"), its default items ("default
// set") and the item definitions ("toolbar array"). The file is read once,
// when the controller is made; items whose "appkit min version" or "appkit
// max version" rule out the running toolkit version are left out.
//
// A definition file is outside input: an item may name only an action on
// ZActionRegistry's allow-list and a view only from the fixed list of view
// makers below (ZToolbarViewMakers); anything else is left out with one log
// line, and a file that does not read as a dictionary gives no toolbar (no
// identifier, no items) and one log line.
//
// Items are QActions named by their identifier. An item whose "target" is
// the first responder sends its action along the responder chain of the
// toolbar's window; any other item sends it to the controller's target.
// The user's arrangement (chosen in ZToolbarCustomizationDialog) is kept
// in the user defaults under "ZToolbar Configuration <identifier>", a list
// of item identifiers, read defensively: a value that is not a list gives
// the default set, identifiers that are not allowed are dropped.
//
// Main thread only. The controller does not own its target; the toolbar it
// makes belongs to the window it is given.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QToolBar;
class QWidget;

// The identifiers the system adds to every toolbar's allowed items.
extern const QString ZToolbarSeparatorItemIdentifier;     // "NSToolbarSeparatorItem"
extern const QString ZToolbarSpaceItemIdentifier;         // "NSToolbarSpaceItem"
extern const QString ZToolbarFlexibleSpaceItemIdentifier; // "NSToolbarFlexibleSpaceItem"
extern const QString ZToolbarCustomizeItemIdentifier;     // "NSToolbarCustomizeToolbarItem"

class ZToolbarController : public QObject {
    Q_OBJECT
public:
    enum class Insertion { IntoToolbar, IntoPalette };

    // Reads the main bundle's "<definition>.toolbar". The table names the
    // strings table of the labels.
    ZToolbarController(QObject *target, const QString &definition, const QString &table,
                       QObject *parent = nullptr);
    // Reads the definition from a file at that path (other bundles, tests).
    static ZToolbarController *withFile(QObject *target, const QString &path, const QString &table,
                                        QObject *parent = nullptr);
    ~ZToolbarController() override;

    QObject *target() const { return m_target; }
    // Null when the definition did not read.
    QString identifier() const { return m_identifier; }
    QString tableName() const { return m_tableName; }
    // The item's definition; empty for an unknown identifier.
    QVariantMap definitionWithIdentifier(const QString &identifier) const;
    QStringList toolbarDefaultItemIdentifiers() const { return m_defaultItemIdentifiers; }
    // The kept items in file order, then separator, space, flexible space
    // and customize.
    QStringList toolbarAllowedItemIdentifiers() const { return m_allowedItemIdentifiers; }

    // A new item for the identifier, owned by parent; null for an unknown
    // identifier or one whose item class is unknown.
    QAction *itemForItemIdentifier(const QString &identifier, Insertion insertion, QObject *parent);

    // "ZToolbar Configuration <identifier>".
    QString configurationKey() const;
    // The saved arrangement, read defensively, else the default set.
    QStringList configuration() const;
    // Stores the arrangement (unknown identifiers dropped) and rebuilds
    // the toolbar; an empty list stores an empty toolbar.
    void setConfiguration(const QStringList &identifiers);
    // Forgets the saved arrangement: the default set shows again.
    void useDefaultConfiguration();

    // The window's toolbar, made on the first call (object name: the
    // identifier; null when the definition did not read).
    QToolBar *toolbar(QWidget *window);
    // Enables the items as the target decides (ZToolbarItemValidator), or,
    // for a target that does not validate, by whether anybody answers the
    // item's action.
    void validateItems();
    // Opens the customisation dialog for the toolbar (window-modal).
    void runCustomizationPalette();

private:
    ZToolbarController(QObject *target, const QString &table, QObject *parent);
    void loadDefinitionAtPath(const QString &path);
    bool keepsItem(const QVariantMap &item, int version) const;
    void rebuildToolbar();
    void sendItemAction(QAction *item) const;
    QString localized(const QString &key) const;

    QPointer<QObject> m_target;
    QString m_identifier;
    QStringList m_defaultItemIdentifiers;
    QStringList m_allowedItemIdentifiers;
    QHash<QString, QVariantMap> m_itemDefinitions;
    QString m_tableName;
    QPointer<QToolBar> m_toolbar;
};
