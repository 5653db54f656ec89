/*
 * Wraps an HTML mail body in an object that keeps the bytes with their charset name and makes
 * plain text of them only when asked. objectWithContent unpacks the part and hands bytes and type
 * to htmlContentWithBytes, which settles the charset and the line ends. Readers then take the
 * bytes through dictionary() or the text through string().
 */
#include "Ostrel/viewer/html/ZOTextHTMLRep.h"

#include "Ostrel/viewer/html/ZOHTMLImport.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/text/ZNewline.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/mime/ZContent.h"
#include "ZMessage/mime/ZContentType.h"

Z_DEFINE_CLASS(ZOHTMLContent, ZAttributedString, 0) {}
Z_DEFINE_CLASS(ZOTextHTMLRep, ZTextHTMLRep, 0) {}

ZOHTMLContent::ZOHTMLContent(const QByteArray &htmlData, const QString &textEncodingName)
    : m_htmlData(htmlData), m_textEncodingName(textEncodingName)
{
}

QVariantMap ZOHTMLContent::dictionary() const
{
    QVariantMap dictionary{{ostrel::ZOHTMLDataKey, m_htmlData}};
    if (!m_textEncodingName.isNull())
        dictionary.insert(ostrel::ZOTextEncodingNameKey, m_textEncodingName);
    return dictionary;
}

QString ZOHTMLContent::string() const
{
    // Threads that ask at the same time wait here for one import. m_text is written only inside
    // the call, so reading it afterwards needs no lock.
    std::call_once(m_textOnce, [this] { m_text = ostrel::plainTextOfHTML(m_htmlData, m_textEncodingName); });
    return m_text;
}

namespace ostrel {

const QString ZOHTMLDataKey = QStringLiteral("HTMLData");
const QString ZOTextEncodingNameKey = QStringLiteral("TextEncodingName");

namespace {

// The same rule the model's representation applies before it imports.
class LineEnds : public ZTextHTMLRep {
public:
    static QByteArray lf(const QByteArray &bytes) { return dataWithLineEnds(bytes, zb::ZNewlineTypeLF); }
};

} // namespace

std::shared_ptr<ZOHTMLContent> htmlContentWithBytes(const QByteArray &bytes,
                                                    const std::shared_ptr<ZContentType> &type)
{
    if (bytes.isNull())
        return nullptr;
    // An empty body still gives an object, unlike a null one, so callers can tell "no text" from
    // "no body". No charset is looked up for it.
    if (bytes.isEmpty())
        return std::make_shared<ZOHTMLContent>(bytes, QString());
    QString charset = ZTextRep::mimeCharsetForContentType(type);
    if (!charset.isNull() && charset.compare(ZMimeCharsetAutoDetectJP, Qt::CaseInsensitive) == 0) {
        // The guess reads the bytes as they came, before the line ends are changed. When it fails
        // the name becomes null, and dictionary() then leaves the charset key out.
        const ZStringEncoding guessed = zm::guessedJapaneseStringEncodingFromData(bytes);
        charset = guessed == ZNotFoundStringEncoding
                      ? QString()
                      : ZMimeCharsetManager::sharedMimeCharsetManager().mimeCharsetNameOfStringEncoding(guessed);
    }
    return std::make_shared<ZOHTMLContent>(LineEnds::lf(bytes), charset);
}

} // namespace ostrel

QVariant ZOTextHTMLRep::objectWithContent(const std::shared_ptr<ZContent> &content)
{
    if (!content)
        return QVariant();
    const auto html = ostrel::htmlContentWithBytes(content->content(), content->contentType());
    return html ? zVariant(html) : QVariant();
}
