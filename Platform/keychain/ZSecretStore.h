#pragma once
// ZSecretStore: internet passwords in the desktop's Secret Service (the
// default collection), reached through libsecret over the session bus. Each
// item carries the internet-password attributes under a schema of our own;
// its secret is the password's bytes. Calls block until the service answers
// (it may ask the user to unlock the collection), so use it off the main
// thread where possible. One thread at a time.

#include "Platform/keychain/ZKeychainStore.h"

class ZSecretStore : public ZKeychainStore {
public:
    qint32 findInternetPassword(const ZKeychainItemAttributes &item, QByteArray *password) override;
    qint32 addInternetPassword(const ZKeychainItemAttributes &item, const QByteArray &password) override;
    qint32 modifyInternetPassword(const ZKeychainItemAttributes &item, const QByteArray &password) override;
    qint32 deleteInternetPassword(const ZKeychainItemAttributes &item) override;
};
