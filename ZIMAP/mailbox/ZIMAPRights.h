#pragma once
// ZIMAPRights: a set of access-right letters (RFC 4314: "lrswipcda"), kept as
// the bytes given, in their order; a letter added twice is there twice.
// Letters are single bytes compared exactly. ZIMAPRights is immutable and may
// be shared between threads; ZIMAPMutableRights belongs to one thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZIMAPMutableRights;

class ZIMAPRights : public ZObject {
    Z_OBJECT(ZIMAPRights)
public:
    using Ref = std::shared_ptr<ZIMAPRights>;

    ZIMAPRights() = default;
    // The other's letters; none for null.
    explicit ZIMAPRights(const ZIMAPRights *rights);
    explicit ZIMAPRights(char right);
    // No bytes give an empty set.
    explicit ZIMAPRights(QByteArrayView rights);

    static Ref rights() { return std::make_shared<ZIMAPRights>(); }
    static Ref rightsWithRights(const ZIMAPRights *rights) { return std::make_shared<ZIMAPRights>(rights); }
    static Ref rightsWithRight(char right) { return std::make_shared<ZIMAPRights>(right); }
    static Ref rightsWithRightsInBytes(QByteArrayView rights) { return std::make_shared<ZIMAPRights>(rights); }

    // The letters; null when there are none.
    QByteArray rightsData() const { return _rights.isEmpty() ? QByteArray() : _rights; }
    bool containsRight(char right) const { return _rights.contains(right); }
    // True when the other has a letter and every one of its letters is here.
    bool containsRights(const ZIMAPRights *rights) const;
    // The same letters in the same order (two empty sets are equal).
    bool isEqualToRights(const ZIMAPRights *rights) const;
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;
    // The letters as text.
    QString description() const override { return QString::fromLatin1(_rights); }

    // The receiver when it is immutable and owned by a shared_ptr, else an
    // immutable copy.
    Ref copy() const;
    std::shared_ptr<ZIMAPMutableRights> mutableCopy() const;

protected:
    QByteArray _rights;
};

class ZIMAPMutableRights : public ZIMAPRights {
    Z_OBJECT(ZIMAPMutableRights)
public:
    using ZIMAPRights::ZIMAPRights;

    // Append as given, duplicates included.
    void addRight(char right) { _rights.append(right); }
    void addRights(const ZIMAPRights *rights);
    void addRightsInBytes(QByteArrayView rights) { _rights.append(rights); }
    // Delete every occurrence of each letter given.
    void removeRight(char right) { removeRightsInBytes(QByteArrayView(&right, 1)); }
    void removeRights(const ZIMAPRights *rights);
    void removeRightsInBytes(QByteArrayView rights);
    void removeAllRights() { _rights.clear(); }
};
