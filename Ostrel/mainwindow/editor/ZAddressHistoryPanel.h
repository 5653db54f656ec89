#pragma once
// ZAddressHistoryPanel: the window of the address history: one row per
// address mail went to (its card's icon, name, address, use count, last
// use), filtered by a search field a quarter second after the last
// keystroke (the matches drawn red, "n/m" beside it), sorted by any column
// either way. The user removes rows (from the history and its file), adds
// the addresses to the address book (the plug-in's entry panel, found by
// class name), opens an entry's card (its own file goes to the desktop),
// sets how many entries are kept (asking first when more than five would
// go, or all), and hands the selected addresses on as To, Cc or Bcc with
// "selectRecipients:" (the front window's chain, else the application's);
// a receiver reads the "recipientType" property and the invokable
// addresses(), as from the address picker.
//
// One per process. The history's and the address book's notices, posted on
// job threads, hop to the main thread before they touch a row; dates are
// drawn anew when the locale changes. Main thread only.

#include <QAbstractTableModel>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>

#include "Ostrel/composer/addressing/ZAddressHistory.h"
#include "Platform/core/ZURL.h"
#include "ZMessage/addresses/ZInetAddress.h"

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class ZAddressHistoryPanel;
class ZComposeProperty;
class ZTableView;

// One row: the history entry and, looked up on first use, its card.
class ZAHTableEntry {
public:
    explicit ZAHTableEntry(std::shared_ptr<ZAddressHistoryElement> element) : m_element(std::move(element)) {}
    const std::shared_ptr<ZAddressHistoryElement> &element() const { return m_element; }
    std::shared_ptr<ZObject> record(const std::shared_ptr<ZObject> &book);
    void resetRecord();

private:
    std::shared_ptr<ZAddressHistoryElement> m_element;
    std::shared_ptr<ZObject> m_record;
    bool m_recordLoaded = false;
};

class ZAddressHistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ZAddressHistoryTableModel(ZAddressHistoryPanel *panel);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void reload();
    void redrawColumn(int column);

private:
    ZAddressHistoryPanel *m_panel;
};

class ZAddressHistoryPanel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 recipientType READ recipientType)
public:
    // Column tags, in the columns' order.
    enum Tag { NoTag = -1, InAddressBookTag = 0, NameTag = 1, AddressTag = 2, CountTag = 3, DateTag = 4 };
    using URLOpener = std::function<bool(const QList<ZURL> &urls)>;
    // Asks the question; true to go on. Tests answer it.
    using Confirmation = std::function<bool(QWidget *parent, const QString &text)>;
    using EntryPtr = std::shared_ptr<ZAHTableEntry>;

    static constexpr int searchDelayMs = 250;
    // Lowering the maximum asks first when more entries than this would go.
    static constexpr qsizetype quietCut = 5;
    static const QString autosaveName; // "AddressHistoryPanel"

    static ZAddressHistoryPanel *sharedAddressHistoryPanel();
    // What the application object's end does (without one, a test's).
    static void deleteSharedAddressHistoryPanel();
    static void setURLOpener(URLOpener opener);
    static void setConfirmation(Confirmation confirmation);

    // The history and settings shown (the shared ones unless set), and the
    // address book (the plug-in's shared book unless set).
    void setHistory(const std::shared_ptr<ZAddressHistory> &history, const std::shared_ptr<ZComposeProperty> &settings);
    void setAddressBook(const std::shared_ptr<ZObject> &book);

    qint64 recipientType() const { return _recipientType; }
    Q_INVOKABLE QVariantList addresses() const;
    ZInetAddressList selectedAddresses() const;
    ZAddressHistory::Elements selectedElements() const;

    QWidget *window();
    bool isWindowVisible() const;

    // The interface, for tests and checks; null until loaded.
    ZTableView *historyTableView() const { return _historyTableView; }
    QLineEdit *searchField() const { return _searchField; }
    QLabel *searchLabel() const { return _searchLabel; }
    QPushButton *toButton() const { return _toButton; }
    QPushButton *addButton() const { return _addButton; }
    QPushButton *removeButton() const { return _removeButton; }
    QDialog *optionsPanel() const { return _optionsPanel; }
    QLineEdit *maxNumberField() const { return _maxNumberField; }
    ZAddressHistoryTableModel *model() const { return m_model; }
    bool isSearchPending() const { return _timer.isActive(); }
    int highlightedTag() const { return m_highlightedTag; }
    bool isDescending() const { return _isDescending; }

    // What a row shows.
    QString nameOfEntry(const EntryPtr &entry);
    static QString addressTextOfEntry(const ZAHTableEntry &entry);
    QString dateTextOfEntry(const ZAHTableEntry &entry) const;
    // Whether the row's name comes from its card (drawn dimmed).
    bool nameIsFromCard(const ZAHTableEntry &entry) const;
    QIcon iconOfEntry(const EntryPtr &entry);
    bool hasCard(const EntryPtr &entry);
    EntryPtr matchedEntry(int row) const { return _matchedEntries.value(row); }
    qsizetype numberOfMatchedEntries() const { return _matchedEntries.size(); }
    // The ranges of the cell drawn red now.
    QList<QPair<qsizetype, qsizetype>> highlightedRanges(const QModelIndex &index) const;

    // A click on the header of the column with the tag.
    void tableViewDidClickTableColumn(int tag);
    bool validateAction(const QString &action) const;

