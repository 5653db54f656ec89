#pragma once
// ZPasswordInfo: a user's answer to a password request: user name, password
// and whether the password should be saved. Immutable; any thread. Its
// description never shows the password.

#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZPasswordInfo : public ZObject {
    Z_OBJECT(ZPasswordInfo)
public:
    ZPasswordInfo(const QString &userName, const QString &password, bool savesPassword)
        : _userName(userName), _password(password), _savesPassword(savesPassword)
    {}
    static std::shared_ptr<ZPasswordInfo> passwordInfoWithUserName(const QString &userName,
                                                                   const QString &password,
                                                                   bool savesPassword);

    const QString &userName() const { return _userName; }
    const QString &password() const { return _password; }
    bool savesPassword() const { return _savesPassword; }

private:
    const QString _userName;
    const QString _password;
    const bool _savesPassword;
};
