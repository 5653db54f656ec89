#pragma once
// ZAddress: the abstract base of the message model's addresses. It holds no
// fields; a subclass says what kind of address it is and how it reads as
// text and as wire bytes. Addresses are immutable, so a copy is the object
// itself, and any thread may read one.

#include <QByteArray>
#include <QString>
#include <memory>

#include "Platform/archive/ZCoding.h"
#include "Platform/runtime/ZObject.h"

class ZAddress : public ZObject, public ZCoding {
    Z_OBJECT(ZAddress)
public:
    // The kind of address (0 for Internet addresses). The base, like string
    // and data, raises NSGenericException through subclassResponsibility.
    virtual qint32 type() const;
    virtual QString string() const;
    virtual QByteArray data() const;
    // The string.
    QString description() const override;
    // The address itself; null when it is not owned by a shared_ptr.
    std::shared_ptr<ZAddress> copy() const;

    // The base writes and reads nothing.
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;
};
