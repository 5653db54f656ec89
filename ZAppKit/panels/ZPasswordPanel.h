#pragma once
// ZPasswordPanel: the dialog that asks the user for a password: the question's
// title (default "Please enter the password.") and message, a password field,
// a check box to save the password, Cancel and OK. OK is enabled while the
// field is not empty. A question ends with OK, Cancel or when nobody answered
// within the time-out (60 seconds; the same answer as Cancel).
//
// One shared panel per process, reached only inside the process: questions
// from other threads come through ZSimpleAuthenticator. Questions asked while
// one is open wait their turn, so at most one is on screen. Texts are shown
// as plain text. Main thread only; the panel is deleted with the application.

#include <QDialog>
#include <QPointer>

#include "ZAppKit/panels/ZAuthenticatorGUIClient.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTimer;

class ZPasswordPanel : public QDialog, public ZAuthenticatorGUIClient {
    Q_OBJECT
public:
    static ZPasswordPanel *sharedInstance();

    // Seconds the panel waits for the user; 60 at first.
    double timeout() const { return _timeout; }
    void setTimeout(double seconds) { _timeout = seconds; }

    int askPasswordWithAuthenticator(const ZAuthenticator &authenticator) override;
    QString password() const override;
    // Puts a password into the field (null: empty); OK is enabled when it is not empty.
    void setPassword(const QString &password) override;
    bool savesPassword() const override;
    void abortPasswordQuestion() override;

    // True while a question is on screen.
    bool isAsking() const { return m_asking; }

public Q_SLOTS:
    void ok();
    void cancel();

Q_SIGNALS:
    void questionShown();
    void questionEnded();

protected:
    void reject() override;

private:
    ZPasswordPanel();
    ~ZPasswordPanel() override;
    void setUp(const ZAuthenticator &authenticator);
    void updateOKButton();

    QLabel *_iconView;
    QLabel *_titleField;
    QLabel *_messageField;
    QLineEdit *_passwordField;
    QCheckBox *_savePasswordSwitch;
    QDialogButtonBox *m_buttons;
    QTimer *m_timer;
    double _timeout = 60.0;
    bool m_asking = false;
};
