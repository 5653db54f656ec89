#pragma once
// ZHeader is one header handed out of a ZHeaders block: its name and its raw
// value (what follows the colon, leading blanks removed, still folded). It
// decodes the value for display: Content-Type and Content-Disposition
// through their parsers, everything else as header text with RFC 2047
// encoded words.
//
// Immutable once made; any thread may read it.

#include <QByteArray>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "ZMessage/mime/ZHeaderNames.h"

// How an address header is shown: whole addresses, or display names alone
// (an address without one shows its addr-spec).
enum class ZAddressDisplay { Full, NamesOnly };

class ZHeader : public ZObject {
    Z_OBJECT(ZHeader)
public:
    // The value is kept as given (byte arrays are shared, never changed).
    ZHeader(const QByteArray &value, QByteArrayView name);
    ZHeader(const QByteArray &value, const ZHeaderName &name);
    static std::shared_ptr<ZHeader> headerWithValue(const QByteArray &value, QByteArrayView name);
    static std::shared_ptr<ZHeader> headerWithValue(const QByteArray &value,
                                                    const ZHeaderName &name);

    // The name as ASCII text.
    QString name() const { return m_name.toString(); }
    const char *nameCString() const { return m_name.cString(); }
    // The raw value.
    const QByteArray &value() const { return m_value; }

    // The unfolded value decoded for display; null when the value is null or
    // cannot be read at all. Address headers (From, To, Cc, Reply-To, the
    // resent and receipt ones) show their addresses, or with NamesOnly their
    // names; a value without anything to show reads as text. A non-empty charset forces that charset over
    // the charsets the value names. A malformed Content-Type or
    // Content-Disposition, or an encoded word in an unsupported encoding, is
    // logged and the bytes are read as ASCII (null when they are not ASCII).
    QString decodedValue(ZAddressDisplay display, const QString &mimeCharset) const;
    QString decodedValueUsingMimeCharset(const QString &mimeCharset) const
    {
        return decodedValue(ZAddressDisplay::Full, mimeCharset);
    }
    // "Name: " and the decoded value; the empty text for the empty name.
    QString description(ZAddressDisplay display, const QString &mimeCharset) const;
    QString descriptionUsingMimeCharset(const QString &mimeCharset) const
    {
        return description(ZAddressDisplay::Full, mimeCharset);
    }
    QString description() const override { return descriptionUsingMimeCharset(QString()); }

private:
    ZHeaderName m_name;
    QByteArray m_value;
};
