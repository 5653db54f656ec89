#pragma once
// ZKeychain: the internet passwords of the user's keychain, keyed by a
// service URL: its host (raw, without the brackets of an IPv6 address), its
// user and path (percent-decoded, so "a%40b.example" is the user
// "a@b.example"), its port, and a protocol code chosen by its scheme (a secure
// scheme shares the code of its plain counterpart, so "imaps" and "imap"
// address one item). Store failures become named
// exceptions. The store is the Secret Service for the shared instance; tests
// give an in-memory one.
//
// Any thread; the instance's lock serialises its operations, so a find and
// the change that follows it see no other operation in between. Passwords
// never reach a log.

#include <QString>
#include <memory>
#include <mutex>

#include "Platform/runtime/ZObject.h"

class ZURL;

class ZKeychainStore;
struct ZKeychainItemAttributes;

extern const QString ZKeychainException;
extern const QString ZKeychainNoDefaultKeychainException;
extern const QString ZKeychainInvalidKeychainException;
extern const QString ZKeychainDataTooLargeException;
extern const QString ZKeychainUserCanceledException;

class ZKeychain : public ZObject {
    Z_OBJECT(ZKeychain)
public:
    explicit ZKeychain(std::shared_ptr<ZKeychainStore> store);
    ~ZKeychain() override;

    // The shared instance over the Secret Service; lives as long as the process.
    static std::shared_ptr<ZKeychain> defaultKeychain();

    // The stored password; a null text for the null URL (the store is not
    // asked) or when there is no item; the empty text for an empty password.
    QString internetPasswordForURL(const ZURL &url);
    // Changes the item's password (nothing is written when it is equal) or
    // adds the item. A null password or the null URL raises
    // NSInvalidArgumentException.
    void setInternetPassword(const QString &password, const ZURL &url);
    // Deletes the item when there is one. The null URL raises.
    void removeInternetPasswordForURL(const ZURL &url);

    // The protocol code of a scheme (any case); 0 for an empty or unlisted one.
    static quint32 protocolTypeForScheme(const QString &scheme);

private:
    bool _getInternetPassword(QString *password, const ZKeychainItemAttributes &item);
    void _setInternetPassword(const QString &password, const ZKeychainItemAttributes &item);
    bool _addInternetPassword(const QString &password, const ZKeychainItemAttributes &item);
    void _removeInternetPasswordForURL(const ZKeychainItemAttributes &item);

    std::mutex _lock;
    std::shared_ptr<ZKeychainStore> m_store; // guarded by _lock
};
