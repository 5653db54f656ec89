#pragma once
// ZAccountsPreferencePane: the preference pane of accounts: the list of the
// shared ZAccountManager's accounts in its order (add an IMAP, POP3 or local
// account, remove one after a question, reorder by dragging or by keyboard,
// switch a mail account on or off), the editor of the selected account, and
// the sheet of outgoing servers. Edits are written when the user leaves the
// account (another row, another pane, closing the window), after the editor
// checked them; a refusal keeps the user on the account with the reasons
// shown. A new account joins the manager only once it is complete and
// checked. Every write goes through the accounts' setters and is saved with
// ZAccountManager::saveChanges; passwords go to the keyring from there.
//
// Main thread only. The preferences window owns the pane; the pane owns its
// main view, the editor and the servers sheet. A running Check is
// cancelled when the pane goes.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <memory>

#include "ZAppKit/preferences/ZPreferencePane.h"

class QPushButton;
class QTableView;
class QWidget;
class ZAccount;
class ZAccountCheck;
class ZAccountEditor;
class ZAccountListModel;
class ZOutgoingServersSheet;

class ZAccountsPreferencePane : public QObject, public ZPreferencePane {
    Q_OBJECT
public:
    ZAccountsPreferencePane();
    ~ZAccountsPreferencePane() override;

    QWidget *mainView() const override { return m_mainView; }
    QWidget *loadMainView() override;
    QWidget *initialKeyView() const override;
    void didSelect() override;
    UnselectReply shouldUnselect() override;
    std::optional<bool> isResizable() const override { return true; }
    std::optional<QSize> minSize() const override { return _minSize; }

    // Begins a new account (an IMAP account at first; its kind can change
    // until it is added), after writing the shown one.
    void addAccount();
    // Selects the account with the identifier, after writing the shown one.
    bool selectAccountWithIdentifier(const QString &identifier);
    // Writes the shown account's edits (a new one joins the manager) when
    // they pass the checks; false, with the reasons shown, when not.
    bool commitEdits();

public Q_SLOTS:
    // Asked by name by the main window's Accounts item: the account's row,
    // then its editor with the keyboard in its first field.
    void selectAccount(const std::shared_ptr<ZAccount> &account);
    void editClicked();

private:
    void tableViewSelectionDidChange();
    void reloadList();
    int selectedRow() const;
    void selectRow(int row);
    void showRow(int row);
    void removeButtonClicked();
    void moveSelected(int step);
    void revertButtonClicked();
    void checkRequested();
    void serversRequested();
    void updateButtons();
    bool save();

    QSize _minSize;
    QPointer<QWidget> m_mainView;
    ZAccountListModel *m_model = nullptr;
    QTableView *_accountsTable = nullptr;
    QPushButton *_addButton = nullptr;
    QPushButton *_removeButton = nullptr;
    QPushButton *_moveUpButton = nullptr;
    QPushButton *_moveDownButton = nullptr;
    ZAccountEditor *_editor = nullptr;
    QPushButton *_revertButton = nullptr;
    QPointer<ZOutgoingServersSheet> _serversSheet;
    std::shared_ptr<ZAccountCheck> m_check;
    // The row the editor shows; a refused change of row goes back to it.
    int m_shownRow = -1;
    bool m_changingSelection = false;
};
