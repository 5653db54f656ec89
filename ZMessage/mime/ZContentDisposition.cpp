/*
 * Reads and writes a disposition type with its parameters. Parsing takes the first token as the
 * type and hands the rest to the base class, which also joins type and parameters again for
 * display and output.
 */
#include "ZMessage/mime/ZContentDisposition.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderParser.h"
#include "ZMessage/mime/ZHeaderNames.h"

// Globals set up at program start: code in another file that runs before main may find them not
// yet set, and the default constructor copies one.
const QString ZDispositionTypeInline = QStringLiteral("inline");
const QString ZDispositionTypeAttachment = QStringLiteral("attachment");

Z_DEFINE_CLASS(ZContentDisposition, ZMimeHeader, 0) {}

ZContentDisposition::ZContentDisposition() : m_disposition(ZDispositionTypeAttachment) {}

ZContentDisposition::ZContentDisposition(const QString &disposition) : m_disposition(disposition)
{
}

std::shared_ptr<ZContentDisposition> ZContentDisposition::contentDisposition()
{
    return std::make_shared<ZContentDisposition>();
}

std::shared_ptr<ZContentDisposition>
ZContentDisposition::contentDispositionWithDisposition(const QString &disposition)
{
    return std::make_shared<ZContentDisposition>(disposition);
}

std::shared_ptr<ZContentDisposition>
ZContentDisposition::contentDispositionWithData(const QByteArray &data)
{
    // Starts with a null type, since the default constructor would put "attachment" there before
    // parsing.
    auto disposition = std::make_shared<ZContentDisposition>(QString());
    disposition->parse(data);
    return disposition;
}

void ZContentDisposition::parse(const QByteArray &data)
{
    ZHeaderParser parser(data, ZHeaderParser::Delimiters::MIME);
    const auto token = parser.next();
    if (token->type() != ZToken::Atom)
        throw ZException(ZParseException, QString(QLatin1String("")));
    // For "attachment; filename=a.txt" the type is "attachment" and the remainder holds the
    // filename parameter. The type keeps its case, so comparisons must ignore it.
    m_disposition = QString::fromLatin1(token->value());
    readParameters(parser.remainder());
}

QString ZContentDisposition::string() const { return stringWithParameters(m_disposition); }

QByteArray ZContentDisposition::data() const
{
    return dataWithParameters(m_disposition, ZStrContentDisposition);
}
