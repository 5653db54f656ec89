#pragma once
// ZOutgoingServersSheet: the Accounts pane's sheet of outgoing servers: the
// shared ZSMTPServerManager's list (add, remove after a question, edit the
// selected server's name, host, port, user, password, security and
// authentication) and the default server every send goes through. Edits
// are checked and written when the user leaves the server or closes the
// sheet (a refusal keeps the user there, with the reason shown), through
// the server's setters; the list is saved with
// ZSMTPServerManager::saveChanges (passwords go to the keyring then).
// Main thread only; a window-modal dialog owned by the pane's view.

#include <QDialog>
#include <QVariantMap>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class ZSMTPServer;

class ZOutgoingServersSheet : public QDialog {
    Q_OBJECT
public:
    explicit ZOutgoingServersSheet(QWidget *parent = nullptr);

    // Reads the list and the default server again.
    void reload();
    // Writes the shown server's edits and the default server; false, with
    // the reason shown, when a field is refused.
    bool commitEdits();

    void done(int result) override;

private:
    void showServer(const std::shared_ptr<ZSMTPServer> &server);
    void selectionDidChange();
    void addServer();
    void removeServer();
    bool validate();
    void setReason(const QString &reason, QWidget *field);
    QVariantMap fieldValues() const;
    bool save();

    std::shared_ptr<ZSMTPServer> m_server;
    QVariantMap m_shown;
    int m_shownRow = -1;
    bool m_changingSelection = false;
    QListWidget *_serversList = nullptr;
    QPushButton *_addServerButton = nullptr;
    QPushButton *_removeServerButton = nullptr;
    QLineEdit *_serverNameField = nullptr;
    QLineEdit *_serverHostField = nullptr;
    QLineEdit *_serverPortField = nullptr;
    QLineEdit *_serverUserField = nullptr;
    QLineEdit *_serverPasswordField = nullptr;
    QCheckBox *_serverSavePasswordCheckBox = nullptr;
    QComboBox *_serverSecurityPopUp = nullptr;
    QComboBox *_serverAuthenticationPopUp = nullptr;
    QLabel *_serverErrorLabel = nullptr;
    QComboBox *_defaultServerPopUp = nullptr;
    QPushButton *_doneButton = nullptr;
};
