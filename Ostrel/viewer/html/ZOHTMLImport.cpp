/*
 * Decodes HTML bytes and passes them through QTextDocument, either to get plain text or to fill a
 * document for display. Both paths share decodedHTML(); only the display path also rewrites pixel
 * font sizes, which have no effect on plain text. registerViewerContentReps() connects these
 * conversions and the enriched-text one to the content classes through callbacks.
 */
#include "Ostrel/viewer/html/ZOHTMLImport.h"

#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/viewer/html/ZEnrichedTextToHTML.h"
#include "Ostrel/viewer/html/ZOTextHTMLRep.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/mime/ZContentRep.h"

#include <QStringConverter>
#include <QTextDocument>

namespace ostrel {

namespace {

// A document that loads no resource at all.
class ZOSealedTextDocument : public QTextDocument {
public:
    // QTextDocument asks here for images and style sheets; an invalid value means there is none.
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
        // A null result means the charset could not be used, and the next way is tried.
        if (!text.isNull())
            return text;
    }
    // An encoding found here is final: its errors are not looked at, and the steps below run only
    // when there is none.
    if (const auto declared = QStringConverter::encodingForHtml(html)) {
        QStringDecoder decoder(*declared);
        return decoder.decode(html);
    }
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a
    // further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(html);
    if (!utf8.hasError())
        return text;
    // Cannot fail, since every byte is a Latin-1 character.
    return QString::fromLatin1(html);
}

namespace {

// False past the end, so callers can look ahead without a bounds check.
bool isDigitAt(QStringView text, qsizetype at)
{
    return at < text.size() && text[at] >= u'0' && text[at] <= u'9';
}

// The end of "<blanks>:<blanks>N[.F]px" after "font-size" at from (N up to
// six digits, F up to four), with where the number starts and ends; -1
// when the text there is something else.
qsizetype pixelSizeEnd(QStringView text, qsizetype from, qsizetype *numberStart, qsizetype *numberEnd)
{
    qsizetype at = from;
    while (at < text.size() && text[at].isSpace())
        ++at;
    if (at >= text.size() || text[at] != u':')
        return -1;
    ++at;
    while (at < text.size() && text[at].isSpace())
        ++at;
    *numberStart = at;
    while (isDigitAt(text, at) && at - *numberStart < 6)
        ++at;
    // Rejects a missing number and a seventh digit.
    if (at == *numberStart || isDigitAt(text, at))
        return -1;
    // The dot is taken only with a digit after it; "12.px" stops at the dot and fails the unit
    // check.
    if (at + 1 < text.size() && text[at] == u'.' && isDigitAt(text, at + 1)) {
        const qsizetype fraction = ++at;
        while (isDigitAt(text, at) && at - fraction < 4)
            ++at;
        if (isDigitAt(text, at))
            return -1;
    }
    *numberEnd = at;
    if (at + 2 > text.size() || text.mid(at, 2).compare(u"px", Qt::CaseInsensitive) != 0)
        return -1;
    return at + 2;
}

} // namespace

QString htmlWithPointFontSizes(const QString &html)
{
    // A scan, not a regular expression: a newsletter has a size on nearly
    // every paragraph, and this runs over the whole message on each display.
    static constexpr QStringView property = u"font-size";
    const QStringView text(html);
    QString out;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(property, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(property, at, Qt::CaseInsensitive)) {
        at += property.size();
        qsizetype numberStart = 0, numberEnd = 0;
        const qsizetype end = pixelSizeEnd(text, at, &numberStart, &numberEnd);
        // The position is already past the property name, so the search goes on from there.
        if (end < 0)
            continue;
        if (out.isNull())
            out.reserve(html.size());
        out += text.mid(copied, numberStart - copied);
        // 96 pixels are 72 points, hence 0.75: "13px" becomes "9.75pt". Six digits before the dot
        // keep the result below a million, so large sizes get no exponent.
        out += QString::number(text.mid(numberStart, numberEnd - numberStart).toDouble() * 0.75, 'g', 6);
        out += u"pt";
        copied = at = end;
    }
    // Still null means nothing was replaced, and the input is returned without building a copy.
    if (out.isNull())
        return html;
    out += text.mid(copied);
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
    // No charset is passed on, so these pages are encoded as UTF-8 and say so.
    setEnrichedTextToHTML([](const QString &text) { return ZEnrichedTextToHTML(text); });
}

} // namespace ostrel
