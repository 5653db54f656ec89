#pragma once
// ZAuthenticatorGUIClient: the whole contract between ZSimpleAuthenticator and
// whatever asks the user for a password. Every operation runs on the main
// thread.

#include <QString>

class ZAuthenticator;

class ZAuthenticatorGUIClient {
public:
    // End codes of a question.
    static constexpr int OKCode = -1000;
    static constexpr int CancelCode = -1001; // Cancel or time-out

    virtual ~ZAuthenticatorGUIClient();
    // Shows the question of the authenticator's current request and waits for
    // the user; answers OKCode or CancelCode.
    virtual int askPasswordWithAuthenticator(const ZAuthenticator &authenticator) = 0;
    virtual QString password() const = 0;
    virtual void setPassword(const QString &password) = 0;
    virtual bool savesPassword() const = 0;
    // Ends the question being asked as if the user cancelled (its asker has
    // gone); nothing when no question is open.
    virtual void abortPasswordQuestion() = 0;
};
