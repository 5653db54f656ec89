#pragma once
// ZMemoryKeychainStore: a keychain store held in memory, for tests. It can be
// told to fail an operation with a given status, and counts what it writes.
// Not for real passwords: nothing protects them.

#include <QHash>
#include <QList>
#include <optional>

#include "Platform/keychain/ZKeychainStore.h"

class ZMemoryKeychainStore : public ZKeychainStore {
public:
    enum class Operation { Find, Add, Modify, Delete };

    qint32 findInternetPassword(const ZKeychainItemAttributes &item, QByteArray *password) override;
    qint32 addInternetPassword(const ZKeychainItemAttributes &item, const QByteArray &password) override;
    qint32 modifyInternetPassword(const ZKeychainItemAttributes &item, const QByteArray &password) override;
    qint32 deleteInternetPassword(const ZKeychainItemAttributes &item) override;

    // The next call of the operation answers status and changes nothing.
    void failNext(Operation operation, qint32 status) { m_failures[operation] = status; }
    QList<ZKeychainItemAttributes> items() const;
    int calls() const { return m_calls; }
    int writes() const { return m_writes; }

private:
    std::optional<qint32> failure(Operation operation);

    QList<std::pair<ZKeychainItemAttributes, QByteArray>> m_items;
    QHash<Operation, qint32> m_failures;
    int m_calls = 0;
    int m_writes = 0;
};