public Q_SLOTS:
    void toggleShown(QObject *sender = nullptr);
    void showWindow(QObject *sender = nullptr);
    // The sender's "tag" property is the recipient type.
    void recipientsClicked(QObject *sender);
    void removeButtonClicked(QObject *sender = nullptr);
    void addButtonClicked(QObject *sender = nullptr);
    void optionsButtonClicked(QObject *sender = nullptr);
    void openWithAddressBook(QObject *sender = nullptr);
    void OKButtonClicked(QObject *sender = nullptr);
    void cancelButtonClicked(QObject *sender = nullptr);
    void ABEntryPanelDidEnd(int returnCode, const QVariant &contextInfo);
    void ABDatabaseChanged();
    void dateAndTimePreferencesChanged();

private:
    ZAddressHistoryPanel();
    ~ZAddressHistoryPanel() override;

    std::shared_ptr<ZAddressHistory> history() const;
    std::shared_ptr<ZComposeProperty> settings() const;
    std::shared_ptr<ZObject> book() const;
    void observe();
    void loadWindow();
    void updateEntries();
    void updateMatchedEntries();
    void sortMatchedEntries();
    void updateButtons();
    void addressHistoryDidChange(const QVariantMap &userInfo);
    int compareEntries(const EntryPtr &a, const EntryPtr &b, int tag);
    void endOptions(int code);

    QList<EntryPtr> _entries;
    QList<EntryPtr> _matchedEntries;
    QTimer _timer;
    QString _searchLabelText;
    qint64 _recipientType = 0;
    bool _isDescending = false;
    int m_highlightedTag = NoTag;
    std::shared_ptr<ZAddressHistory> m_history;
    std::shared_ptr<ZComposeProperty> m_settings;
    std::shared_ptr<ZObject> m_book;
    bool m_bookSet = false;

    QPointer<QWidget> m_window;
    QPushButton *_toButton = nullptr;
    QPushButton *_ccButton = nullptr;
    QPushButton *_bccButton = nullptr;
    QLabel *_searchLabel = nullptr;
    QLineEdit *_searchField = nullptr;
    ZTableView *_historyTableView = nullptr;
    QPushButton *_removeButton = nullptr;
    QPushButton *_addButton = nullptr;
    QPushButton *_optionsButton = nullptr;
    QDialog *_optionsPanel = nullptr;
    QLineEdit *_maxNumberField = nullptr;
    QPushButton *_cancelButton = nullptr;
    QPushButton *_OKButton = nullptr;
    ZAddressHistoryTableModel *m_model = nullptr;
};
