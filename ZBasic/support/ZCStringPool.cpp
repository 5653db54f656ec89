/*
 * Keeps one heap copy of each distinct text and hands out its address, so equal texts yield the
 * same pointer. The lookup calls screen out null and then meet in insert, which searches and adds
 * under a single hold of the mutex; two threads asking for the same new text therefore get one
 * pointer. Callers read pooled strings without the lock, so reset must wait until nobody uses an
 * earlier pointer.
 */
#include "ZBasic/support/ZCStringPool.h"

#include <cstring>

#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZCStringPool, ZObject, 0) {}

ZCStringPool::ZCStringPool(quint32 capacity)
{
    if (capacity > 0)
        m_cStringTable.reserve(capacity);
}

ZCStringPool::~ZCStringPool() = default;

const char *ZCStringPool::insert(const char *text, std::unique_ptr<char[]> adopted,
                                 quint64 limit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Searched before the limit is checked, so a full pool still answers the texts it holds. With
    // limit 2, a third distinct text gets null.
    const auto found = m_cStringTable.find(text);
    if (found != m_cStringTable.end())
        return found->second.get();
    if (m_cStringTable.size() >= limit)
        return nullptr;
    if (!adopted) {
        const size_t size = std::strlen(text) + 1;
        adopted = std::make_unique<char[]>(size);
        std::memcpy(adopted.get(), text, size);
    }
    // Moving the unique_ptr leaves the buffer where it is, so this address stays good both as the
    // key and as the result.
    const char *pooled = adopted.get();
    m_cStringTable.emplace(pooled, std::move(adopted));
    return pooled;
}

const char *ZCStringPool::pooledCString(const char *string)
{
    if (!string)
        return nullptr;
    return insert(string, nullptr);
}

const char *ZCStringPool::pooledCStringNoCopy(std::unique_ptr<char[]> string)
{
    if (!string)
        return nullptr;
    // Read before the move: argument evaluation order is unspecified, so a get() inside the call
    // could see an already emptied pointer.
    const char *text = string.get();
    return insert(text, std::move(string));
}

const char *ZCStringPool::pooledCStringWithLimit(const char *string, quint64 limit)
{
    if (!string)
        return nullptr;
    return insert(string, nullptr, limit);
}

void ZCStringPool::reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cStringTable.clear();
}

quint64 ZCStringPool::count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cStringTable.size();
}

QStringList ZCStringPool::allCStrings() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    QStringList strings;
    strings.reserve(qsizetype(m_cStringTable.size()));
    // The table is unordered, so callers must not rely on the order of the list.
    for (const auto &entry : m_cStringTable) {
        const QString text = ZCStringDescription(entry.second.get());
        if (!text.isNull())
            strings.append(text);
    }
    return strings;
}

QString ZCStringPool::description() const
{
    // count() takes m_lock itself and std::mutex is not recursive, so the lock must not be held
    // here.
    const quint64 n = count();
    return zFormat("<%@: %p> %lu strings", className(), static_cast<const void *>(this), n);
}

ZCStringPool &ZCStringPool::defaultCStringPool()
{
    // Never destroyed: its strings must outlive every static that holds one.
    static ZCStringPool *const pool = new ZCStringPool;
    return *pool;
}

const char *ZCStringPool::defaultPooledCString(const char *string)
{
    return defaultCStringPool().pooledCString(string);
}

const char *ZCStringPool::defaultPooledCStringNoCopy(std::unique_ptr<char[]> string)
{
    return defaultCStringPool().pooledCStringNoCopy(std::move(string));
}
