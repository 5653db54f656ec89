#pragma once
// ZSession: what a service asks of the account it works for: the stored
// password for a service URL, a prompt for one, and keeping one that has just
// logged in. Implemented by the accounts.

#include <memory>

class QString;
class ZPasswordInfo;
class ZURL;

class ZSession {
public:
    virtual ~ZSession() = default;
    // The stored password information for the URL, or null.
    virtual std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &url) = 0;
    // Asks the user. A cancel raises ZUserAbortException.
    virtual std::shared_ptr<ZPasswordInfo>
    requestPasswordInfoForURL(const ZURL &url, const QString &message, bool savesPassword) = 0;
    // Keeps information that has just worked.
    virtual void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &url) = 0;
};
