#include "ZIMAP/fetch/ZIMAPEnvelope.h"

#include <QStringList>

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPText.h"
#include "ZMessage/addresses/ZAddressQuoting.h"

Z_DEFINE_CLASS(ZIMAPEnvelope, ZObject, 0) {}

namespace {

QByteArray copiedInIMAPEnvelope(QByteArrayView bytes)
{
    return bytes.data() ? bytes.toByteArray() : QByteArray();
}

// Turns the address structures of an envelope into address header text.
class ZAddressListReader {
public:
    explicit ZAddressListReader(ZIMAPResponse &response) : r(response) {}

    // One address list: NIL, or "(" addresses ")". Null for NIL and for a
    // list that does not begin right.
    QByteArray readList()
    {
        r.skipSpaces();
        const quint8 b = r.readByte();
        if (b == 'N' || b == 'n') {
            r.skipBy(2);
            return QByteArray();
        }
        if (b != '(') {
            ZLog("*** Address list parse error: illegal character '%c'", char(b));
            return QByteArray();
        }
        const qint64 listStart = r.index() - 1;
        QByteArray text("");
        r.skipSpaces();
        if (r.peekByte() == ')') { // "()": some servers write an empty list so
            r.readByte();
            return text;
        }
        for (bool first = true;; first = false) {
            const qsizetype mark = text.size();
            if (!first)
                text += ',';
            if (readAddress(text, 0) != Read::Address) {
                text.truncate(mark);
                // Wherever the address broke off, go on after the list, so
                // the envelope's later fields are read where they are.
                r.skipBy(listStart - r.index());
                skipBalanced();
                break;
            }
            r.skipSpaces();
            if (r.peekByte() == ')') {
                r.readByte();
                break;
            }
        }
        return text;
    }

private:
    enum class Read { Address, EndOfGroup, Failed };

    // Passes over one parenthesised value at the cursor, strings and
    // literals included, without recursion.
    void skipBalanced()
    {
        qint64 depth = 0;
        while (!r.isAtEnd()) {
            const quint8 b = r.peekByte();
            if (b == '"' || b == '{') {
                const qint64 before = r.index();
                r.readStringBytes();
                if (r.index() == before)
                    r.readByte();
                continue;
            }
            r.readByte();
            if (b == '(')
                ++depth;
            else if (b == ')' && --depth <= 0)
                return;
        }
    }

    // "(" name route mailbox host ")": an address, the start of a group
    // (with its members and its end), or the end marker of a group.
    Read readAddress(QByteArray &text, int depth)
    {
        r.skipSpaces();
        if (r.readByte() != '(') {
            ZLog("*** Address parse error: missing '(' at start");
            return Read::Failed;
        }
        const QByteArrayView name = r.readNStringBytes();
        r.readNStringBytes(); // the source route is not used
        const QByteArrayView mailbox = r.readNStringBytes();
        const QByteArrayView host = r.readNStringBytes();
        r.skipSpaces();
        if (r.readByte() != ')') {
            ZLog("*** Address parse error: missing ')' at end");
            return Read::Failed;
        }
        if (host.data()) {
            const bool named = !name.isEmpty();
            // Read in place: a name that needs no quoting comes back as it is.
            const QByteArray displayName =
                named ? ZQuoteEncodedDisplayName(QByteArray::fromRawData(name.data(), name.size())) : QByteArray();
            // Room for the whole address at once (most lists hold one), and
            // doubling for long lists.
            const qsizetype needed = text.size() + displayName.size() + mailbox.size() + host.size() + 4;
            if (text.capacity() < needed)
                text.reserve(qMax(needed, text.capacity() * 2));
            if (named)
                text.append(displayName).append(" <");
            text.append(mailbox);
            if (isUsableHost(host))
                text.append('@').append(host);
            if (named)
                text.append('>');
            return Read::Address;
        }
        if (!mailbox.data())
            return Read::EndOfGroup;
        if (depth >= ZIMAPMaxNestingDepth) {
            ZLog("*** Address parse error: groups nested deeper than %d", ZIMAPMaxNestingDepth);
            return Read::Failed;
        }
        if (!mailbox.isEmpty())
            text += ZQuoteEncodedDisplayName(mailbox.toByteArray());
        text += ':';
        readMembers(text, depth + 1);
        text += ';';
        return Read::Address;
    }

    // A group's members up to its end marker (or the end of the list).
    void readMembers(QByteArray &text, int depth)
    {
        for (bool first = true;; first = false) {
            r.skipSpaces();
            if (r.peekByte() == ')' || r.isAtEnd())
                return;
            const qsizetype mark = text.size();
            if (!first)
                text += ',';
            if (readAddress(text, depth) != Read::Address) {
                text.truncate(mark);
                return;
            }
        }
    }

    // Servers fill in "unspecified-domain" (or a piece of it) for a missing
    // host; such a host, and one beginning or ending with ".", is left out.
    static bool isUsableHost(QByteArrayView host)
    {
        return !host.isEmpty() && !host.startsWith('.') && !host.endsWith('.') &&
               !QByteArrayView("unspecified-domain").startsWith(host);
    }

    ZIMAPResponse &r;
};

QString nstringInIMAPEnvelope(const QByteArray &bytes)
{
    return ZIMAPGetNString(bytes.isNull() ? QVariant() : QVariant(bytes));
}

} // namespace

std::shared_ptr<ZIMAPEnvelope> ZIMAPEnvelope::initWithResponse(ZIMAPResponse *response)
{
    if (!response) {
        ZLog("*** ENVELOPE parse error: response not found");
        return nullptr;
    }
    response->skipSpaces();
    if (response->readByte() != '(') {
        ZLog("*** ENVELOPE parse error: missing '(' at start");
        return nullptr;
    }
    Fields f;
    ZAddressListReader addresses(*response);
    f.date = copiedInIMAPEnvelope(response->readNStringBytes());
    f.subject = copiedInIMAPEnvelope(response->readNStringBytes());
    f.from = addresses.readList();
    f.sender = addresses.readList();
    f.replyTo = addresses.readList();
    // Servers fill Sender and Reply-To in from From when a message has
    // none: the copies share one buffer, which a table of thousands of
    // envelopes feels.
    if (!f.from.isEmpty() && f.sender == f.from)
        f.sender = f.from;
    if (!f.from.isEmpty() && f.replyTo == f.from)
        f.replyTo = f.from;
    f.to = addresses.readList();
    f.cc = addresses.readList();
    f.bcc = addresses.readList();
    f.inReplyTo = copiedInIMAPEnvelope(response->readNStringBytes());
    f.messageId = copiedInIMAPEnvelope(response->readNStringBytes());
    response->skipSpaces();
    if (response->readByte() != ')') {
        ZLog("*** ENVELOPE parse error: missing ')' at end");
        return nullptr;
    }
    return std::make_shared<ZIMAPEnvelope>(f);
}

QString ZIMAPEnvelope::description() const
{
    return QStringLiteral("ENVELOPE ") + fieldsText();
}

QString ZIMAPEnvelope::fieldsText() const
{
    const Fields &f = _fields;
    QStringList parts;
    for (const QByteArray *field : {&f.date, &f.subject, &f.from, &f.sender, &f.replyTo, &f.to, &f.cc,
                                    &f.bcc, &f.inReplyTo, &f.messageId})
        parts.append(nstringInIMAPEnvelope(*field));
    return QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}
