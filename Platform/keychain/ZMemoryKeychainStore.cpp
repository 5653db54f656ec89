/*
 * Keeps the items in a list that is searched from the front by comparing all attributes. Each
 * store operation starts with failure, which counts the call and hands out a status set by
 * failNext, so a planned failure returns before the items are touched. Successful changes, and
 * only those, raise m_writes.
 */
#include "Platform/keychain/ZMemoryKeychainStore.h"

std::optional<qint32> ZMemoryKeychainStore::failure(Operation operation)
{
    ++m_calls;
    auto it = m_failures.find(operation);
    if (it == m_failures.end())
        return std::nullopt;
    const qint32 status = *it;
    // Erasing makes the failure a single shot. The status is copied first because the iterator is
    // invalid afterwards.
    m_failures.erase(it);
    return status;
}

qint32 ZMemoryKeychainStore::findInternetPassword(const ZKeychainItemAttributes &item,
                                                  QByteArray *password)
{
    // Tests whether a status is present, not its value, so a planned Success (0) also returns
    // here, with *password left as it was.
    if (auto status = failure(Operation::Find))
        return *status;
    for (const auto &[attributes, data] : std::as_const(m_items)) {
        if (attributes == item) {
            if (password)
                *password = data;
            return ZKeychainStatus::Success;
        }
    }
    return ZKeychainStatus::ItemNotFound;
}

qint32 ZMemoryKeychainStore::addInternetPassword(const ZKeychainItemAttributes &item,
                                                 const QByteArray &password)
{
    if (auto status = failure(Operation::Add))
        return *status;
    // Keeps attributes unique in the list, which is why the other operations may stop at their
    // first match.
    for (const auto &entry : std::as_const(m_items))
        if (entry.first == item)
            return ZKeychainStatus::DuplicateItem;
    m_items.append({item, password});
    ++m_writes;
    return ZKeychainStatus::Success;
}

qint32 ZMemoryKeychainStore::modifyInternetPassword(const ZKeychainItemAttributes &item,
                                                    const QByteArray &password)
{
    if (auto status = failure(Operation::Modify))
        return *status;
    for (auto &entry : m_items) {
        if (entry.first == item) {
            entry.second = password;
            ++m_writes;
            return ZKeychainStatus::Success;
        }
    }
    // An absent item answers InvalidItemRef here and in delete, whereas find answers ItemNotFound.
    return ZKeychainStatus::InvalidItemRef;
}

qint32 ZMemoryKeychainStore::deleteInternetPassword(const ZKeychainItemAttributes &item)
{
    if (auto status = failure(Operation::Delete))
        return *status;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].first == item) {
            m_items.removeAt(i);
            ++m_writes;
            return ZKeychainStatus::Success;
        }
    }
    return ZKeychainStatus::InvalidItemRef;
}

QList<ZKeychainItemAttributes> ZMemoryKeychainStore::items() const
{
    QList<ZKeychainItemAttributes> all;
    for (const auto &entry : m_items)
        all << entry.first;
    return all;
}
