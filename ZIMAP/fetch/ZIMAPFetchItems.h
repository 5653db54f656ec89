#pragma once
// The simple FETCH data items (RFC 3501 7.4.2): UID, RFC822.SIZE,
// INTERNALDATE, RFC822[.HEADER|.TEXT] and BODY[section]<origin>. Each reads
// its value at a response's cursor (placed right after the item name) in
// initWithResponse, which answers null, with one "*** ..." log line, when
// the value does not parse; it never raises. Immutable once made: any thread
// may read them. ENVELOPE and BODYSTRUCTURE have headers of their own, and
// FLAGS is a ZFlags (ZIMAP/wire/ZIMAPFlags.h).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZIMAPResponse;

class ZIMAPUID : public ZObject {
    Z_OBJECT(ZIMAPUID)
public:
    explicit ZIMAPUID(qint64 uid = -1) : _UID(uid) {}
    static QString dataItemName() { return QStringLiteral("UID"); }
    // After spaces, a decimal number (-1 when none follows or it overflows).
    static std::shared_ptr<ZIMAPUID> initWithResponse(ZIMAPResponse *response);
    qint64 UID() const { return _UID; }
    QString description() const override;

private:
    qint64 _UID;
};

class ZIMAPRFC822Size : public ZObject {
    Z_OBJECT(ZIMAPRFC822Size)
public:
    explicit ZIMAPRFC822Size(qint64 size = -1) : _size(size) {}
    static QString dataItemName() { return QStringLiteral("RFC822.SIZE"); }
    static std::shared_ptr<ZIMAPRFC822Size> initWithResponse(ZIMAPResponse *response);
    qint64 size() const { return _size; }
    QString description() const override;

private:
    qint64 _size;
};

class ZIMAPInternalDate : public ZObject {
    Z_OBJECT(ZIMAPInternalDate)
public:
    ZIMAPInternalDate() = default;
    ZIMAPInternalDate(double timeIntervalSince1970, qint64 secondsFromGMT)
        : _timeIntervalSince1970(timeIntervalSince1970), _secondsFromGMT(secondsFromGMT)
    {}
    static QString dataItemName() { return QStringLiteral("INTERNALDATE"); }
    // An nstring holding an IMAP date-time; NIL gives time 0 and offset 0.
    // A text that does not parse logs "*** INTERNALDATE parse error: '<text>'".
    static std::shared_ptr<ZIMAPInternalDate> initWithResponse(ZIMAPResponse *response);
    double timeIntervalSince1970() const { return _timeIntervalSince1970; }
    qint64 secondsFromGMT() const { return _secondsFromGMT; }
    QString description() const override;

private:
    double _timeIntervalSince1970 = 0;
    qint64 _secondsFromGMT = 0;
};

class ZIMAPRFC822 : public ZObject {
    Z_OBJECT(ZIMAPRFC822)
public:
    enum Section : qint64 { Whole = 0, Header = 1, Text = 2 };
    ZIMAPRFC822(qint64 section = Whole, const QByteArray &data = QByteArray())
        : _section(section), _data(data)
    {}
    static QString dataItemName() { return QStringLiteral("RFC822"); }
    // Reads ".HEADER" or ".TEXT" when the cursor is at ".", then an nstring.
    static std::shared_ptr<ZIMAPRFC822> initWithResponse(ZIMAPResponse *response);
    qint64 section() const { return _section; }
    // Null for NIL.
    const QByteArray &data() const { return _data; }
    QString description() const override;

private:
    qint64 _section;
    QByteArray _data;
};

class ZIMAPBody : public ZObject {
    Z_OBJECT(ZIMAPBody)
public:
    ZIMAPBody(const QString &section = QStringLiteral(""), qint64 origin = -1,
              const QByteArray &data = QByteArray())
        : _section(section), _origin(origin), _data(data)
    {}
    static QString dataItemName() { return QStringLiteral("BODY"); }
    // "[section]", an optional "<origin>", then an nstring; "BODY" itself may
    // stand at the cursor or have been read already.
    static std::shared_ptr<ZIMAPBody> initWithResponse(ZIMAPResponse *response);
    // The section that asks for these header fields (only them, or all but
    // them): "HEADER.FIELDS (Subject Date)". A name that is not an RFC 5322
    // field name (printable ASCII other than ":") is left out with a log
    // line; a field name holding IMAP specials goes out quoted. Null when no
    // name is left.
    enum class Fields { Only, Not };
    static QString headerFieldsSection(const QStringList &names, Fields fields = Fields::Only);
    // The text between the brackets ("" for BODY[]).
    const QString &section() const { return _section; }
    // -1 without an origin.
    qint64 origin() const { return _origin; }
    // Null for NIL.
    const QByteArray &data() const { return _data; }
    QString description() const override;

private:
    QString _section;
    qint64 _origin;
    QByteArray _data;
};
