#pragma once
// ZRedirectSheet: the program's redirect panel. Each redirect opens its own
// window-modal sheet (ZRedirectSheetWindow) on the viewer's window, asking
// for the To, Cc and Bcc recipients, the sending account and the sender
// address. Send checks every address in place (one that cannot be read is
// named under the fields and its field takes the focus; nothing is built),
// then builds the resent messages with ZResentMessageBuilder and ends the
// sheet with the send code; the caller hands them to the send road and
// marks the source. Cancel, Escape or the window going end with 0.
//
// The installed object is shared by every viewer window; redirectMessages()
// and account() are set just before a sheet that built messages calls its
// didEnd, which reads them at once. Main thread only.

#include "Ostrel/composer/ZRedirectPanel.h"

#include <QDialog>
#include <QMap>
#include <QPointer>

class QComboBox;
class QProgressBar;
class ZNotification;
class QLabel;
class QLineEdit;
class QPushButton;
class ZCompletionController;
class ZInetAddress;
class ZSendingProperty;

class ZRedirectSheetWindow : public QDialog {
public:
    // The messages redirected (those still there), the resent copies and the
    // sending account.
    using Built = std::function<void(QList<std::shared_ptr<ZMessage>> sources, QList<std::shared_ptr<ZMessage>> messages,
                                     std::shared_ptr<ZMailAccount> account)>;

    // The messages to redirect; no account means the default mail account.
    ZRedirectSheetWindow(const QList<std::shared_ptr<ZMessage>> &messages,
                         const std::shared_ptr<ZMailAccount> &account, QWidget *parent);
    ~ZRedirectSheetWindow() override;

    // Runs once, before the dialog ends with the send code.
    void setBuilt(Built built) { m_built = std::move(built); }

    // 0 To, 1 Cc, 2 Bcc; another type has no field.
    QLineEdit *recipientField(int type) const;
    QComboBox *accountPopUp() const { return m_accountPopUp; }
    QComboBox *addressPopUp() const { return m_addressPopUp; }
    QPushButton *sendButton() const { return m_sendButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // The download row: shown while bodies come from the server.
    QWidget *progressPanel() const { return m_progress; }
    QPushButton *progressCancelButton() const { return m_progressCancelButton; }
    // What went wrong with the last Send, empty when nothing did.
    QString problemText() const;
    std::shared_ptr<ZMailAccount> account() const { return m_account; }

    void sendButtonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void accountPopUpChanged(int row);
    // The account list changed (added, removed, moved or renamed): the
    // pop-up is made again; a removed current account leaves none chosen.
    void observeAccounts();
    void reloadAccountPopUp();
    void setAccount(const std::shared_ptr<ZMailAccount> &account);
    void observeSendingSettings();
    void updateField(int type, const QString &oldDefault);
    void updateAddressPopUp();
    void updateSendButton();
    void showProblem(const QString &text, QLineEdit *field);
    // Bodies still on the server are fetched by the shared loader, whose
    // notices come on the main thread; Send builds once they are all here.
    void loadMessages(const QList<std::shared_ptr<ZMessage>> &messages);
    void loaderDidEnd(const ZNotification &notification, bool finished);
    void progressCancelButtonClicked();
    void buildAndEnd();

    QList<std::shared_ptr<ZMessage>> m_messages;
    std::shared_ptr<ZMailAccount> m_account;
    std::shared_ptr<ZSendingProperty> m_sending; // observed: the From pop-up follows it
    QList<std::shared_ptr<ZMessage>> m_messagesToLoad;
    QString m_loadFailure;
    QMap<QString, QList<std::shared_ptr<ZInetAddress>>> m_recipients;
    QLineEdit *m_fields[3] = {};
    QComboBox *m_accountPopUp = nullptr;
    QComboBox *m_addressPopUp = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_sendButton = nullptr;
    QWidget *m_progress = nullptr;
    QPushButton *m_progressCancelButton = nullptr;
    ZCompletionController *m_completion = nullptr;
    Built m_built;
};

class ZRedirectSheet : public ZRedirectPanel {
public:
    void beginSheetForMessage(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account,
                              QWidget *window, DidEnd didEnd) override;
    int runModalForMessages(const QList<std::shared_ptr<ZMessage>> &messages,
                            const std::shared_ptr<ZMailAccount> &account, QWidget *parent = nullptr) override;
    QList<std::shared_ptr<ZMessage>> redirectMessages() const override { return m_results->messages; }
    QList<std::shared_ptr<ZMessage>> messages() const override { return m_results->sources; }
    std::shared_ptr<ZMailAccount> account() const override { return m_results->account; }

    // The sheet open now, the last one begun (tests drive it).
    ZRedirectSheetWindow *currentSheet() const { return m_current; }

private:
    // Shared with the open sheets, which may outlive this object.
    struct Results {
        QList<std::shared_ptr<ZMessage>> sources;
        QList<std::shared_ptr<ZMessage>> messages;
        std::shared_ptr<ZMailAccount> account;
    };
    std::shared_ptr<Results> m_results = std::make_shared<Results>();
    QPointer<ZRedirectSheetWindow> m_current;
};
