/*
 * Decodes mailbox names from the server and puts values into IMAP syntax for descriptions. The
 * quoting functions share one conversion from a variant to text and differ in what they do with a
 * missing value or a plain atom.
 */
#include "ZIMAP/wire/ZIMAPText.h"

#include "Platform/runtime/ZObject.h"
#include "ZBasic/text/ZUTF7Extensions.h"
#include "ZMessage/service/ZResponse.h"

#include <QStringDecoder>
#include <algorithm>

namespace {

QString textOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromLatin1(value.toByteArray());
    if (value.metaType() == QMetaType::fromType<ZObjectRef>()) {
        const auto object = value.value<ZObjectRef>().object;
        return object ? object->description() : QStringLiteral("(null)");
    }
    return value.toString();
}

} // namespace

bool ZIMAPIsASCIIBytes(const char *bytes, quint64 length)
{
    // An empty run would satisfy all_of, so it is refused here.
    if (!bytes || length == 0)
        return false;
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(bytes, bytes + length, [](char c) { return quint8(c) < 0x80; });
}

QString ZIMAPGetMailboxString(const char *bytes, quint64 length)
{
    if (!bytes || length == 0)
        return QStringLiteral("");
    if (ZIMAPIsASCIIBytes(bytes, length))
        return zb::initWithModifiedUTF7Bytes(bytes, length);
    const QByteArrayView view(bytes, qsizetype(length));
    // Stateless makes a sequence cut off at the end an error instead of holding it back for more
    // input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(view);
    // Decoding happens in the conversion to QString above, so the error can only be asked for
    // afterwards.
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(view);
}

QString ZIMAPGetQuotedString(const QVariant &value)
{
    if (!value.isValid())
        return QString();
    const QString text = textOf(value);
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString ZIMAPGetNString(const QVariant &value)
{
    return value.isValid() ? ZIMAPGetQuotedString(value) : QStringLiteral("NIL");
}

QString ZIMAPGetAString(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("NIL");
    const QString text = textOf(value);
    const bool atom = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        // The range test comes before the narrowing, since U+0141 cut to a byte would pass as "A".
        return c.unicode() < 0x80 && ZResponse::isAtomByte(quint8(c.unicode()));
    });
    return atom ? text : ZIMAPGetQuotedString(text);
}
