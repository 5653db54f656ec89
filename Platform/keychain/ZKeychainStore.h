#pragma once
// ZKeychainStore: where internet passwords are kept, behind one small
// interface with two implementations: the desktop's Secret Service
// (ZSecretStore) and an in-memory store for tests (ZMemoryKeychainStore). An
// item is identified by its attributes; operations answer a status in the
// numbering the keychain layer above maps to exceptions (ZKeychainStatus).
// Implementations are used by one thread at a time (the keychain serialises).

#include <QByteArray>
#include <QtGlobal>

// Statuses of store operations.
namespace ZKeychainStatus {
constexpr qint32 Success = 0;
constexpr qint32 UserCanceled = -128;
constexpr qint32 InternalComponent = -2070;
constexpr qint32 DuplicateItem = -25299;
constexpr qint32 ItemNotFound = -25300;
constexpr qint32 DataTooLarge = -25302;
constexpr qint32 InvalidItemRef = -25304;
constexpr qint32 NoDefaultKeychain = -25307;
} // namespace ZKeychainStatus

// What identifies an internet password. Texts are UTF-8.
struct ZKeychainItemAttributes {
    QByteArray server;
    QByteArray securityDomain;
    QByteArray account;
    QByteArray path;
    quint16 port = 0;
    quint32 protocol = 0;
    quint32 authenticationType = 0;

    friend bool operator==(const ZKeychainItemAttributes &, const ZKeychainItemAttributes &) = default;
};

class ZKeychainStore {
public:
    virtual ~ZKeychainStore();

    // Success with the password in *password (when given), or ItemNotFound.
    virtual qint32 findInternetPassword(const ZKeychainItemAttributes &item, QByteArray *password) = 0;
    // DuplicateItem when an item with these attributes exists.
    virtual qint32 addInternetPassword(const ZKeychainItemAttributes &item, const QByteArray &password) = 0;
    // Replaces the data of an existing item, leaving its attributes.
    virtual qint32 modifyInternetPassword(const ZKeychainItemAttributes &item, const QByteArray &password) = 0;
    virtual qint32 deleteInternetPassword(const ZKeychainItemAttributes &item) = 0;
};
