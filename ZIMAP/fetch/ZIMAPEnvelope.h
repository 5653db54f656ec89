#pragma once
// ZIMAPEnvelope: the ENVELOPE FETCH data item (RFC 3501 7.4.2): the date,
// subject, In-Reply-To and Message-ID as the raw bytes the server sent, and
// the six address lists turned into the text of RFC 822 address headers
// ("a@example.com,Ann Lee <ann@example.com>", groups as "team:a@x,b@x;"),
// ready for the message model's address parser. Parsing never raises: a
// malformed envelope is logged ("*** ENVELOPE parse error: ...") and gives
// null; a malformed address ends its list. Immutable: any thread may read it.

#include <QByteArray>
#include <QString>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZIMAPResponse;

class ZIMAPEnvelope : public ZObject {
    Z_OBJECT(ZIMAPEnvelope)
public:
    struct Fields {
        QByteArray date, subject, from, sender, replyTo, to, cc, bcc, inReplyTo, messageId;
    };

    ZIMAPEnvelope() = default;
    explicit ZIMAPEnvelope(const Fields &fields) : _fields(fields) {}

    static QString dataItemName() { return QStringLiteral("ENVELOPE"); }
    // Reads "(" date subject from sender reply-to to cc bcc in-reply-to
    // message-id ")" at the cursor.
    static std::shared_ptr<ZIMAPEnvelope> initWithResponse(ZIMAPResponse *response);

    // Null for NIL.
    const QByteArray &date() const { return _fields.date; }
    const QByteArray &subject() const { return _fields.subject; }
    const QByteArray &inReplyTo() const { return _fields.inReplyTo; }
    const QByteArray &messageId() const { return _fields.messageId; }
    // Address header text; null for NIL or a list that did not parse.
    const QByteArray &from() const { return _fields.from; }
    const QByteArray &sender() const { return _fields.sender; }
    const QByteArray &replyTo() const { return _fields.replyTo; }
    const QByteArray &to() const { return _fields.to; }
    const QByteArray &cc() const { return _fields.cc; }
    const QByteArray &bcc() const { return _fields.bcc; }

    // "ENVELOPE " and fieldsText().
    QString description() const override;
    // The fields as a parenthesised list of strings (address text included).
    QString fieldsText() const;

private:
    Fields _fields;
};
