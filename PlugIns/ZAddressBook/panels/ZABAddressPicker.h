#pragma once
// ZABAddressPicker: the window that shows the address book: on the left
// the groups headed by All, on the right the cards and subgroups of the
// one selected group (a card of several addresses opens into one line per
// address), narrowed by a search field a quarter second after the last
// keystroke. To, Cc and Bcc hand the selected addresses on with the action
// "selectRecipients:": to the front window's chain (a composer adds them),
// else the application's. A receiver reads the sender's "recipientType"
// property (0 To, 1 Cc, 2 Bcc) and its invokable addresses() (a list of
// ZInetAddress objects). Open and Edit hand the card's own file to the
// desktop. The window follows the book's change notices, keeping the
// selection where the lists stay the same.
//
// One per process (sharedAddressPicker), reached by the program by class
// name ("ZABAddressPicker"). "ShowAddressPicker" in the user defaults says
// whether it was open; its frame, split and columns are kept under
// "AddressPicker". Main thread only; the book's notices, posted on any
// thread, hop to it.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>

#include "Platform/core/ZURL.h"
#include "Platform/runtime/ZObject.h"
#include "ZMessage/addresses/ZInetAddress.h"

class ABAddressBook;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWidget;
class ZABAddressListModel;
class ZABGroupListModel;
class ZABRecordTreeNode;
class ZABSearchHighlightDelegate;
class ZOutlineView;
class ZSplitView;
class ZTableView;

extern const QString ZABShowAddressPickerKey;      // "ShowAddressPicker"
extern const QString ZABAddressPickerAutosaveName; // "AddressPicker"

class ZABAddressPicker : public QObject, public ZObject {
    Q_OBJECT
    Z_OBJECT(ZABAddressPicker)
    Q_PROPERTY(qint64 recipientType READ recipientType)
public:
    using NodePtr = std::shared_ptr<ZABRecordTreeNode>;
    // Opens the URLs on the desktop; tests record them instead.
    using URLOpener = std::function<bool(const QList<ZURL> &urls)>;

    static constexpr int searchDelayMs = 250;

    // Made on first call; shows its window when it was open at the last
    // quit. Deleted when the application object (a ZApplication) goes.
    static ZABAddressPicker *sharedAddressPicker();
    // What the application object's end does (without one, a test's).
    static void deleteSharedAddressPicker();
    static void setURLOpener(URLOpener opener);

    // The book shown; the shared one unless set (tests, tools).
    void setAddressBook(const std::shared_ptr<ABAddressBook> &book);

    qint64 recipientType() const { return _recipientType; }
    // What a selectRecipients: receiver reads: ZInetAddress objects.
    Q_INVOKABLE QVariantList addresses() const;
    ZInetAddressList selectedAddresses() const;
    QList<NodePtr> selectedItems() const;
    Q_INVOKABLE bool isWindowVisible() const;

    // The window, loaded on first use.
    QWidget *window();
    bool isWindowLoaded() const { return bool(m_window); }

    // The interface, for tests and checks; null until loaded.
    ZTableView *groupsTableView() const { return _groupsTableView; }
    ZOutlineView *addressesOutlineView() const { return _addressesOutlineView; }
    QLineEdit *searchTextField() const { return _searchTextField; }
    QLabel *resultTextField() const { return _resultTextField; }
    QPushButton *toButton() const { return _toButton; }
    QPushButton *ccButton() const { return _ccButton; }
    ZABSearchHighlightDelegate *highlightDelegate() const { return m_highlight; }
    ZABAddressListModel *addressModel() const { return m_addressModel; }
    const QList<NodePtr> &matchedNodes() const { return _matchedNodes; }
    bool isSearchPending() const { return _timer.isActive(); }

    // Whether a menu item with the action is enabled now.
    bool validateAction(const QString &action) const;

public Q_SLOTS:
    void toggleShown(QObject *sender = nullptr);
    void showWindow(QObject *sender = nullptr);
    // The sender's "tag" property is the recipient type.
    void addButtonClicked(QObject *sender);
    void openWithAddressBook(QObject *sender = nullptr);
    void editWithAddressBook(QObject *sender = nullptr);
    void ABDatabaseChanged();
    void ABDatabaseChangedExternally() { ABDatabaseChanged(); }
    void controlTextDidChange();
    void timerTicked();

private:
    ZABAddressPicker();
    ~ZABAddressPicker() override;

    std::shared_ptr<ABAddressBook> book() const;
    void loadWindow();
    void windowWillClose();
    void updateRoot();
    void updateAddressNodes();
    void updateMatchedNodes();
    void buildSearchIndex();
    void updateResultTextField();
    void reloadAddresses(bool expandAll);
    void groupSelectionDidChange();
    QList<NodePtr> selectedGroups() const;
    void selectGroups(const QList<NodePtr> &groups);
    QList<NodePtr> outlineSelectedItems() const;
    void doubleAction();
    void openCard(bool edit);
    void handOverRecipients(qint64 type);
    QMenu *makeMenu(QWidget *parent);

    qint64 _recipientType = 0;
    NodePtr _root;
    QList<NodePtr> _addressNodes;
    QList<NodePtr> _matchedNodes;
    // The lines shown under each matched card (all of a card that matched
    // itself, else those that matched).
    QList<QList<NodePtr>> m_matchedChildren;
    // The texts a search looks at, one entry per card of _addressNodes,
    // read once per group; the positions in _addressNodes the last search
    // matched, and its text: a longer search looks only at those.
    struct SearchEntry {
        QString name;
        QString value;
        QList<NodePtr> children;
        QStringList childTexts; // name and value of each line, in turn
    };
    QList<SearchEntry> m_searchIndex;
    QList<qsizetype> m_matchedPositions;
    QString m_lastSearch;
    QTimer _timer;
    bool _ignoreSelectionDidChangeNotification = false;
    std::shared_ptr<ABAddressBook> m_book;

    QPointer<QWidget> m_window;
    QPushButton *_toButton = nullptr;
    QPushButton *_ccButton = nullptr;
    QPushButton *_bccButton = nullptr;
    QLabel *_resultTextField = nullptr;
    QLineEdit *_searchTextField = nullptr;
    ZSplitView *m_split = nullptr;
    ZTableView *_groupsTableView = nullptr;
    ZOutlineView *_addressesOutlineView = nullptr;
    ZABGroupListModel *m_groupModel = nullptr;
    ZABAddressListModel *m_addressModel = nullptr;
    ZABSearchHighlightDelegate *m_highlight = nullptr;
};
