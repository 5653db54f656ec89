#pragma once
// ZCStringPool: interns NUL-terminated byte strings so that equal texts (header
// names, charset names) share one pointer and can be compared by identity.
// The pool owns every string it holds: a pooled pointer stays valid until the
// pool is reset or destroyed. The shared pool (defaultCStringPool) is made on
// first use and never destroyed, so its strings live as long as the process.
//
// Any thread: one mutex guards the table; the pooled strings are immutable and
// read without it.

#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Platform/runtime/ZObject.h"
#include "ZBasic/support/ZCollectionCallbacks.h"

class ZCStringPool : public ZObject {
    Z_OBJECT(ZCStringPool)
public:
    // capacity: the number of strings room is made for at once.
    explicit ZCStringPool(quint32 capacity = 0);
    ~ZCStringPool() override;

    // The pool's string equal to the text, made as a copy on first use.
    // Null for null.
    const char *pooledCString(const char *string);
    // The same, but on first use the pool adopts the given buffer itself
    // instead of copying it; when the pool already holds the text, the
    // buffer is freed and the held string returned. Null for null.
    const char *pooledCStringNoCopy(std::unique_ptr<char[]> string);
    // The pool's string equal to the text; a new copy only while the pool
    // holds fewer than limit strings. Null for null, and for a text the pool
    // lacks once it is full: the caller then keeps its own copy. Bounds a
    // process-wide pool fed with names from outside.
    const char *pooledCStringWithLimit(const char *string, quint64 limit);

    // Forgets and frees every pooled string.
    void reset();
    quint64 count() const;
    // Every pooled string read as UTF-8; strings that are not UTF-8 are left out.
    QStringList allCStrings() const;
    QString description() const override;

    // The process-wide pool and its two operations.
    static ZCStringPool &defaultCStringPool();
    static const char *defaultPooledCString(const char *string);
    static const char *defaultPooledCStringNoCopy(std::unique_ptr<char[]> string);

private:
    // limit: the most strings the pool may hold after a new one is added.
    const char *insert(const char *text, std::unique_ptr<char[]> adopted,
                       quint64 limit = ~quint64(0));

    mutable std::mutex m_lock;
    // Each key points at the bytes of its own value; guarded by m_lock.
    std::unordered_map<const char *, std::unique_ptr<char[]>, ZOwnedCStringHashCallBacks,
                       ZOwnedCStringHashCallBacks>
        m_cStringTable;
};
