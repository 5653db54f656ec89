#pragma once
// ZAccountEditor: the Accounts pane's editor of one account: the name, the
// sender identity, the incoming server (host, port, user, password,
// security, authentication, and Check), the checking and folder settings,
// the IMAP or POP3 options and the outgoing server. It shows an account's
// stored values, or a new account's starting values; it checks what the
// user typed, showing each refusal beside its field; and it writes the
// fields that changed through the accounts' setters. It saves nothing: the
// pane does, through the managers.
//
// A password typed here goes to the account's receiving settings (and from
// there, when saved, to the keyring); the field itself never shows a stored
// password, only whether one is stored. Main thread only.

#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class ZAccount;
class ZMailAccount;
class ZService;

class ZAccountEditor : public QWidget {
    Q_OBJECT
public:
    enum class Kind { IMAP = 0, POP3 = 1, Local = 2 };

    explicit ZAccountEditor(QWidget *parent = nullptr);

    // Shows the account's stored values; not modified afterwards.
    void showAccount(const std::shared_ptr<ZAccount> &account);
    // Shows a new account's starting values (checking automatically and at
    // start offered on); the kind can be changed until it is added.
    void showNewAccount(Kind kind);
    // Shows nothing (no account selected).
    void showNothing();

    std::shared_ptr<ZAccount> account() const { return m_account; }
    bool isNew() const { return m_isNew; }
    bool isShowing() const { return m_isNew || m_account; }
    Kind kind() const;
    QString enteredName() const;
    // Something differs from what was shown, or a password was typed.
    bool isModified() const;

    // Checks every field, showing each refusal beside its field and moving
    // the focus to the first; true when all are fine. A new mail account
    // also needs its name, address, host and user name.
    bool validate();
    // A new account of the chosen kind, not yet added, with every field
    // written (validate first).
    std::shared_ptr<ZAccount> makeAccount();
    // Writes the fields that changed (every field for a new account).
    void applyTo(const std::shared_ptr<ZAccount> &account);
    // Clears the typed password and shows the stored state again.
    void didSave();

    // A service for the incoming fields as typed (the typed password, else
    // the stored one), not connected; null with *reason when a field is
    // refused or the account has no incoming server.
    std::shared_ptr<ZService> serviceForCheck(QString *reason);
    void showCheckResult(const QString &text);

    // The outgoing-server and signature pop-ups read their lists again,
    // keeping the choice.
    void reloadServers();
    void reloadSignatures();

    QTabWidget *tabs() const { return m_tabs; }
    QWidget *firstField() const;

Q_SIGNALS:
    void edited();
    void checkRequested();
    void serversRequested();

private:
    void build();
    // The next (step 1) or previous (-1) page that is shown, round at the ends.
    void turnPage(int step);
    QLineEdit *lineEdit(const char *objectName, const char *accessibleName);
    QCheckBox *checkBox(const char *objectName, const char *title);
    QSpinBox *spinBox(const char *objectName, const char *accessibleName, int minimum, int maximum);
    QComboBox *popUp(const char *objectName, const char *accessibleName, const QStringList &items);
    QLabel *errorLabel(QWidget *field);
    void setReason(QWidget *field, const QString &reason);
    void clearReasons();
    void updateKind();
    void updateEnabling();
    void showValues(const std::shared_ptr<ZAccount> &account, Kind kind);
    QVariantMap fieldValues() const;
    bool changed(const QVariantMap &now, const QWidget *field) const;
    void applyMail(const std::shared_ptr<ZMailAccount> &mail, bool everything);
    QVariantMap incomingSettings() const;

    std::shared_ptr<ZAccount> m_account;
    bool m_isNew = false;
    bool m_loading = false;
    QVariantMap m_shown;
    QList<QWidget *> m_fields;
    QHash<QWidget *, QLabel *> m_errors;

    QTabWidget *m_tabs = nullptr;
    QWidget *m_accountPage = nullptr;
    QWidget *m_incomingPage = nullptr;
    QWidget *m_optionsPage = nullptr;
    QWidget *m_serverPage = nullptr;
    QComboBox *_kindPopUp = nullptr;
    QLineEdit *_nameField = nullptr;
    QLineEdit *_fullNameField = nullptr;
    QLineEdit *_addressesField = nullptr;
    QComboBox *_outgoingServerPopUp = nullptr;
    QPushButton *_serversButton = nullptr;
    QComboBox *_signaturePopUp = nullptr;
    QLineEdit *_ccField = nullptr;
    QLineEdit *_bccField = nullptr;
    QLineEdit *_replyToField = nullptr;
    QLineEdit *_hostField = nullptr;
    QLineEdit *_portField = nullptr;
    QLineEdit *_userField = nullptr;
    QLineEdit *_passwordField = nullptr;
    QCheckBox *_savePasswordCheckBox = nullptr;
    QComboBox *_securityPopUp = nullptr;
    QComboBox *_authenticationPopUp = nullptr;
    QPushButton *_checkButton = nullptr;
    QLabel *_checkResultLabel = nullptr;
    QCheckBox *_checkAutomaticallyCheckBox = nullptr;
    QSpinBox *_checkIntervalField = nullptr;
    QCheckBox *_checkOnStartupCheckBox = nullptr;
    QCheckBox *_keepSentCheckBox = nullptr;
    QLineEdit *_sentFolderField = nullptr;
    QLineEdit *_draftsFolderField = nullptr;
    QLineEdit *_trashFolderField = nullptr;
    QLineEdit *_queueFolderField = nullptr;
    QWidget *m_imapBox = nullptr;
    QLineEdit *_pathPrefixField = nullptr;
    QCheckBox *_subscriptionCheckBox = nullptr;
    QComboBox *_cachePolicyPopUp = nullptr;
    QCheckBox *_checkAllFoldersCheckBox = nullptr;
    QSpinBox *_cachedConnectionsField = nullptr;
    QSpinBox *_clientTimeoutField = nullptr;
    QSpinBox *_serverTimeoutField = nullptr;
    QWidget *m_popBox = nullptr;
    QCheckBox *_leaveOnServerCheckBox = nullptr;
    QCheckBox *_leaveAwhileCheckBox = nullptr;
    QSpinBox *_daysOnServerField = nullptr;
};
