#include "Ostrel/viewer/html/ZOHTMLImport.h"

#include "Ostrel/composer/parts/ZPartFileWrappers.h"
#include "Ostrel/viewer/html/ZEnrichedTextToHTML.h"
#include "Ostrel/viewer/html/ZOTextHTMLRep.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/mime/ZContentRep.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QTextDocument>

namespace ostrel {

namespace {

// A document that loads no resource at all.
class ZOSealedTextDocument : public QTextDocument {
public:
    QVariant loadResource(int type, const QUrl &name) override
    {
        Q_UNUSED(type);
        Q_UNUSED(name);
        return QVariant();
    }
};

} // namespace

QString decodedHTML(const QByteArray &html, const QString &charset)
{
    if (!charset.isEmpty()) {
        const QString text = zm::stringWithData(html, charset);
        if (!text.isNull())
            return text;
    }
    if (const auto declared = QStringConverter::encodingForHtml(html)) {
        QStringDecoder decoder(*declared);
        return decoder.decode(html);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(html);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(html);
}

QString htmlWithPointFontSizes(const QString &html)
{
    static const QRegularExpression pixelSize(QStringLiteral("(font-size\\s*:\\s*)([0-9]{1,6}(?:\\.[0-9]{1,4})?)px"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(u"px", Qt::CaseInsensitive))
        return html;
    QString out;
    out.reserve(html.size());
    qsizetype last = 0;
    auto it = pixelSize.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(html).mid(last, match.capturedStart() - last);
        out += match.capturedView(1);
        out += QString::number(match.captured(2).toDouble() * 0.75, 'g', 6);
        out += u"pt";
        last = match.capturedEnd();
    }
    out += QStringView(html).mid(last);
    return out;
}

QString plainTextOfHTML(const QByteArray &html, const QString &charset)
{
    if (html.isEmpty())
        return QStringLiteral("");
    ZOSealedTextDocument document;
    document.setHtml(decodedHTML(html, charset));
    return document.toPlainText();
}

void importHTMLIntoDocument(QTextDocument *document, const QByteArray &html, const QString &charset)
{
    if (!document)
        return;
    document->setHtml(htmlWithPointFontSizes(decodedHTML(html, charset)));
}

void registerViewerContentReps()
{
    ZContentRep::registerContentRepClass(ZOTextHTMLRep::staticClass());
    ZTextHTMLRep::setHTMLImport([](const QByteArray &html, const QString &charset) {
        return std::make_shared<ZAttributedString>(plainTextOfHTML(html, charset));
    });
    setEnrichedTextToHTML([](const QString &text) { return ZEnrichedTextToHTML(text); });
}

} // namespace ostrel
