#pragma once
// ZMimeHeader is the common base of the structured field values that carry
// a parameter list: ZContentType and ZContentDisposition. It owns the list
// and gives both the same parameter operations; the subclasses parse their
// main value and write the field.
//
// Used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "ZMessage/mime/ZMimeParameterList.h"

class ZMimeHeader : public ZObject {
    Z_OBJECT(ZMimeHeader)
public:
    // The parameter list itself (shared, not copied); null until a parameter
    // is read or set.
    const std::shared_ptr<ZMimeParameterList> &list() const { return m_list; }
    void setList(std::shared_ptr<ZMimeParameterList> list) { m_list = std::move(list); }

    // The decoded value; null when there is no such parameter.
    QString parameterForName(const QString &name, const QString &mimeCharset = QString()) const;
    // Replaces the parameter, making the list first when there is none; a
    // null value removes it. Raises as ZMimeParameterList::setParameter.
    void setParameter(const QString &value, const QString &name,
                      ZParameterEncoding encoding = ZParameterEncoding::RFC2231);
    void removeParameterForName(const QString &name);
    // Every parameter by name, decoded; empty without a list.
    ZMimeParameters parameters() const;
    // Sets each parameter in turn; parameters not named stay.
    void setParameters(const ZMimeParameters &parameters,
                       ZParameterEncoding encoding = ZParameterEncoding::RFC2231);

    // The value as display text, decoded and unfolded.
    virtual QString string() const = 0;
    // The field value as bytes for output, folded after the field's name.
    virtual QByteArray data() const = 0;
    QString description() const override { return string(); }

protected:
    ZMimeHeader() = default;
    // Reads the parameters in the bytes that follow the main value (nothing
    // for empty bytes).
    void readParameters(const QByteArray &bytes);
    // The list's display text after the main value, or the main value alone.
    QString stringWithParameters(const QString &mainValue) const;
    // The main value in ASCII (lossy) and the folded list after it.
    QByteArray dataWithParameters(const QString &mainValue, const QString &fieldName) const;

private:
    std::shared_ptr<ZMimeParameterList> m_list;
};
